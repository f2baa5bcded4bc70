// Measurements read and written through the IT8 sheet, with the XYZ scaled
// between cd/m² in memory and "white's Y = 100" in the file.
#include "tools/display/cgats/measurement_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <sstream>

#include "text/printable_text.h"
#include "tools/display/cgats/it8_sheet.h"
#include "tools/display/cgats/patch_rows.h"

namespace zel::display {

using tools::failure;
using tools::Outcome;
using tools::success;

namespace {

constexpr const char* kMeasurementSheetType = "CTI3";
constexpr const char* kDeviceClass = "DISPLAY";
constexpr const char* kColorRep = "RGB_XYZ";
constexpr const char* kLuminanceKeyword = "LUMINANCE_XYZ_CDM2";
constexpr const char* kStateKeyword = "MEASUREMENT_STATE";
constexpr const char* kPartialState = "PARTIAL";
constexpr const char* kUnitsKeyword = "XYZ_UNITS";
constexpr const char* kAbsoluteUnits = "CDM2";
constexpr const char* kNormalizedKeyword = "NORMALIZED_TO_Y_100";
constexpr double kWhiteYInFile = 100.0;
const char* const kXyzFields[] = {"XYZ_X", "XYZ_Y", "XYZ_Z"};

// A missing keyword and an empty one look the same to the callers, which compare the result or
// store it as it is.
std::string keywordOr(const It8Sheet& sheet, const char* keyword) { return sheet.property(keyword).value_or(""); }

bool inInstrumentRange(double value) { return std::fabs(value) <= kLargestReading; }

std::string outsideRange() {
  return "lies outside what the instrument reads (" + formatNumber(-kLargestReading) + " to " +
         formatNumber(kLargestReading) + " cd/m2)";
}

Outcome<std::string> checkHeader(const It8Sheet& sheet) {
  if (sheet.sheetType() != kMeasurementSheetType)
    return failure<std::string>(wrongSheetType(sheet, kMeasurementSheetType, "a measurement"));
  if (keywordOr(sheet, "DEVICE_CLASS") != kDeviceClass)
    return failure<std::string>("DEVICE_CLASS is '" + text::printableText(keywordOr(sheet, "DEVICE_CLASS")) +
                                "', not " + kDeviceClass);
  if (keywordOr(sheet, "COLOR_REP") != kColorRep)
    return failure<std::string>("COLOR_REP is '" + text::printableText(keywordOr(sheet, "COLOR_REP")) + "', not " +
                                kColorRep);
  return success(std::string());
}

// The three numbers of LUMINANCE_XYZ_CDM2, separated by white space.
Outcome<colorimetry::Xyz> parseLuminance(const std::string& text) {
  std::istringstream words(text);
  double values[3] = {};
  for (double& value : values) {
    std::string word;
    const auto number = (words >> word) ? parseNumber(word) : std::nullopt;
    if (!number)
      return failure<colorimetry::Xyz>(std::string(kLuminanceKeyword) + " '" + text::printableText(text) +
                                       "' is not X Y Z");
    value = *number;
  }
  std::string extra;
  if (words >> extra || values[1] <= 0.0)
    return failure<colorimetry::Xyz>(std::string(kLuminanceKeyword) + " '" + text::printableText(text) +
                                     "' is not X Y Z with Y above 0");
  for (const double value : values) {
    if (!inInstrumentRange(value))
      return failure<colorimetry::Xyz>(std::string(kLuminanceKeyword) + " '" + text::printableText(text) + "' " +
                                       outsideRange());
  }
  return success(colorimetry::Xyz{values[0], values[1], values[2]});
}

// How the file's XYZ become cd/m²: the factor, whether the file knows it,
// and the white's absolute XYZ as LUMINANCE_XYZ_CDM2 gives it.
struct FileScale {
  double factor = 1.0;
  bool known = false;
  std::optional<colorimetry::Xyz> white;
};

Outcome<FileScale> fileScale(const It8Sheet& sheet) {
  if (const auto luminance = sheet.property(kLuminanceKeyword)) {
    const auto white = parseLuminance(*luminance);
    if (!white) return failure<FileScale>(white.error);
    return success(FileScale{white->Y / kWhiteYInFile, true, *white});
  }
  return success(FileScale{1.0, keywordOr(sheet, kUnitsKeyword) == kAbsoluteUnits, std::nullopt});
}

// The white's row holds its XYZ over its own Y, rounded: 100 times the
// factor gives back its Y, but its X and Z only to their last digit. When
// the row is the one written from the keyword, the white is the keyword's
// XYZ, as it was measured, so that a file read and written again (a
// resumed run) is the file it was.
void takeWhiteFromKeyword(Measurement& measurement, const colorimetry::Xyz& white,
                          const std::vector<std::array<double, 3>>& cells) {
  for (std::size_t i = 0; i < measurement.patches.size(); ++i) {
    const Rgb& rgb = measurement.patches[i].rgb;
    if (rgb.r != 100.0 || rgb.g != 100.0 || rgb.b != 100.0) continue;
    // As fill scales it.
    const double scale = kWhiteYInFile / white.Y;
    const double written[3] = {white.X * scale, white.Y * scale, white.Z * scale};
    for (int c = 0; c < 3; ++c) {
      if (formatNumber(written[c]) != formatNumber(cells[i][static_cast<std::size_t>(c)])) return;
    }
    measurement.patches[i].xyz = white;
    return;
  }
}

Outcome<Measurement> measurementOf(const It8Sheet& sheet, const std::string& name) {
  if (const auto header = checkHeader(sheet); !header) return failure<Measurement>(name + ": " + header.error);
  auto patches = readPatchRows(sheet);
  if (!patches) return failure<Measurement>(name + ": " + patches.error);
  int columns[3] = {};
  for (int i = 0; i < 3; ++i) {
    const auto found = sheet.column(kXyzFields[i]);
    if (!found) return failure<Measurement>(name + ": no " + kXyzFields[i] + " field");
    columns[i] = *found;
  }
  const auto scale = fileScale(sheet);
  if (!scale) return failure<Measurement>(name + ": " + scale.error);

  const double factor = scale->factor;
  Measurement measurement;
  // Written again into the files made from this one, and shown.
  const std::pair<const char*, std::string*> names[] = {{"INSTRUMENT", &measurement.instrument},
                                                        {"CALIBRATION_INDEX", &measurement.calibrationIndex},
                                                        {"CORRECTION", &measurement.correction}};
  for (const auto& [keyword, value] : names) {
    tools::Outcome<std::string> text = sheet.textProperty(keyword);
    if (!text) return failure<Measurement>(name + ": " + text.error);
    *value = std::move(*text.value);
  }
  measurement.partial = keywordOr(sheet, kStateKeyword) == kPartialState;
  measurement.luminanceKnown = scale->known;
  std::vector<std::array<double, 3>> cells;
  for (std::size_t row = 0; row < patches->size(); ++row) {
    const ChartPatch& patch = (*patches.value)[row];
    double xyz[3] = {};
    std::array<double, 3> cell{};
    for (int i = 0; i < 3; ++i) {
      const auto value = readNumberCell(sheet, static_cast<int>(row), columns[i], kXyzFields[i], patch.id);
      if (!value) return failure<Measurement>(name + ": " + value.error);
      cell[static_cast<std::size_t>(i)] = *value;
      xyz[i] = *value * factor;
      if (!inInstrumentRange(xyz[i]))
        return failure<Measurement>(name + ": sample '" + text::printableText(patch.id) + "' (set " +
                                    std::to_string(row + 1) + "): " + kXyzFields[i] + " " + formatNumber(xyz[i]) +
                                    " cd/m2 " + outsideRange());
    }
    measurement.patches.push_back({patch.id, patch.rgb, {xyz[0], xyz[1], xyz[2]}});
    cells.push_back(cell);
  }
  if (scale->white) takeWhiteFromKeyword(measurement, *scale->white, cells);
  return success(std::move(measurement));
}

// The measurement's fields, of the journal's one patch and of every file.
void setMeasurementFields(It8Sheet& sheet) {
  std::vector<std::string> fields = kPatchFields;
  fields.insert(fields.end(), std::begin(kXyzFields), std::end(kXyzFields));
  sheet.setFields(fields);
}

constexpr const char* kDataBegins = "BEGIN_DATA\n";
constexpr const char* kDataEnds = "END_DATA\n";
constexpr const char* kSetsKeyword = "NUMBER_OF_SETS";

// A number that reads back as the same double: ten significant digits
// where they do (a reading's thousandths), else all it takes.
std::string everyDigit(double value) {
  const std::string tenDigits = formatNumber(value);
  if (parseNumber(tenDigits) == value) return tenDigits;
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// A cell of it: more than ten digits go in quotes, which LittleCMS keeps
// as they are (it keeps a number to ten digits).
std::string exactCell(double value) {
  const std::string digits = everyDigit(value);
  return digits == formatNumber(value) ? digits : "\"" + digits + "\"";
}

// Where a line beginning with `line` starts in the text, or npos.
std::size_t lineStart(const std::string& text, const std::string& line) {
  if (text.compare(0, line.size(), line) == 0) return 0;
  const std::size_t found = text.find("\n" + line);
  return found == std::string::npos ? found : found + 1;
}

Outcome<void> fill(It8Sheet& sheet, const Measurement& measurement) {
  const auto white = findPatch(measurement, {100, 100, 100});
  const bool scaled = white && white->xyz.Y > 0.0;
  if (!scaled && !measurement.partial)
    return failure<void>("the measurement has no white (RGB 100 100 100) with a luminance above 0");
  const double scale = scaled ? kWhiteYInFile / white->xyz.Y : 1.0;

  sheet.setSheetType(kMeasurementSheetType);
  sheet.setProperty("DESCRIPTOR", "Display measurement");
  sheet.setProperty("ORIGINATOR", "libzel");
  sheet.setProperty("CREATED", createdText());
  sheet.setProperty("DEVICE_CLASS", kDeviceClass);
  sheet.setProperty("COLOR_REP", kColorRep);
  if (scaled) {
    // A partial file's white is read back to resume: with every digit of
    // a mean of readings, the run's file comes out as it would have.
    const auto number = measurement.partial ? everyDigit : formatNumber;
    sheet.setProperty(kLuminanceKeyword,
                      number(white->xyz.X) + " " + number(white->xyz.Y) + " " + number(white->xyz.Z));
  } else {
    sheet.setProperty(kUnitsKeyword, kAbsoluteUnits);
  }
  // Without it a reader may take the white's Y of 100 for 100 cd/m2.
  sheet.setProperty(kNormalizedKeyword, scaled ? "YES" : "NO");
  if (measurement.partial) sheet.setProperty(kStateKeyword, kPartialState);
  if (!measurement.instrument.empty()) sheet.setProperty("INSTRUMENT", measurement.instrument);
  if (!measurement.calibrationIndex.empty()) sheet.setProperty("CALIBRATION_INDEX", measurement.calibrationIndex);
  if (!measurement.correction.empty()) sheet.setProperty("CORRECTION", measurement.correction);

  setMeasurementFields(sheet);
  sheet.setRows(static_cast<int>(measurement.patches.size()));
  std::vector<ChartPatch> rows;
  for (const auto& patch : measurement.patches) rows.push_back({patch.id, patch.rgb});
  writePatchRows(sheet, rows);
  for (std::size_t i = 0; i < measurement.patches.size(); ++i) {
    const auto& xyz = measurement.patches[i].xyz;
    const int row = static_cast<int>(i);
    sheet.setCell(row, 4, formatNumber(xyz.X * scale));
    sheet.setCell(row, 5, formatNumber(xyz.Y * scale));
    sheet.setCell(row, 6, formatNumber(xyz.Z * scale));
  }
  return success();
}

}  // namespace

Outcome<Measurement> readMeasurement(const std::string& path) {
  It8Sheet sheet;
  if (const Outcome<void> loaded = sheet.load(path); !loaded) return failure<Measurement>(path + ": " + loaded.error);
  return measurementOf(sheet, path);
}

Outcome<Measurement> readMeasurementText(const std::string& text, const std::string& name) {
  It8Sheet sheet;
  if (const Outcome<void> loaded = sheet.loadText(text); !loaded)
    return failure<Measurement>(name + ": " + loaded.error);
  return measurementOf(sheet, name);
}

Outcome<void> writeMeasurement(const Measurement& measurement, const std::string& path) {
  It8Sheet sheet;
  if (const Outcome<void> filled = fill(sheet, measurement); !filled) return filled;
  return sheet.save(path);
}

Outcome<std::string> measurementText(const Measurement& measurement) {
  It8Sheet sheet;
  if (const auto filled = fill(sheet, measurement); !filled) return failure<std::string>(filled.error);
  return success(sheet.text());
}

}  // namespace zel::display

namespace zel::display {

std::string journalHead(const Measurement& keywords) {
  Measurement empty = keywords;
  empty.patches.clear();
  empty.partial = true;
  std::string text = *measurementText(empty);
  // What the sheet says of its sets and its (empty) data, which the
  // journal's lines follow instead.
  const std::size_t sets = lineStart(text, kSetsKeyword);
  if (sets != std::string::npos) text.erase(sets, text.find('\n', sets) + 1 - sets);
  const std::size_t data = lineStart(text, kDataBegins);
  return text.substr(0, data) + kDataBegins;
}

std::string journalLine(const MeasuredPatch& patch) {
  It8Sheet sheet;
  sheet.setSheetType(kMeasurementSheetType);
  setMeasurementFields(sheet);
  sheet.setRows(1);
  writePatchRows(sheet, {{patch.id, patch.rgb}});
  sheet.setCell(0, 4, exactCell(patch.xyz.X));
  sheet.setCell(0, 5, exactCell(patch.xyz.Y));
  sheet.setCell(0, 6, exactCell(patch.xyz.Z));
  const std::string text = sheet.text();
  const std::size_t first = lineStart(text, kDataBegins) + std::string(kDataBegins).size();
  return text.substr(first, lineStart(text, kDataEnds) - first);
}

Outcome<Measurement> readJournalText(const std::string& text, const std::string& name) {
  const std::size_t data = lineStart(text, kDataBegins);
  if (text.compare(0, 5, "CTI3\n") != 0 || data == std::string::npos)
    return failure<Measurement>(name + ": not the journal of a run (no CTI3 head ending in BEGIN_DATA)");
  const std::size_t first = data + std::string(kDataBegins).size();
  const std::size_t last = text.rfind('\n');
  const std::string lines = last >= first ? text.substr(first, last + 1 - first) : std::string();
  const auto count = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
  // A run writes its journal with the first patch it measured.
  if (count == 0) return failure<Measurement>(name + ": holds no whole patch");
  const std::string sheet =
      text.substr(0, data) + kSetsKeyword + "\t" + std::to_string(count) + "\n" + kDataBegins + lines + kDataEnds;
  auto measurement = readMeasurementText(sheet, name);
  // A journal is that of a run that has not ended, whatever it says.
  if (measurement) measurement->partial = true;
  return measurement;
}

}  // namespace zel::display
