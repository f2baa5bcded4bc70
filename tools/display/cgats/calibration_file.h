// The calibration file (.cal, CGATS sheet CAL): a display's calibration
// curves, one per channel, as fields RGB_I (the input, 0 to 1 in even
// steps) and RGB_R RGB_G RGB_B (what each channel is driven with), with
// keywords that record the targets the curves were made for and the
// instrument that read them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "colorimetry/colorimetry.h"
#include "tools/common/outcome.h"

namespace zel::display {

// Entries of a written file; a file read may have any number from 2 up.
constexpr std::size_t kCalibrationFileEntries = 256;

struct CalibrationFile {
  std::array<std::vector<double>, 3> curves;  // red, green, blue; entry i is input i / (n - 1)
  std::string description;                    // DESCRIPTOR
  std::string instrument;                     // INSTRUMENT
  std::string targetWhite;                    // TARGET_WHITE as asked: D65, 6500, x,y or native
  std::string toneCurve;                      // TARGET_TONE_CURVE: a gamma, srgb, bt1886, lstar or native
  std::string targetLuminance;                // TARGET_LUMINANCE: cd/m² or native
  std::string quality;                        // QUALITY: low, medium or high
  std::optional<colorimetry::Xyz> white;      // WHITE_XYZ_CDM2: the white reached
  std::optional<colorimetry::Xyz> black;      // BLACK_XYZ_CDM2: the black read
};

// Reads a calibration. Refused, the file named first: not CGATS or not
// parsing; another sheet type than CAL (trailing spaces of a padded type
// aside); a missing field; fewer than 2 entries; a cell that is no number
// or outside 0 to 1; inputs that do not run from 0 to 1 in even steps (the
// row named).
tools::Outcome<CalibrationFile> readCalibration(const std::string& path);
tools::Outcome<CalibrationFile> readCalibrationText(const std::string& text, const std::string& name);

// The file's text (curves of equal length, 2 or more entries, in 0 to 1),
// CREATED from SOURCE_DATE_EPOCH where it is set, else from the clock.
tools::Outcome<std::string> calibrationText(const CalibrationFile& calibration);

}  // namespace zel::display
