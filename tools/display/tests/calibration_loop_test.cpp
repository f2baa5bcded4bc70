// The calibration loop on displays of this test's own: each channel a power
// of its drive with an exponent of its own, primaries added on a black. The
// curves it returns are judged by the displays' own arithmetic here, entry
// by entry, against the targets worked out from CIE 15's white points and
// the tone curves' definitions, not by the code that made them.
#include "tools/display/calibration/calibration_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <string>

#include "tests/support/colour.h"

namespace {

using zel::colorimetry::Xyz;
using zel::display::calibrate;
using zel::display::CalibrationQuality;
using zel::display::CalibrationTargets;
using zel::display::Drive;
using zel::display::ToneCurve;
using zel::display::ToneCurveKind;
using zel::display::WhiteTarget;

struct Primary {
  double x;
  double y;
  double luminance;  // cd/m² at full drive
};

struct ModelDisplay {
  Primary red;
  Primary green;
  Primary blue;
  std::array<double, 3> exponent;
  Xyz black;
};

Xyz xyzOf(const Primary& p, double share) {
  const double Y = p.luminance * share;
  return {p.x / p.y * Y, Y, (1.0 - p.x - p.y) / p.y * Y};
}

// What the display gives off for a drive, read to the instrument's
// thousandths.
Xyz shown(const ModelDisplay& d, const Drive& drive) {
  const Xyz r = xyzOf(d.red, std::pow(std::clamp(drive.r, 0.0, 1.0), d.exponent[0]));
  const Xyz g = xyzOf(d.green, std::pow(std::clamp(drive.g, 0.0, 1.0), d.exponent[1]));
  const Xyz b = xyzOf(d.blue, std::pow(std::clamp(drive.b, 0.0, 1.0), d.exponent[2]));
  auto thousandths = [](double v) { return std::round(v * 1000.0) / 1000.0; };
  return {thousandths(d.black.X + r.X + g.X + b.X), thousandths(d.black.Y + r.Y + g.Y + b.Y),
          thousandths(d.black.Z + r.Z + g.Z + b.Z)};
}

std::array<double, 2> uvOf(const Xyz& c) { return zel::testing::uvPrime({c.X, c.Y, c.Z}); }

std::array<double, 2> uvOfXy(double x, double y) { return zel::testing::uvPrime(zel::testing::xyzOfXy(x, y)); }

double distance(const std::array<double, 2>& a, const std::array<double, 2>& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1]);
}

// A wide-gamut display whose channels follow different curves; its white
// lies near 5950 K, far from D65.
const ModelDisplay kTinted{
    {0.680, 0.310, 62.0}, {0.210, 0.710, 172.0}, {0.150, 0.058, 14.0}, {2.15, 2.30, 2.45}, {0.05, 0.05, 0.06}};
// A display whose black is well above zero, and bluish.
const ModelDisplay kGreyBlack{
    {0.640, 0.330, 50.0}, {0.300, 0.600, 140.0}, {0.150, 0.060, 12.0}, {2.4, 2.2, 2.0}, {0.55, 0.60, 0.95}};

struct LoopCase {
  const char* name;
  const ModelDisplay* display;
  const char* white;  // x,y of the target
  double x;
  double y;
  ToneCurve curve;
  double luminance;  // 0: native
  CalibrationQuality quality;
};

const LoopCase kCases[] = {
    {"tinted_d65_gamma22",
     &kTinted,
     "D65",
     0.31271,
     0.32902,
     {ToneCurveKind::Gamma, 2.2},
     0,
     CalibrationQuality::Medium},
    {"tinted_6500k_at_150", &kTinted, "6500", 0, 0, {ToneCurveKind::Gamma, 2.4}, 150, CalibrationQuality::Medium},
    {"tinted_d50_srgb", &kTinted, "D50", 0.34567, 0.35850, {ToneCurveKind::Srgb, 2.2}, 0, CalibrationQuality::Medium},
    {"grey_black_d65_bt1886",
     &kGreyBlack,
     "D65",
     0.31271,
     0.32902,
     {ToneCurveKind::Bt1886, 2.4},
     0,
     CalibrationQuality::Medium},
    {"grey_black_d65_gamma22_at_120",
     &kGreyBlack,
     "D65",
     0.31271,
     0.32902,
     {ToneCurveKind::Gamma, 2.2},
     120,
     CalibrationQuality::Medium},
    {"tinted_d65_lstar_low",
     &kTinted,
     "D65",
     0.31271,
     0.32902,
     {ToneCurveKind::Lstar, 2.2},
     0,
     CalibrationQuality::Low},
};

