// Reading and checking the SAMPLE_ID and RGB columns of a chart or a
// measurement, and writing them.
#include "tools/display/cgats/patch_rows.h"

#include <array>
#include <set>

#include "text/printable_text.h"

namespace zel::display {

using tools::failure;
using tools::Outcome;
using tools::success;

// Checks and converts the columns that charts and measurements have in common. Reading finds each
// field by name, then goes through the sets in order and stops at the first refusal, so a caller
// gets all the patches or none. Writing uses fixed positions instead, which must match the order
// of this list.
const std::vector<std::string> kPatchFields = {"SAMPLE_ID", "RGB_R", "RGB_G", "RGB_B"};

namespace {

constexpr double kPercentMin = 0.0;
constexpr double kPercentMax = 100.0;

std::string where(const std::string& sampleId, int row) {
  return "sample '" + text::printableText(sampleId) + "' (set " + std::to_string(row + 1) + ")";
}

}  // namespace

Outcome<double> readNumberCell(const It8Sheet& sheet, int row, int column, const std::string& field,
                               const std::string& sampleId) {
  const std::string text = sheet.cell(row, column);
  const auto value = parseNumber(text);
  if (!value)
    return failure<double>(where(sampleId, row) + ": " + field + " '" + text::printableText(text) +
                           "' is not a number");
  return success(*value);
}

Outcome<std::vector<ChartPatch>> readPatchRows(const It8Sheet& sheet) {
  using Patches = std::vector<ChartPatch>;
  std::array<int, 4> columns{};
  for (std::size_t i = 0; i < kPatchFields.size(); ++i) {
    const auto found = sheet.column(kPatchFields[i].c_str());
    if (!found) return failure<Patches>("no " + kPatchFields[i] + " field");
    columns[i] = *found;
  }
  const tools::Outcome<int> sets = sheet.rows();
  if (!sets) return failure<Patches>(sets.error);
  const int rows = *sets;
  if (rows == 0) return failure<Patches>("no sets (NUMBER_OF_SETS is missing or 0)");

  Patches patches;
  std::set<std::string> seen;
  for (int row = 0; row < rows; ++row) {
    ChartPatch patch{sheet.cell(row, columns[0]), {}};
    if (patch.id.empty()) return failure<Patches>("set " + std::to_string(row + 1) + " has no SAMPLE_ID");
    if (!seen.insert(patch.id).second)
      return failure<Patches>(where(patch.id, row) + ": SAMPLE_ID repeats an earlier set");
    std::array<double, 3> rgb{};
    for (int channel = 0; channel < 3; ++channel) {
      const std::string& field = kPatchFields[channel + 1];
      const auto value = readNumberCell(sheet, row, columns[channel + 1], field, patch.id);
      if (!value) return failure<Patches>(value.error);
      if (*value < kPercentMin || *value > kPercentMax)
        return failure<Patches>(where(patch.id, row) + ": " + field + " " + formatNumber(*value) +
                                " lies outside 0 to 100");
      // -0 is 0: written back or handed to the show command it would read
      // as an option.
      rgb[channel] = *value + 0.0;
    }
    patch.rgb = {rgb[0], rgb[1], rgb[2]};
    patches.push_back(patch);
  }
  return success(std::move(patches));
}

// The sheet must already have its fields and its number of rows when this is called.
void writePatchRows(It8Sheet& sheet, const std::vector<ChartPatch>& patches) {
  for (std::size_t i = 0; i < patches.size(); ++i) {
    const int row = static_cast<int>(i);
    sheet.setCell(row, 0, patches[i].id);
    sheet.setCell(row, 1, formatNumber(patches[i].rgb.r));
    sheet.setCell(row, 2, formatNumber(patches[i].rgb.g));
    sheet.setCell(row, 3, formatNumber(patches[i].rgb.b));
  }
}

}  // namespace zel::display
