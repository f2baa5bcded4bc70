// Charts read and written through the IT8 sheet.
#include "tools/display/cgats/chart_file.h"

#include "tools/display/cgats/it8_sheet.h"
#include "tools/display/cgats/patch_rows.h"

namespace zel::display {

using tools::failure;
using tools::Outcome;
using tools::success;

namespace {

constexpr const char* kChartSheetType = "CTI1";

Outcome<Chart> chartOf(const It8Sheet& sheet, const std::string& name) {
  // Checked before the rows, so that another kind of sheet is named as such and not reported for a
  // missing field.
  if (sheet.sheetType() != kChartSheetType)
    return failure<Chart>(name + ": " + wrongSheetType(sheet, kChartSheetType, "a chart"));
  auto patches = readPatchRows(sheet);
  if (!patches) return failure<Chart>(name + ": " + patches.error);
  return success(Chart{std::move(*patches.value)});
}

// The order matters: LittleCMS sizes its table from the field and set counts, so both must be set
// before writePatchRows fills in cells.
void fill(It8Sheet& sheet, const Chart& chart) {
  sheet.setSheetType(kChartSheetType);
  sheet.setProperty("DESCRIPTOR", "Display chart");
  sheet.setProperty("ORIGINATOR", "libzel");
  sheet.setProperty("COLOR_REP", "RGB");
  sheet.setFields(kPatchFields);
  sheet.setRows(static_cast<int>(chart.patches.size()));
  writePatchRows(sheet, chart.patches);
}

}  // namespace

Outcome<Chart> readChart(const std::string& path) {
  It8Sheet sheet;
  if (const Outcome<void> loaded = sheet.load(path); !loaded) return failure<Chart>(path + ": " + loaded.error);
  return chartOf(sheet, path);
}

Outcome<Chart> readChartText(const std::string& text, const std::string& name) {
  It8Sheet sheet;
  if (const Outcome<void> loaded = sheet.loadText(text); !loaded) return failure<Chart>(name + ": " + loaded.error);
  return chartOf(sheet, name);
}

Outcome<void> writeChart(const Chart& chart, const std::string& path) {
  It8Sheet sheet;
  fill(sheet, chart);
  return sheet.save(path);
}

std::string chartText(const Chart& chart) {
  It8Sheet sheet;
  fill(sheet, chart);
  // Empty when LittleCMS produces no text; the reason is not passed on.
  return sheet.text();
}

}  // namespace zel::display
