// The C++ tests' own colorimetry (tests/support/colour.h) against published
// data, once for every suite that includes it.
#include "tests/support/colour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

namespace zel::testing {
namespace {

TEST(TestColour, RgbToXyzFromTheSrgbPrimariesIsTheStandardsMatrix) {
  // IEC 61966-2-1's matrix, to the four decimals it gives.
  const Mat3 published{0.4124, 0.3576, 0.1805, 0.2126, 0.7152, 0.0722, 0.0193, 0.1192, 0.9505};
  const Mat3 m = rgbToXyz(kSrgbPrimaries);
  for (size_t i = 0; i < m.size(); ++i) EXPECT_NEAR(m[i], published[i], 5e-5) << "element " << i;
}

TEST(TestColour, RgbToXyzKeepsEachPrimaryAndAddsUpToTheWhite) {
  const Primaries cases[] = {kSrgbPrimaries, {0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3457, 0.3585}};
  for (const Primaries& p : cases) {
    const Mat3 m = rgbToXyz(p);
    const double xy[3][2] = {{p.rx, p.ry}, {p.gx, p.gy}, {p.bx, p.by}};
    for (int c = 0; c < 3; ++c) {
      const double sum = m[c] + m[3 + c] + m[6 + c];
      EXPECT_NEAR(m[c] / sum, xy[c][0], 1e-12) << "primary " << c;
      EXPECT_NEAR(m[3 + c] / sum, xy[c][1], 1e-12) << "primary " << c;
    }
    const Vec3 white = times(m, {1, 1, 1});
    const Vec3 expected = xyzOfXy(p.wx, p.wy);
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(white[r], expected[r], 1e-12) << "white " << r;
  }
}

TEST(TestColour, UvPrimeOfCieIlluminants) {
  // CIE 15:2004's u', v' of D65 and A, to four decimals.
  struct Case {
    const char* name;
    Vec3 xyz;
    double u, v;
  };
  const Case cases[] = {{"D65", {95.047, 100.0, 108.883}, 0.1978, 0.4683},
                        {"A", {109.850, 100.0, 35.585}, 0.2560, 0.5243}};
  for (const Case& c : cases) {
    const auto uv = uvPrime(c.xyz);
    EXPECT_NEAR(uv[0], c.u, 5e-5) << c.name;
    EXPECT_NEAR(uv[1], c.v, 5e-5) << c.name;
  }
}

TEST(TestColour, XyzOfLabIsCie15sInverseOnBothSidesOfTheBreak) {
  // CIE 15:2004: Y/Yn = ((L* + 16) / 116)^3 above L* = 8, L* / (24389 / 27)
  // below.
  const Vec3 white{95.047, 100.0, 108.883};
  for (const double l : {100.0, 50.0, 8.5, 8.0, 7.5, 1.0, 0.0}) {
    const double share = l > 8.0 ? std::pow((l + 16.0) / 116.0, 3.0) : l * 27.0 / 24389.0;
    const Vec3 xyz = xyzOfLab({l, 0.0, 0.0}, white);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(xyz[i], share * white[i], 1e-9) << "L* " << l << " component " << i;
  }
}

TEST(TestColour, XyzOfLabGivesBackTheSrgbPrimaries) {
  // The sRGB primaries in CIELAB relative to the sRGB white, to two
  // decimals, and IEC 61966-2-1's matrix columns they come from.
  struct Case {
    const char* name;
    Vec3 lab;
    Vec3 xyz;
  };
  const Case cases[] = {{"red", {53.24, 80.09, 67.20}, {0.4124, 0.2126, 0.0193}},
                        {"green", {87.73, -86.18, 83.18}, {0.3576, 0.7152, 0.1192}},
                        {"blue", {32.30, 79.19, -107.86}, {0.1805, 0.0722, 0.9505}}};
  const Vec3 white = times(rgbToXyz(kSrgbPrimaries), {1, 1, 1});
  for (const Case& c : cases) {
    const Vec3 xyz = xyzOfLab(c.lab, white);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(xyz[i], c.xyz[i], 2e-4) << c.name << " component " << i;
  }
}

TEST(TestColour, SrgbCurveOnBothPieces) {
  // IEC 61966-2-1: linear below 0.04045, the 2.4 power above.
  const double cases[][2] = {{0.0, 0.0},           {0.02, 0.0015480}, {0.04, 0.0030960},
                             {0.04045, 0.0031308}, {0.5, 0.2140411},  {1.0, 1.0}};
  for (const auto& c : cases) EXPECT_NEAR(srgbLinear(c[0]), c[1], 5e-8) << c[0];
}

TEST(TestColour, Bt1886MeetsTheDisplaysWhiteAndBlackAndIsThePowerWithoutABlack) {
  // Annex 1: the signal's ends give the display's white and black; with a
  // black of 0 the curve is lw v^2.4.
  const double displays[][2] = {{100.0, 0.1}, {120.0, 0.5}, {300.0, 0.0}};
  for (const auto& d : displays) {
    EXPECT_NEAR(bt1886Luminance(0.0, d[0], d[1]), d[1], 1e-9) << d[0];
    EXPECT_NEAR(bt1886Luminance(1.0, d[0], d[1]), d[0], 1e-9) << d[0];
  }
  for (const double v : {0.1, 0.5, 0.9}) EXPECT_NEAR(bt1886Luminance(v, 300.0, 0.0), 300.0 * std::pow(v, 2.4), 1e-9);
  // A raised black lifts the dark greys above the pure power.
  EXPECT_GT(bt1886Luminance(0.1, 100.0, 0.1), 100.0 * std::pow(0.1, 2.4));
}

}  // namespace
}  // namespace zel::testing
