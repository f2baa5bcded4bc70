// The verification's arithmetic: per-patch differences and their summary,
// the greys, the white and the contrast.
#include "tools/display/verify/display_verification.h"

#include <algorithm>
#include <cmath>

namespace zel::display {

using tools::failure;
using tools::Outcome;
using tools::success;

namespace {

using colorimetry::Xyz;

// Greys this close to black or white say nothing of the curve's exponent
// (their logarithms are near zero or dominated by noise).
constexpr double kGammaLowestLevel = 1.0;
constexpr double kGammaHighestLevel = 99.0;
constexpr double kMidTone = 50.0;

std::vector<GreyStep> greySteps(const Measurement& measurement, const Xyz& white, double blackY) {
  std::vector<GreyStep> greys;
  for (const auto& patch : measurement.patches) {
    if (!isGrey(patch.rgb)) continue;
    const auto lab = colorimetry::labOf(patch.xyz, white);
    greys.push_back(
        {patch.rgb.r, std::hypot(lab->a, lab->b), greyStepGamma(patch.rgb.r, patch.xyz.Y, white.Y, blackY)});
  }
  std::sort(greys.begin(), greys.end(), [](const GreyStep& a, const GreyStep& b) { return a.level < b.level; });
  return greys;
}

// The 50 % grey's exponent, or the one between the nearest steps with an
// exponent either side of 50 %.
std::optional<double> midToneGamma(const std::vector<GreyStep>& greys) {
  const GreyStep* below = nullptr;
  const GreyStep* above = nullptr;
  for (const GreyStep& grey : greys) {
    if (!grey.gamma) continue;
    if (grey.level == kMidTone) return grey.gamma;
    if (grey.level < kMidTone) below = &grey;
    if (grey.level > kMidTone && above == nullptr) above = &grey;
  }
  if (below == nullptr || above == nullptr) return std::nullopt;
  const double t = (kMidTone - below->level) / (above->level - below->level);
  return *below->gamma + t * (*above->gamma - *below->gamma);
}

std::optional<colorimetry::AdditiveGamut> measuredGamut(const Measurement& measurement, const Xyz& white,
                                                        double blackY) {
  const Rgb full[3] = {{100, 0, 0}, {0, 100, 0}, {0, 0, 100}};
  const auto blackPatch = findPatch(measurement, {0, 0, 0});
  const Xyz black = blackPatch ? blackPatch->xyz : Xyz{0, 0, 0};
  colorimetry::AdditiveGamut gamut{};
  colorimetry::Chromaticity* corners[3] = {&gamut.primaries.red, &gamut.primaries.green, &gamut.primaries.blue};
  for (int c = 0; c < 3; ++c) {
    const auto patch = findPatch(measurement, full[c]);
    if (!patch) return std::nullopt;
    const auto xy = colorimetry::xyOf({patch->xyz.X - black.X, patch->xyz.Y - black.Y, patch->xyz.Z - black.Z});
    if (!xy) return std::nullopt;
    *corners[c] = *xy;
  }
  const auto whiteXy = colorimetry::xyOf(white);
  if (!whiteXy) return std::nullopt;
  gamut.white = *whiteXy;
  gamut.blackShare = blackY / white.Y;
  return gamut;
}

// Reads result.patches, so it must run after the loop that fills them.
void summarise(Verification& result) {
  std::vector<double> values;
  for (const auto& patch : result.patches) values.push_back(patch.deltaE);
  double sum = 0.0;
  for (double value : values) sum += value;
  result.averageDeltaE = values.empty() ? 0.0 : sum / static_cast<double>(values.size());
  result.maximumDeltaE = values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
  result.percentile95DeltaE = nearestRankPercentile(values, 95.0);
}

}  // namespace

Outcome<Xyz> measuredWhite(const Measurement& measurement) {
  const auto white = findPatch(measurement, {100, 100, 100});
  if (!white || white->xyz.X <= 0.0 || white->xyz.Y <= 0.0 || white->xyz.Z <= 0.0)
    return failure<Xyz>("the measurement has no white (RGB 100 100 100) with positive X, Y and Z");
  return success(white->xyz);
}

double measuredBlackY(const Measurement& measurement) {
  const auto black = findPatch(measurement, {0, 0, 0});
  return black ? std::max(0.0, black->xyz.Y) : 0.0;
}

std::optional<double> greyStepGamma(double level, double Y, double whiteY, double blackY) {
  if (level < kGammaLowestLevel || level > kGammaHighestLevel || !(whiteY > blackY)) return std::nullopt;
  const double relative = (Y - blackY) / (whiteY - blackY);
  if (!(relative > 0.0)) return std::nullopt;
  return std::log(relative) / std::log(level / 100.0);
}

double whiteDeltaE2000(const Xyz& measured, const Xyz& target) {
  const Xyz scaled{target.X / target.Y * measured.Y, measured.Y, target.Z / target.Y * measured.Y};
  const auto lab = colorimetry::labOf(measured, scaled);
  return lab ? colorimetry::deltaE2000(*lab, {100.0, 0.0, 0.0}) : 0.0;
}

// Takes the values by copy because it sorts them. Five values at 95 percent give ceil(4.75) = 5,
// index 4, the largest.
double nearestRankPercentile(std::vector<double> values, double percent) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const double rank = std::ceil(percent / 100.0 * static_cast<double>(values.size()));
  // The lower limit of 1 keeps the subtraction from wrapping below zero for a percent of 0; the
  // minimum on the next line holds the index inside the list for a rank past its end.
  const std::size_t index = static_cast<std::size_t>(std::max(1.0, rank)) - 1;
  return values[std::min(index, values.size() - 1)];
}

Outcome<Verification> verifyDisplay(const Measurement& measurement, const ProfileColours& profile) {
  const Outcome<Xyz> measured = measuredWhite(measurement);
  if (!measured) return failure<Verification>(measured.error);
  const Xyz white = *measured;
  const Xyz expectedWhite = profile.white();

  Verification result{};
  for (const auto& patch : measurement.patches) {
    const auto measured = colorimetry::labOf(patch.xyz, white);
    const auto expected = colorimetry::labOf(profile.expected(patch.rgb), expectedWhite);
    if (!expected) return failure<Verification>("the profile's white has no positive X, Y and Z");
    result.patches.push_back({patch.id, patch.rgb, colorimetry::deltaE2000(*measured, *expected)});
  }
  summarise(result);

  const double blackY = measuredBlackY(measurement);
  result.greys = greySteps(measurement, white, blackY);
  result.gamma = midToneGamma(result.greys);
  result.whiteCct = colorimetry::correlatedColourTemperature(white);
  result.whiteDeltaE = whiteDeltaE2000(white, expectedWhite);
  result.whiteLuminance = white.Y;
  result.luminanceKnown = measurement.luminanceKnown;
  if (blackY > 0.0) result.contrast = white.Y / blackY;
  result.gamut = measuredGamut(measurement, white, blackY);
  return success(std::move(result));
}

}  // namespace zel::display