// The tone curves as their definitions give them, the black at share b.
double targetShare(const ToneCurve& curve, double v, double b) {
  switch (curve.kind) {
    case ToneCurveKind::Srgb:
      return b + (1 - b) * zel::testing::srgbLinear(v);
    case ToneCurveKind::Lstar: {
      const double l = 100 * v;
      return b + (1 - b) * (l > 8 ? std::pow((l + 16) / 116, 3) : l * 27 / 24389);
    }
    case ToneCurveKind::Bt1886: {
      const double w = 1.0;
      const double k = std::pow(b, 1 / 2.4);
      return std::pow(w - k, 2.4) * std::pow(v + k / (w - k), 2.4);
    }
    case ToneCurveKind::Gamma:
    case ToneCurveKind::Native:
      break;
  }
  return b + (1 - b) * std::pow(v, curve.gamma);
}

void PrintTo(const LoopCase& c, std::ostream* out) { *out << c.name; }

class CalibrationLoop : public testing::TestWithParam<LoopCase> {};

TEST_P(CalibrationLoop, BringsTheWhiteAndEveryGreyFromTenPercentToTheTargets) {
  const LoopCase& c = GetParam();
  const ModelDisplay& display = *c.display;
  CalibrationTargets targets{*zel::display::parseWhiteTarget(c.white), c.curve, std::nullopt};
  if (c.luminance > 0) targets.luminance = c.luminance;
  std::size_t reads = 0;
  const auto result = calibrate(
      targets, c.quality,
      [&](const Drive& d) {
        ++reads;
        return zel::tools::success(shown(display, d));
      },
      nullptr);
  ASSERT_TRUE(result) << result.error;
  EXPECT_EQ(result->readings, reads);
  EXPECT_LE(reads, 400u);

  // The target white: CIE 15's point, or the daylight locus at 6500 K
  // (CIE 15's polynomials).
  std::array<double, 2> whiteUv = uvOfXy(c.x, c.y);
  if (c.x == 0) {
    const double t = 6500;
    const double x = -4.6070e9 / (t * t * t) + 2.9678e6 / (t * t) + 0.09911e3 / t + 0.244063;
    whiteUv = uvOfXy(x, -3 * x * x + 2.87 * x - 0.275);
  }
  const auto& curves = result->curves.channels;
  for (const auto& ch : curves) {
    ASSERT_EQ(ch.size(), 256u);
    EXPECT_TRUE(std::is_sorted(ch.begin(), ch.end())) << c.name;
    EXPECT_GE(ch.front(), 0.0);
    EXPECT_LE(ch.back(), 1.0);
  }
  const Xyz white = shown(display, {curves[0][255], curves[1][255], curves[2][255]});
  EXPECT_LE(distance(uvOf(white), whiteUv), 0.0015) << c.name;
  if (c.luminance > 0) {
    EXPECT_NEAR(white.Y / c.luminance, 1.0, 0.02) << c.name;
  }
  const Xyz black = shown(display, {curves[0][0], curves[1][0], curves[2][0]});
  const double blackShare = black.Y / white.Y;
  double worstUv = 0;
  double worstLuminance = 0;
  for (std::size_t j = 26; j < 256; ++j) {  // 26 / 255 is the first entry at 10 % or more
    const double v = static_cast<double>(j) / 255.0;
    const Xyz grey = shown(display, {curves[0][j], curves[1][j], curves[2][j]});
    worstUv = std::max(worstUv, distance(uvOf(grey), uvOf(white)));
    worstLuminance = std::max(worstLuminance, std::fabs(grey.Y / (white.Y * targetShare(c.curve, v, blackShare)) - 1));
  }
  EXPECT_LE(worstUv, 0.003) << c.name;
  EXPECT_LE(worstLuminance, 0.03) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Displays, CalibrationLoop, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

TEST(CalibrationLoop, TheDisplaysOwnWhiteAndCurveKeepItsWhiteAndBalanceItsGreys) {
  const CalibrationTargets targets{{true, {0, 0}}, {ToneCurveKind::Native, 2.2}, std::nullopt};
  const auto result = calibrate(
      targets, CalibrationQuality::Medium, [&](const Drive& d) { return zel::tools::success(shown(kTinted, d)); },
      nullptr);
  ASSERT_TRUE(result) << result.error;
  const auto& curves = result->curves.channels;
  const Xyz native = shown(kTinted, {1, 1, 1});
  const Xyz white = shown(kTinted, {curves[0][255], curves[1][255], curves[2][255]});
  EXPECT_LE(distance(uvOf(white), uvOf(native)), 0.0015);
  EXPECT_NEAR(white.Y / native.Y, 1.0, 0.02);
  for (std::size_t j = 26; j < 256; ++j) {
    const Xyz grey = shown(kTinted, {curves[0][j], curves[1][j], curves[2][j]});
    EXPECT_LE(distance(uvOf(grey), uvOf(white)), 0.003) << j;
  }
}

TEST(CalibrationLoop, ALuminanceAboveTheDisplaysIsRefusedBeforeAnyGreyIsRead) {
  const CalibrationTargets targets{*zel::display::parseWhiteTarget("D65"), {ToneCurveKind::Gamma, 2.2}, 400.0};
  std::size_t reads = 0;
  const auto result = calibrate(
      targets, CalibrationQuality::Medium,
      [&](const Drive& d) {
        ++reads;
        return zel::tools::success(shown(kTinted, d));
      },
      nullptr);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error.find("at most"), std::string::npos) << result.error;
  EXPECT_NE(result.error.find("400.0"), std::string::npos) << result.error;
  EXPECT_EQ(reads, 5u);
}

