// Gamut coverage against a count of the points of a fine u'v' grid that lie
// in both triangles, with u'v' from colorimetry's XYZ conversion.
#include "colorimetry/gamut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <string>

#include "colorimetry/colorimetry.h"
#include "tests/support/colour.h"

namespace {

using zel::colorimetry::Chromaticity;
using zel::colorimetry::gamutCoverage;
using zel::colorimetry::kReferenceGamuts;
using zel::colorimetry::Primaries;
using zel::colorimetry::ReferenceGamut;
using zel::colorimetry::uvPrimeArea;

Chromaticity uvOf(const Chromaticity& xy) {
  const double y = xy.second;
  return *zel::colorimetry::uvPrimeOf({xy.first / y, 1.0, (1.0 - xy.first - y) / y});
}

// Whether p lies in the triangle a, b, c, whichever way round it runs.
bool inside(const std::array<Chromaticity, 3>& t, const Chromaticity& p) {
  std::array<double, 3> s{};
  for (int i = 0; i < 3; ++i) {
    const Chromaticity& a = t[i];
    const Chromaticity& b = t[(i + 1) % 3];
    s[i] = (b.first - a.first) * (p.second - a.second) - (b.second - a.second) * (p.first - a.first);
  }
  return (s[0] >= 0 && s[1] >= 0 && s[2] >= 0) || (s[0] <= 0 && s[1] <= 0 && s[2] <= 0);
}

std::array<Chromaticity, 3> uvTriangle(const Primaries& p) { return {uvOf(p.red), uvOf(p.green), uvOf(p.blue)}; }

// The share of the reference's grid points that are also the display's.
double sampledCoverage(const Primaries& display, const Primaries& reference) {
  const auto d = uvTriangle(display);
  const auto r = uvTriangle(reference);
  constexpr int kSteps = 1500;
  long inReference = 0;
  long inBoth = 0;
  for (int i = 0; i <= kSteps; ++i) {
    for (int j = 0; j <= kSteps; ++j) {
      const Chromaticity p{0.65 * i / kSteps, 0.62 * j / kSteps};
      if (!inside(r, p)) continue;
      ++inReference;
      if (inside(d, p)) ++inBoth;
    }
  }
  return static_cast<double>(inBoth) / static_cast<double>(inReference);
}

const Primaries& reference(const std::string& name) {
  return std::find_if(kReferenceGamuts.begin(), kReferenceGamuts.end(),
                      [&](const ReferenceGamut& g) { return name == g.name; })
      ->xy;
}

struct CoverageCase {
  const char* name;
  Primaries display;
  const char* reference;
};

// Displays of several shapes: a wide gamut past sRGB in green, one short of
// it everywhere, one given clockwise (blue, green, red), one that shares no
// point with the reference, and the references themselves.
const CoverageCase kCases[] = {
    {"wide_gamut_display_of_srgb", {{0.680, 0.310}, {0.220, 0.700}, {0.152, 0.058}}, "sRGB"},
    {"wide_gamut_display_of_p3", {{0.680, 0.310}, {0.220, 0.700}, {0.152, 0.058}}, "DCI-P3"},
    {"wide_gamut_display_of_2020", {{0.680, 0.310}, {0.220, 0.700}, {0.152, 0.058}}, "Rec. 2020"},
    {"narrow_display_of_srgb", {{0.600, 0.340}, {0.320, 0.560}, {0.160, 0.080}}, "sRGB"},
    {"clockwise_display_of_adobe", {{0.150, 0.060}, {0.300, 0.600}, {0.640, 0.330}}, "Adobe RGB"},
    {"srgb_of_2020", {{0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}}, "Rec. 2020"},
    {"p3_of_adobe", {{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}}, "Adobe RGB"},
    {"2020_of_srgb", {{0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}}, "sRGB"},
    {"far_away_of_srgb", {{0.050, 0.800}, {0.060, 0.820}, {0.040, 0.830}}, "sRGB"},
};

void PrintTo(const CoverageCase& c, std::ostream* out) { *out << c.name; }

class GamutCoverage : public testing::TestWithParam<CoverageCase> {};

TEST_P(GamutCoverage, AgreesWithACountOfGridPoints) {
  const CoverageCase& c = GetParam();
  const Primaries& ref = reference(c.reference);
  const double coverage = gamutCoverage(c.display, ref);
  EXPECT_GE(coverage, 0.0);
  EXPECT_LE(coverage, 1.0);
  // A grid of 1500 steps puts the share within a few tenths of a percent.
  EXPECT_NEAR(coverage, sampledCoverage(c.display, ref), 0.003) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Displays, GamutCoverage, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CoverageCase>& info) { return std::string(info.param.name); });

