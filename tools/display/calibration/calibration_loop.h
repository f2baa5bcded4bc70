// The calibration loop: per-channel curves that bring a display's white to
// a target white and luminance and its greys to the target white's
// chromaticity on a target tone curve, found by showing greys through the
// curves found so far and reading them, pass by pass. No instrument and no
// command line here: the caller shows and reads (`Measure`).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "colorimetry/colorimetry.h"
#include "tools/common/outcome.h"
#include "tools/display/calibration/calibration_targets.h"

namespace zel::display {

// What each channel of the display is driven with, 0 to 1.
struct Drive {
  double r;
  double g;
  double b;
};

enum class CalibrationQuality { Low, Medium, High };

struct QualitySettings {
  std::size_t levels;         // greys read each pass, white included, black not
  std::size_t maxPasses;      // passes at most
  double uvTolerance;         // a grey is done within this Δu'v' of the target white
  double luminanceTolerance;  // and this share of its target luminance
};

QualitySettings qualitySettings(CalibrationQuality quality);

// "low", "medium" or "high".
tools::Outcome<CalibrationQuality> parseCalibrationQuality(const std::string& text);

// The readings the loop takes at most: the black, the primaries and the
// white, then each pass's greys.
std::size_t maximumReadings(CalibrationQuality quality);

// Below this grey level a display may not reach the target chromaticity (its
// black has a colour of its own): the target's chromaticity is blended
// smoothly from the black's at level 0 to the target white's here.
constexpr double kBlackBlendEnd = 0.08;

// Entries of each calibration curve.
constexpr std::size_t kCalibrationEntries = 256;

struct CalibrationCurves {
  std::array<std::vector<double>, 3> channels;  // kCalibrationEntries each, input i / (n - 1)
};

// A linear ramp: the display as it is.
CalibrationCurves linearCurves();

// The drive each channel gets for `level` through the curves, interpolated.
Drive applyCurves(const CalibrationCurves& curves, double level);

// How far a reading is from its target.
struct GreyError {
  double level;
  double deltaUv;         // Δu'v' from the target chromaticity
  double luminanceError;  // measured Y / target Y - 1
};

struct CalibrationProgress {
  std::size_t pass;      // 1, 2, ...
  std::size_t readings;  // taken so far
  GreyError white;       // the white's error after this pass
  double worstDeltaUv;   // of the greys at 10 % and up
  double worstLuminanceError;
};

struct CalibrationResult {
  CalibrationCurves curves;
  colorimetry::Xyz targetWhite;  // absolute, cd/m²
  colorimetry::Xyz black;        // as read
  std::size_t readings;
  std::size_t passes;
  bool converged;                 // every grey within the quality's tolerance
  std::vector<GreyError> errors;  // of the last pass, by level
};

using Measure = std::function<tools::Outcome<colorimetry::Xyz>(const Drive&)>;
using Progress = std::function<void(const CalibrationProgress&)>;

// Runs the loop. Refused: a reading that fails (its reason); primaries that
// are not independent; a white target outside the display's primaries; a
// luminance target above what the display gives at the target white (said
// after the first five readings, before any grey is read).
tools::Outcome<CalibrationResult> calibrate(const CalibrationTargets& targets, CalibrationQuality quality,
                                            const Measure& measure, const Progress& progress);

}  // namespace zel::display
