// A display's measurement checked against the targets it was calibrated
// to: the white's colour and luminance, and each grey step's luminance on
// the target tone curve and its balance (its chromaticity against the
// target white's). A measurement and the targets are all it needs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/common/outcome.h"
#include "tools/display/calibration/calibration_targets.h"
#include "tools/display/cgats/calibration_file.h"
#include "tools/display/common/patches.h"

namespace zel::display {

struct CalibratedGrey {
  double level;      // percent, the grey's R = G = B
  double luminance;  // Y relative to the measured white's
  // The tone curve's Y for the level, relative to the white (BT.1886 with
  // the measured black); nothing for the display's own curve.
  std::optional<double> target;
  // 100 (luminance / target - 1); nothing at black, or without a target.
  std::optional<double> deviation;
  std::optional<double> gamma;  // the step's own exponent (greyStepGamma)
  // CIE 1976 u'v' distance from the target white; nothing for a grey read
  // without a chromaticity (a black of 0).
  std::optional<double> deltaUv;
};

struct CalibrationVerification {
  CalibrationTargets targets;
  colorimetry::Chromaticity targetWhite;  // x, y: the target's, the measured white's for a native one
  double whiteDeltaE;                     // CIEDE2000 at the measured white's luminance; 0 for a native white
  double whiteDeltaUv;
  double whiteLuminance;  // cd/m² when luminanceKnown, else the file's 100
  bool luminanceKnown;
  // 100 (white / target - 1): with a luminance target and a measurement
  // in cd/m² only.
  std::optional<double> luminanceDeviation;
  bool blackMeasured;                 // else the black is taken as 0
  double blackShare;                  // the black's Y relative to the white's
  std::vector<CalibratedGrey> greys;  // every patch with R = G = B, by level
  // The worst of the greys from kGreysJudgedFrom up, as a calibration is
  // judged: the level and the figure; nothing where no grey has one.
  std::optional<CalibratedGrey> worstBalance;
  std::optional<CalibratedGrey> worstTone;
};

// Refused: a measurement without a white (RGB 100 100 100) whose X, Y and
// Z are positive; one without a grey between black and white.
tools::Outcome<CalibrationVerification> verifyCalibration(const Measurement& measurement,
                                                          const CalibrationTargets& targets);

// The targets a calibration file records in its keywords. Refused, the
// file named: a file without them (the keywords it lacks listed), or one
// whose keyword does not parse.
tools::Outcome<CalibrationTargets> recordedTargets(const CalibrationFile& calibration, const std::string& name);

}  // namespace zel::display