TEST(GamutCoverage, EachReferenceCoversItselfWhollyAndTheOverlapIsTheSameFromBothSides) {
  for (const ReferenceGamut& a : kReferenceGamuts) {
    EXPECT_NEAR(gamutCoverage(a.xy, a.xy), 1.0, 1e-12) << a.name;
    for (const ReferenceGamut& b : kReferenceGamuts) {
      // The common area, seen as a share of either triangle.
      EXPECT_NEAR(gamutCoverage(a.xy, b.xy) * uvPrimeArea(b.xy), gamutCoverage(b.xy, a.xy) * uvPrimeArea(a.xy), 1e-12)
          << a.name << " and " << b.name;
    }
  }
}

TEST(GamutCoverage, WiderReferencesAreCoveredLessAndNothingWithoutArea) {
  const Primaries& srgb = reference("sRGB");
  // sRGB lies inside each of the wider gamuts.
  for (const char* wider : {"Adobe RGB", "DCI-P3", "Rec. 2020"}) {
    EXPECT_NEAR(gamutCoverage(reference(wider), srgb), 1.0, 1e-12) << wider;
    EXPECT_LT(gamutCoverage(srgb, reference(wider)), 1.0) << wider;
  }
  const Primaries line{{0.3, 0.3}, {0.4, 0.4}, {0.5, 0.5}};
  EXPECT_EQ(gamutCoverage(line, srgb), 0.0);
  EXPECT_EQ(gamutCoverage(srgb, line), 0.0);
  const Primaries noChromaticity{{0.3, 0.3}, {-10.0, -10.0}, {0.15, 0.06}};
  EXPECT_EQ(gamutCoverage(noChromaticity, srgb), 0.0);
}

}  // namespace

namespace {

using zel::colorimetry::AdditiveGamut;
using zel::colorimetry::kReferenceWhite;
using zel::colorimetry::labGamutVolume;

// sRGB adapted to D50 by Bradford, as published (Lindbloom's RGB/XYZ
// matrices; the colorants of an ICC sRGB profile).
constexpr double kSrgbD50[3][3] = {
    {0.4360747, 0.3850649, 0.1430804}, {0.2225045, 0.7168786, 0.0606169}, {0.0139322, 0.0971045, 0.7141733}};

// The share of CIELAB points on a grid (midpoints of cells 1 by 2 by 2)
// that lie in sRGB's solid, times the grid's volume: a count, no surface.
double sampledSrgbVolume(double blackShare) {
  // The inverse by cofactors.
  const auto& m = kSrgbD50;
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  double inv[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inv[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
    }
  const double white[3] = {0.9642, 1.0, 0.8249};
  long inside = 0;
  for (double L = 0.5; L < 100.0; L += 1.0) {
    for (double a = -129.0; a < 130.0; a += 2.0) {
      for (double b = -139.0; b < 140.0; b += 2.0) {
        const zel::testing::Vec3 lit = zel::testing::xyzOfLab({L, a, b}, {white[0], white[1], white[2]});
        double xyz[3];
        for (int i = 0; i < 3; ++i) xyz[i] = lit[static_cast<size_t>(i)] - blackShare * white[i];
        bool in = true;
        for (int r = 0; r < 3 && in; ++r) {
          const double rgb = (inv[r][0] * xyz[0] + inv[r][1] * xyz[1] + inv[r][2] * xyz[2]) / (1.0 - blackShare);
          in = rgb >= 0.0 && rgb <= 1.0;
        }
        if (in) ++inside;
      }
    }
  }
  return static_cast<double>(inside) * 1.0 * 2.0 * 2.0;
}

TEST(GamutVolume, SrgbsSolidInCielabAgreesWithACountOfPointsInIt) {
  const AdditiveGamut srgb{kReferenceGamuts[0].xy, kReferenceWhite, 0.0};
  const double volume = labGamutVolume(srgb);
  EXPECT_NEAR(volume / sampledSrgbVolume(0.0), 1.0, 0.01) << volume;
  // A black of 1 % of the white takes the darkest part of the solid away.
  const AdditiveGamut lifted{kReferenceGamuts[0].xy, kReferenceWhite, 0.01};
  const double liftedVolume = labGamutVolume(lifted);
  EXPECT_NEAR(liftedVolume / sampledSrgbVolume(0.01), 1.0, 0.01) << liftedVolume;
  EXPECT_LT(liftedVolume, 0.97 * volume);
}

TEST(GamutVolume, GrowsWithTheGamutAndHardlyChangesWithAFinerSubdivision) {
  double previous = 0.0;
  for (const auto& reference : kReferenceGamuts) {
    const double volume = labGamutVolume({reference.xy, kReferenceWhite, 0.0});
    EXPECT_GT(volume, previous) << reference.name;  // sRGB, Adobe RGB, DCI-P3, Rec. 2020: each larger
    EXPECT_NEAR(labGamutVolume({reference.xy, kReferenceWhite, 0.0}, 192) / volume, 1.0, 0.001) << reference.name;
    previous = volume;
  }
  const zel::colorimetry::Primaries line{{0.3, 0.3}, {0.4, 0.4}, {0.5, 0.5}};
  EXPECT_EQ(labGamutVolume({line, kReferenceWhite, 0.0}), 0.0);
}

}  // namespace
