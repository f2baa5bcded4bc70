// Calibration files read and written through the IT8 sheet.
#include "tools/display/cgats/calibration_file.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "text/number_syntax.h"
#include "tools/display/cgats/it8_sheet.h"

namespace zel::display {

namespace {

constexpr const char* kCalibrationSheetType = "CAL";
const std::vector<std::string> kCalibrationFields = {"RGB_I", "RGB_R", "RGB_G", "RGB_B"};
// An input step may stray this far from even (the files keep ten
// significant digits).
constexpr double kStepTolerance = 1e-6;

std::optional<colorimetry::Xyz> xyzOf(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  double values[3] = {};
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t space = text->find(' ', start);
    const std::string part = text->substr(start, space == std::string::npos ? std::string::npos : space - start);
    const std::optional<double> value = parseNumber(part);
    if (!value) return std::nullopt;
    values[i] = *value;
    if (space == std::string::npos && i < 2) return std::nullopt;
    start = space + 1;
  }
  return colorimetry::Xyz{values[0], values[1], values[2]};
}

std::string xyzText(const colorimetry::Xyz& xyz) {
  return formatNumber(xyz.X) + " " + formatNumber(xyz.Y) + " " + formatNumber(xyz.Z);
}

tools::Outcome<CalibrationFile> calibrationOf(const It8Sheet& sheet, const std::string& name) {
  if (sheet.sheetType() != kCalibrationSheetType) {
    return tools::failure<CalibrationFile>(name + ": " + wrongSheetType(sheet, kCalibrationSheetType, "a calibration"));
  }
  int columns[4] = {};
  for (int i = 0; i < 4; ++i) {
    const auto found = sheet.column(kCalibrationFields[i].c_str());
    if (!found) return tools::failure<CalibrationFile>(name + ": no " + kCalibrationFields[i] + " field");
    columns[i] = *found;
  }
  const tools::Outcome<int> sets = sheet.rows();
  if (!sets) return tools::failure<CalibrationFile>(name + ": " + sets.error);
  const int rows = *sets;
  if (rows < 2) return tools::failure<CalibrationFile>(name + ": " + std::to_string(rows) + " entries, not 2 or more");
  CalibrationFile calibration;
  for (int row = 0; row < rows; ++row) {
    const std::string where = name + ": row " + std::to_string(row + 1) + ": ";
    double values[4] = {};
    for (int i = 0; i < 4; ++i) {
      const std::string text = sheet.cell(row, columns[i]);
      const std::optional<double> value = parseNumber(text);
      if (!value)
        return tools::failure<CalibrationFile>(where + kCalibrationFields[i] + " '" + text + "' is not a number");
      if (*value < 0.0 || *value > 1.0) {
        return tools::failure<CalibrationFile>(where + kCalibrationFields[i] + " " + text + " is outside 0 to 1");
      }
      values[i] = *value;
    }
    const double input = static_cast<double>(row) / static_cast<double>(rows - 1);
    if (std::fabs(values[0] - input) > kStepTolerance) {
      return tools::failure<CalibrationFile>(where + "RGB_I " + formatNumber(values[0]) + " is not " +
                                             formatNumber(input) + ": the inputs run from 0 to 1 in even steps");
    }
    for (int c = 0; c < 3; ++c) calibration.curves[static_cast<std::size_t>(c)].push_back(values[c + 1]);
  }
  calibration.description = sheet.property("DESCRIPTOR").value_or("");
  calibration.instrument = sheet.property("INSTRUMENT").value_or("");
  calibration.targetWhite = sheet.property("TARGET_WHITE").value_or("");
  calibration.toneCurve = sheet.property("TARGET_TONE_CURVE").value_or("");
  calibration.targetLuminance = sheet.property("TARGET_LUMINANCE").value_or("");
  calibration.quality = sheet.property("QUALITY").value_or("");
  calibration.white = xyzOf(sheet.property("WHITE_XYZ_CDM2"));
  calibration.black = xyzOf(sheet.property("BLACK_XYZ_CDM2"));
  return tools::success(std::move(calibration));
}

}  // namespace

tools::Outcome<CalibrationFile> readCalibration(const std::string& path) {
  It8Sheet sheet;
  if (const tools::Outcome<void> loaded = sheet.load(path); !loaded) {
    return tools::failure<CalibrationFile>(path + ": " + loaded.error);
  }
  return calibrationOf(sheet, path);
}

tools::Outcome<CalibrationFile> readCalibrationText(const std::string& text, const std::string& name) {
  It8Sheet sheet;
  if (const tools::Outcome<void> loaded = sheet.loadText(text); !loaded) {
    return tools::failure<CalibrationFile>(name + ": " + loaded.error);
  }
  return calibrationOf(sheet, name);
}

tools::Outcome<std::string> calibrationText(const CalibrationFile& calibration) {
  const std::size_t entries = calibration.curves[0].size();
  if (entries < 2 || calibration.curves[1].size() != entries || calibration.curves[2].size() != entries) {
    return tools::failure<std::string>("the curves must have the same number of entries, 2 or more");
  }
  for (const auto& curve : calibration.curves) {
    for (double value : curve) {
      if (!(value >= 0.0 && value <= 1.0)) return tools::failure<std::string>("a curve leaves 0 to 1");
    }
  }
  It8Sheet sheet;
  sheet.setSheetType(kCalibrationSheetType);
  sheet.setProperty("DESCRIPTOR", calibration.description.empty() ? "Display calibration" : calibration.description);
  sheet.setProperty("ORIGINATOR", "libzel");
  sheet.setProperty("CREATED", createdText());
  sheet.setProperty("DEVICE_CLASS", "DISPLAY");
  sheet.setProperty("COLOR_REP", "RGB");
  if (!calibration.instrument.empty()) sheet.setProperty("INSTRUMENT", calibration.instrument);
  if (!calibration.targetWhite.empty()) sheet.setProperty("TARGET_WHITE", calibration.targetWhite);
  if (!calibration.toneCurve.empty()) sheet.setProperty("TARGET_TONE_CURVE", calibration.toneCurve);
  if (!calibration.targetLuminance.empty()) sheet.setProperty("TARGET_LUMINANCE", calibration.targetLuminance);
  if (!calibration.quality.empty()) sheet.setProperty("QUALITY", calibration.quality);
  if (calibration.white) sheet.setProperty("WHITE_XYZ_CDM2", xyzText(*calibration.white));
  if (calibration.black) sheet.setProperty("BLACK_XYZ_CDM2", xyzText(*calibration.black));
  sheet.setFields(kCalibrationFields);
  sheet.setRows(static_cast<int>(entries));
  for (std::size_t i = 0; i < entries; ++i) {
    const int row = static_cast<int>(i);
    sheet.setCell(row, 0, formatNumber(static_cast<double>(i) / static_cast<double>(entries - 1)));
    for (int c = 0; c < 3; ++c)
      sheet.setCell(row, c + 1, formatNumber(calibration.curves[static_cast<std::size_t>(c)][i]));
  }
  return tools::success(sheet.text());
}

}  // namespace zel::display
