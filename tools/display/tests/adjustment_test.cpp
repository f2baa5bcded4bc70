// The adjustment figures against tests/support/colour.h's colorimetry and
// cases worked by hand: the chromaticity differences, CIEDE2000 at the
// reading's own luminance (G. Sharma's pair of a neutral and a near-neutral
// of equal lightness), the luminance against its target, and gains that,
// applied to the display's linear light, land on the target white.
#include "tools/display/calibration/adjustment.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/colour.h"

namespace {

using zel::colorimetry::Chromaticity;
using zel::colorimetry::Xyz;
using zel::display::AdjustmentAim;
using zel::display::adjustmentOf;
using zel::display::DisplayPrimaries;
namespace oracle = zel::testing;

constexpr Chromaticity kD65{0.31271, 0.32902};

Xyz xyzOf(const oracle::Vec3& v) { return {v[0], v[1], v[2]}; }

oracle::Vec3 whiteAt(const Chromaticity& xy, double luminance) {
  oracle::Vec3 white = oracle::xyzOfXy(xy.first, xy.second);
  for (double& c : white) c *= luminance;
  return white;
}

// sRGB's primaries at full drive, on a display whose white gives off
// `luminance` cd/m2.
DisplayPrimaries srgbPrimaries(double luminance) {
  const oracle::Mat3 m = oracle::rgbToXyz(oracle::kSrgbPrimaries);
  const auto column = [&](int c) { return Xyz{m[c] * luminance, m[3 + c] * luminance, m[6 + c] * luminance}; };
  return {column(0), column(1), column(2)};
}

TEST(Adjustment, ChromaticityDifferencesAreTheReadingsFromTheTargetWhite) {
  const oracle::Vec3 reading{96.2, 100.0, 104.9};
  const auto figures = adjustmentOf(xyzOf(reading), AdjustmentAim{kD65, std::nullopt}, std::nullopt);
  ASSERT_TRUE(figures && figures->deltaUv && figures->deltaXy);
  const double sum = reading[0] + reading[1] + reading[2];
  EXPECT_NEAR(figures->deltaXy->first, reading[0] / sum - kD65.first, 1e-12);
  EXPECT_NEAR(figures->deltaXy->second, reading[1] / sum - kD65.second, 1e-12);
  const auto uv = oracle::uvPrime(reading);
  const auto targetUv = oracle::uvPrime(whiteAt(kD65, 1.0));
  EXPECT_NEAR(*figures->deltaUv, std::hypot(uv[0] - targetUv[0], uv[1] - targetUv[1]), 1e-12);
  EXPECT_FALSE(figures->luminancePercent);
  EXPECT_FALSE(figures->gainPercent);
}

TEST(Adjustment, DeltaE2000IsTheColoursAloneAtAnyLuminance) {
  // Sharma, Wu and Dalal's pair 7: L* 50, a* 0, b* 0 against L* 50, a* -1,
  // b* 2 is 2.3669 apart; with equal lightness CIEDE2000 does not depend on
  // L*, so a reading of a* -1, b* 2 under the target white scaled to its own
  // Y is 2.3669 from it at any luminance.
  for (const double luminance : {20.0, 100.0, 180.0, 400.0}) {
    const oracle::Vec3 reading = oracle::xyzOfLab({100.0, -1.0, 2.0}, whiteAt(kD65, luminance));
    const auto figures = adjustmentOf(xyzOf(reading), AdjustmentAim{kD65, 100.0}, std::nullopt);
    ASSERT_TRUE(figures && figures->deltaE2000 && figures->luminancePercent) << luminance;
    EXPECT_NEAR(*figures->deltaE2000, 2.3669, 1e-4) << luminance;
    EXPECT_NEAR(*figures->luminancePercent, luminance, 1e-9) << luminance;
  }
  // The target itself, however bright, is no difference at all.
  const auto target = adjustmentOf(xyzOf(whiteAt(kD65, 180.0)), AdjustmentAim{kD65, 100.0}, std::nullopt);
  ASSERT_TRUE(target && target->deltaE2000 && target->deltaUv);
  EXPECT_NEAR(*target->deltaE2000, 0.0, 1e-9);
  EXPECT_NEAR(*target->deltaUv, 0.0, 1e-12);
}

TEST(Adjustment, GainsMoveTheWhiteOntoTheTargetAtTheSameLuminance) {
  // A display of sRGB's primaries whose channels give 100 %, 90 % and 110 %
  // of the light that makes D65: keeping Y, each must become the share k of
  // its D65 light, k = Y / Y(D65 at full), so the gains are k / 1, k / 0.9
  // and k / 1.1, less one.
  const DisplayPrimaries primaries = srgbPrimaries(150.0);
  const oracle::Vec3 drive{1.0, 0.9, 1.1};
  const oracle::Vec3 reading = oracle::gammaShown(oracle::kSrgbPrimaries, 1.0, drive, 150.0);
  const oracle::Mat3 m = oracle::rgbToXyz(oracle::kSrgbPrimaries);
  const double k = m[3] * drive[0] + m[4] * drive[1] + m[5] * drive[2];
  const auto figures = adjustmentOf(xyzOf(reading), AdjustmentAim{Chromaticity{0.3127, 0.3290}, 150.0}, primaries);
  ASSERT_TRUE(figures && figures->gainPercent && figures->luminancePercent);
  for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR((*figures->gainPercent)[c], 100.0 * (k / drive[c] - 1.0), 1e-9) << c;
  EXPECT_GT((*figures->gainPercent)[1], 0.0);  // green is short: up
  EXPECT_LT((*figures->gainPercent)[2], 0.0);  // blue is over: down
  EXPECT_NEAR(*figures->luminancePercent, 100.0 * k, 1e-9);

  // A white off D65 the other way, on a scale of primaries relative to the
  // white: the gains applied to each channel's light give the target's
  // chromaticity with the reading's Y.
  const oracle::Vec3 warm = oracle::gammaShown(oracle::kSrgbPrimaries, 1.0, {1.05, 0.98, 0.85}, 120.0);
  const auto warmFigures = adjustmentOf(xyzOf(warm), AdjustmentAim{kD65, std::nullopt}, srgbPrimaries(1.0));
  ASSERT_TRUE(warmFigures && warmFigures->gainPercent);
  const oracle::Vec3 moved{1.05 * (1.0 + (*warmFigures->gainPercent)[0] / 100.0),
                           0.98 * (1.0 + (*warmFigures->gainPercent)[1] / 100.0),
                           0.85 * (1.0 + (*warmFigures->gainPercent)[2] / 100.0)};
  const oracle::Vec3 after = oracle::gammaShown(oracle::kSrgbPrimaries, 1.0, moved, 120.0);
  EXPECT_NEAR(after[1], warm[1], 1e-9);
  const auto afterFigures = adjustmentOf(xyzOf(after), AdjustmentAim{kD65, std::nullopt}, std::nullopt);
  ASSERT_TRUE(afterFigures && afterFigures->deltaUv);
  EXPECT_LT(*afterFigures->deltaUv, 1e-9);
  EXPECT_GT((*warmFigures->gainPercent)[2], 0.0);  // the warm white wants more blue
}

TEST(Adjustment, WhatCannotBeAnsweredIsLeftOut) {
  const DisplayPrimaries primaries = srgbPrimaries(100.0);
  // No light, or a negative component: no figures at all.
  EXPECT_FALSE(adjustmentOf({0.0, 0.0, 0.0}, AdjustmentAim{kD65, 100.0}, primaries));
  EXPECT_FALSE(adjustmentOf({-0.1, 1.0, 1.0}, AdjustmentAim{kD65, 100.0}, primaries));
  // The display's own white: the luminance only.
  const auto native = adjustmentOf({95.0, 100.0, 108.0}, AdjustmentAim{std::nullopt, 80.0}, primaries);
  ASSERT_TRUE(native && native->luminancePercent);
  EXPECT_NEAR(*native->luminancePercent, 125.0, 1e-9);
  EXPECT_FALSE(native->deltaUv || native->deltaXy || native->deltaE2000 || native->gainPercent);
  // A target outside the primaries' triangle (a deep green white) cannot
  // be reached by gains; nor can anything with primaries that are one colour.
  const auto outside =
      adjustmentOf({95.0, 100.0, 108.0}, AdjustmentAim{Chromaticity{0.2, 0.75}, std::nullopt}, primaries);
  ASSERT_TRUE(outside && outside->deltaUv);
  EXPECT_FALSE(outside->gainPercent);
  const DisplayPrimaries flat{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  const auto singular = adjustmentOf({95.0, 100.0, 108.0}, AdjustmentAim{kD65, std::nullopt}, flat);
  ASSERT_TRUE(singular && singular->deltaE2000);
  EXPECT_FALSE(singular->gainPercent);
}

}  // namespace
