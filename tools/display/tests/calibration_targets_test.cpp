// A calibration's targets against published values: CIE 15's daylight
// chromaticities and white points, IEC 61966-2-1's sRGB curve, ITU-R
// BT.1886's reference EOTF and CIE L*.
#include "tools/display/calibration/calibration_targets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using zel::display::daylightChromaticity;
using zel::display::parseToneCurve;
using zel::display::parseWhiteTarget;
using zel::display::targetLuminanceShare;
using zel::display::ToneCurve;
using zel::display::ToneCurveKind;

struct DaylightPoint {
  const char* name;
  double kelvin;
  double x;
  double y;
};

// CIE 15:2004, table T.3: the CIE standard and daylight illuminants' x, y
// and the temperatures on the locus that give them.
const DaylightPoint kDaylight[] = {
    {"D50", 5003, 0.34567, 0.35850},
    {"D55", 5503, 0.33242, 0.34743},
    {"D65", 6504, 0.31271, 0.32902},
    {"D75", 7504, 0.29902, 0.31485},
};

TEST(DaylightLocus, GivesTheTabulatedIlluminantsAtTheirTemperatures) {
  for (const DaylightPoint& p : kDaylight) {
    const auto xy = daylightChromaticity(p.kelvin);
    // The table comes from the illuminants' spectra; the locus's
    // polynomials give x within 6e-5 and y within 1.5e-4 of it.
    EXPECT_NEAR(xy.first, p.x, 6e-5) << p.name;
    EXPECT_NEAR(xy.second, p.y, 1.5e-4) << p.name;
  }
}

TEST(WhiteTarget, NamesKelvinsChromaticitiesAndTheDisplaysOwn) {
  const auto d65 = parseWhiteTarget("D65");
  ASSERT_TRUE(d65) << d65.error;
  EXPECT_EQ(d65->xy.first, 0.31271);
  EXPECT_EQ(d65->xy.second, 0.32902);
  EXPECT_FALSE(d65->native);
  EXPECT_EQ(parseWhiteTarget("d50")->xy.first, 0.34567);
  // 6500 K is the locus at 6500 K, a little warmer than D65's 6504 K.
  const auto k6500 = parseWhiteTarget("6500");
  ASSERT_TRUE(k6500) << k6500.error;
  EXPECT_GT(k6500->xy.first, 0.31271);
  EXPECT_NEAR(k6500->xy.first, 0.31271, 3e-4);
  const auto xy = parseWhiteTarget("0.3127,0.329");
  ASSERT_TRUE(xy) << xy.error;
  EXPECT_EQ(xy->xy.first, 0.3127);
  EXPECT_EQ(xy->xy.second, 0.329);
  EXPECT_TRUE(parseWhiteTarget("native")->native);
  for (const char* refused : {"", "D66", "3000", "30000", "0.7,0.4", "0,0.3", "0.3", "0.3,0.3,0.3", "-6500", "6500K"}) {
    const auto white = parseWhiteTarget(refused);
    EXPECT_FALSE(white) << refused;
    EXPECT_NE(white.error.find(refused), std::string::npos) << white.error;
  }
}

TEST(ToneCurve, NamesGammasAndTheStandardCurves) {
  EXPECT_EQ(parseToneCurve("2.4")->gamma, 2.4);
  EXPECT_EQ(parseToneCurve("2.4")->kind, ToneCurveKind::Gamma);
  EXPECT_EQ(parseToneCurve("sRGB")->kind, ToneCurveKind::Srgb);
  EXPECT_EQ(parseToneCurve("bt1886")->kind, ToneCurveKind::Bt1886);
  EXPECT_EQ(parseToneCurve("lstar")->kind, ToneCurveKind::Lstar);
  EXPECT_EQ(parseToneCurve("native")->kind, ToneCurveKind::Native);
  for (const char* refused : {"", "0.9", "3.1", "gamma", "2,2", "1e0"})
    EXPECT_FALSE(parseToneCurve(refused)) << refused;
}

TEST(ToneCurve, StandardCurvesAtPublishedPoints) {
  const ToneCurve srgb{ToneCurveKind::Srgb, 2.2};
  // IEC 61966-2-1: the linear segment below 0.04045, 0.5 gives 0.21404.
  EXPECT_NEAR(targetLuminanceShare(srgb, 0.04045, 0.0), 0.04045 / 12.92, 1e-12);
  EXPECT_NEAR(targetLuminanceShare(srgb, 0.5, 0.0), 0.214041, 1e-6);
  // CIE L*: 50 is Y 0.184187, 8 is Y 8 / 903.3 (the linear part).
  const ToneCurve lstar{ToneCurveKind::Lstar, 2.2};
  EXPECT_NEAR(targetLuminanceShare(lstar, 0.5, 0.0), 0.184187, 1e-6);
  EXPECT_NEAR(targetLuminanceShare(lstar, 0.08, 0.0), 8.0 / 903.2963, 1e-6);
  const ToneCurve gamma{ToneCurveKind::Gamma, 2.2};
  EXPECT_NEAR(targetLuminanceShare(gamma, 0.5, 0.0), std::pow(0.5, 2.2), 1e-12);
  // A black of 1 % lifts the curve to start there and still end at the white.
  EXPECT_NEAR(targetLuminanceShare(gamma, 0.0, 0.01), 0.01, 1e-12);
  EXPECT_NEAR(targetLuminanceShare(gamma, 1.0, 0.01), 1.0, 1e-12);
  EXPECT_NEAR(targetLuminanceShare(gamma, 0.5, 0.01), 0.01 + 0.99 * std::pow(0.5, 2.2), 1e-12);
}

TEST(ToneCurve, Bt1886TakesTheDisplaysBlackIntoItsFormula) {
  const ToneCurve bt1886{ToneCurveKind::Bt1886, 2.4};
  // With no black it is a pure power of 2.4.
  EXPECT_NEAR(targetLuminanceShare(bt1886, 0.5, 0.0), std::pow(0.5, 2.4), 1e-12);
  // BT.1886 annex 1 for Lw = 100 cd/m2 and Lb = 0.1 cd/m2, worked out by
  // hand: a = (100^(1/2.4) - 0.1^(1/2.4))^2.4, b = 0.1^(1/2.4) /
  // (100^(1/2.4) - 0.1^(1/2.4)); L(0.5) = 21.6 cd/m2 in round figures.
  const double lw = std::pow(100.0, 1 / 2.4);
  const double lb = std::pow(0.1, 1 / 2.4);
  const double expected = std::pow(lw - lb, 2.4) * std::pow(0.5 + lb / (lw - lb), 2.4) / 100.0;
  EXPECT_NEAR(targetLuminanceShare(bt1886, 0.5, 0.001), expected, 1e-12);
  EXPECT_NEAR(targetLuminanceShare(bt1886, 0.5, 0.001), 0.2161, 0.0005);
  EXPECT_NEAR(targetLuminanceShare(bt1886, 0.0, 0.001), 0.001, 1e-12);
  EXPECT_NEAR(targetLuminanceShare(bt1886, 1.0, 0.001), 1.0, 1e-12);
}

}  // namespace