TEST(CalibrationLoop, AFailedReadingEndsTheLoopWithItsReason) {
  const CalibrationTargets targets{*zel::display::parseWhiteTarget("D65"), {ToneCurveKind::Gamma, 2.2}, std::nullopt};
  std::size_t reads = 0;
  const auto result = calibrate(
      targets, CalibrationQuality::Medium,
      [&](const Drive& d) -> zel::tools::Outcome<Xyz> {
        if (++reads == 9) return zel::tools::failure<Xyz>("ZEL_ERR_READ_FAILED");
        return zel::tools::success(shown(kTinted, d));
      },
      nullptr);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error, "ZEL_ERR_READ_FAILED");
  EXPECT_EQ(reads, 9u);
}

TEST(CalibrationLoop, ProgressCountsPassesAndReadingsAndTheErrorShrinks) {
  const CalibrationTargets targets{*zel::display::parseWhiteTarget("D65"), {ToneCurveKind::Gamma, 2.2}, std::nullopt};
  std::vector<zel::display::CalibrationProgress> steps;
  const auto result = calibrate(
      targets, CalibrationQuality::Medium, [&](const Drive& d) { return zel::tools::success(shown(kTinted, d)); },
      [&](const zel::display::CalibrationProgress& p) { steps.push_back(p); });
  ASSERT_TRUE(result) << result.error;
  ASSERT_GE(steps.size(), 2u);
  EXPECT_EQ(steps.size(), result->passes);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].pass, i + 1);
    EXPECT_EQ(steps[i].readings, 5 + 25 * (i + 1));
  }
  EXPECT_LT(steps.back().worstDeltaUv, steps.front().worstDeltaUv);
  EXPECT_TRUE(result->converged);
}

}  // namespace
