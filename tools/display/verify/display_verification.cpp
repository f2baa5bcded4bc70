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

std::vector<GreyStep> greySteps(const Measurement& measurement, const Xyz& white) {
  std::vector<GreyStep> greys;
  for (const auto& patch : measurement.patches) {
    if (!isGrey(patch.rgb)) continue;
    const auto lab = colorimetry::labOf(patch.xyz, white);
    greys.push_back({patch.rgb.r, std::hypot(lab->a, lab->b)});
  }
  std::sort(greys.begin(), greys.end(), [](const GreyStep& a, const GreyStep& b) { return a.level < b.level; });
  return greys;
}

std::optional<double> greyGamma(const Measurement& measurement, double whiteY, double blackY) {
  double sumLogLevel2 = 0.0;
  double sumLogs = 0.0;
  for (const auto& patch : measurement.patches) {
    const double level = patch.rgb.r;
    if (!isGrey(patch.rgb) || level < kGammaLowestLevel || level > kGammaHighestLevel) continue;
    const double relative = (patch.xyz.Y - blackY) / (whiteY - blackY);
    if (relative <= 0.0) continue;
    const double logLevel = std::log(level / 100.0);
    sumLogLevel2 += logLevel * logLevel;
    sumLogs += logLevel * std::log(relative);
  }
  if (sumLogLevel2 == 0.0) return std::nullopt;
  return sumLogs / sumLogLevel2;
}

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

double nearestRankPercentile(std::vector<double> values, double percent) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const double rank = std::ceil(percent / 100.0 * static_cast<double>(values.size()));
  const std::size_t index = static_cast<std::size_t>(std::max(1.0, rank)) - 1;
  return values[std::min(index, values.size() - 1)];
}

Outcome<Verification> verifyDisplay(const Measurement& measurement, const ProfileColours& profile) {
  const auto whitePatch = findPatch(measurement, {100, 100, 100});
  if (!whitePatch || whitePatch->xyz.X <= 0.0 || whitePatch->xyz.Y <= 0.0 || whitePatch->xyz.Z <= 0.0)
    return failure<Verification>("the measurement has no white (RGB 100 100 100) with positive X, Y and Z");
  const Xyz white = whitePatch->xyz;
  const Xyz expectedWhite = profile.white();

  Verification result{};
  for (const auto& patch : measurement.patches) {
    const auto measured = colorimetry::labOf(patch.xyz, white);
    const auto expected = colorimetry::labOf(profile.expected(patch.rgb), expectedWhite);
    if (!expected) return failure<Verification>("the profile's white has no positive X, Y and Z");
    result.patches.push_back({patch.id, patch.rgb, colorimetry::deltaE2000(*measured, *expected)});
  }
  summarise(result);

  const auto blackPatch = findPatch(measurement, {0, 0, 0});
  const double blackY = blackPatch ? std::max(0.0, blackPatch->xyz.Y) : 0.0;
  result.greys = greySteps(measurement, white);
  result.gamma = greyGamma(measurement, white.Y, blackY);
  result.whiteCct = colorimetry::correlatedColourTemperature(white);
  result.whiteLuminance = white.Y;
  result.luminanceKnown = measurement.luminanceKnown;
  if (blackY > 0.0) result.contrast = white.Y / blackY;
  return success(std::move(result));
}

}  // namespace zel::display
