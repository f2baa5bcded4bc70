// The calibration's verification: the white against the target, each grey
// against the tone curve and the target white.
#include "tools/display/verify/calibration_verification.h"

#include <algorithm>
#include <cmath>

#include "tools/display/verify/display_verification.h"

namespace zel::display {

using tools::failure;
using tools::Outcome;
using tools::success;

namespace {

using colorimetry::Chromaticity;
using colorimetry::Xyz;

std::optional<double> uvDistance(const Xyz& a, const Xyz& b) {
  const auto ua = colorimetry::uvPrimeOf(a);
  const auto ub = colorimetry::uvPrimeOf(b);
  if (!ua || !ub) return std::nullopt;
  return std::hypot(ua->first - ub->first, ua->second - ub->second);
}

CalibratedGrey calibratedGrey(const MeasuredPatch& patch, const CalibrationVerification& v, const Xyz& white,
                              double blackY) {
  CalibratedGrey grey{patch.rgb.r, patch.xyz.Y / white.Y, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  if (v.targets.curve.kind != ToneCurveKind::Native) {
    grey.target = targetLuminanceShare(v.targets.curve, grey.level / 100.0, v.blackShare);
    if (grey.level > 0.0 && *grey.target > 0.0) grey.deviation = 100.0 * (grey.luminance / *grey.target - 1.0);
  }
  grey.gamma = greyStepGamma(grey.level, patch.xyz.Y, white.Y, blackY);
  grey.deltaUv = uvDistance(patch.xyz, colorimetry::xyzOfXy(v.targetWhite));
  return grey;
}

// The judged grey with the largest |figure|, if any has one.
template <typename Figure>
std::optional<CalibratedGrey> worstGrey(const std::vector<CalibratedGrey>& greys, Figure figure) {
  std::optional<CalibratedGrey> worst;
  for (const CalibratedGrey& grey : greys) {
    const std::optional<double> value = figure(grey);
    if (grey.level < 100.0 * kGreysJudgedFrom || !value) continue;
    if (!worst || std::fabs(*value) > std::fabs(*figure(*worst))) worst = grey;
  }
  return worst;
}

}  // namespace

Outcome<CalibrationVerification> verifyCalibration(const Measurement& measurement, const CalibrationTargets& targets) {
  const Outcome<Xyz> measured = measuredWhite(measurement);
  if (!measured) return failure<CalibrationVerification>(measured.error);
  const Xyz white = *measured;
  const bool hasGreys = std::any_of(measurement.patches.begin(), measurement.patches.end(), [](const auto& patch) {
    return isGrey(patch.rgb) && patch.rgb.r > 0.0 && patch.rgb.r < 100.0;
  });
  if (!hasGreys) {
    return failure<CalibrationVerification>(
        "the measurement has no greys between black and white (patches with R = G = B) to check the "
        "calibration's tone curve and balance with");
  }

  CalibrationVerification v{};
  v.targets = targets;
  v.targetWhite = targets.white.native ? *colorimetry::xyOf(white) : targets.white.xy;
  const Xyz targetWhite = colorimetry::xyzOfXy(v.targetWhite, white.Y);
  v.whiteDeltaE = whiteDeltaE2000(white, targetWhite);
  v.whiteDeltaUv = uvDistance(white, targetWhite).value_or(0.0);
  v.whiteLuminance = white.Y;
  v.luminanceKnown = measurement.luminanceKnown;
  if (targets.luminance && measurement.luminanceKnown)
    v.luminanceDeviation = 100.0 * (white.Y / *targets.luminance - 1.0);
  v.blackMeasured = findPatch(measurement, {0, 0, 0}).has_value();
  const double blackY = measuredBlackY(measurement);
  v.blackShare = blackY / white.Y;
  for (const auto& patch : measurement.patches) {
    if (isGrey(patch.rgb)) v.greys.push_back(calibratedGrey(patch, v, white, blackY));
  }
  std::stable_sort(v.greys.begin(), v.greys.end(),
                   [](const CalibratedGrey& a, const CalibratedGrey& b) { return a.level < b.level; });
  v.worstBalance = worstGrey(v.greys, [](const CalibratedGrey& g) { return g.deltaUv; });
  v.worstTone = worstGrey(v.greys, [](const CalibratedGrey& g) { return g.deviation; });
  return success(std::move(v));
}

Outcome<CalibrationTargets> recordedTargets(const CalibrationFile& calibration, const std::string& name) {
  std::string missing;
  const auto need = [&](const std::string& value, const char* keyword) {
    if (value.empty()) missing += (missing.empty() ? "" : ", ") + std::string(keyword);
  };
  need(calibration.targetWhite, "TARGET_WHITE");
  need(calibration.toneCurve, "TARGET_TONE_CURVE");
  need(calibration.targetLuminance, "TARGET_LUMINANCE");
  if (!missing.empty()) {
    return failure<CalibrationTargets>(name + " does not record the targets it was made for (it lacks " + missing +
                                       ")");
  }
  const Outcome<CalibrationTargets> targets =
      parseCalibrationTargets({calibration.targetWhite, calibration.toneCurve, calibration.targetLuminance},
                              {"TARGET_WHITE", "TARGET_TONE_CURVE", "TARGET_LUMINANCE"});
  if (!targets) return failure<CalibrationTargets>(name + ": " + targets.error);
  return targets;
}

}  // namespace zel::display
