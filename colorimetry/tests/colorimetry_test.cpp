// The colour arithmetic against published data: the CIE observer table's
// sums, CIEDE2000 against the test pairs of Sharma, Wu and Dalal (2005),
// correlated colour temperature against a brute-force search of its own and
// against the CIE illuminants.
#include "colorimetry/colorimetry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "colorimetry/cie1931_observer.h"
#include "colorimetry/tests/sharma_pairs.h"

namespace zel::colorimetry {
namespace {

TEST(Cie1931Observer, WholeRangeIn1nmStepsWhose5nmRowsMatchThePublishedSums) {
  // The observer runs from 360 nm to 830 nm. CIE 15 gives the sums of its
  // 5 nm table from 380 nm to 780 nm as 21.371524, 21.371327 and
  // 21.371540; the 1 nm table holds the 5 nm values at every fifth row, so
  // a single mistyped digit there moves one of these sums.
  EXPECT_EQ(kCie1931Observer[0].nanometres, 360);
  EXPECT_EQ(kCie1931Observer[kObserverRows - 1].nanometres, 830);
  double sx = 0.0;
  double sy = 0.0;
  double sz = 0.0;
  for (int i = 0; i < kObserverRows; ++i) {
    const ColourMatchingRow& row = kCie1931Observer[i];
    EXPECT_EQ(row.nanometres, kObserverFirstNm + i * kObserverStepNm);
    if (row.nanometres < 380 || row.nanometres > 780 || row.nanometres % 5 != 0) continue;
    sx += row.xBar;
    sy += row.yBar;
    sz += row.zBar;
  }
  EXPECT_NEAR(sx, 21.371524, 2e-6);
  EXPECT_NEAR(sy, 21.371327, 2e-6);
  EXPECT_NEAR(sz, 21.371540, 2e-6);
  EXPECT_EQ(kCie1931Observer[(555 - kObserverFirstNm) / kObserverStepNm].yBar, 1.0);
}

TEST(Cie1931Observer, SpectralLocusHasNoSpurAtTheRedEnd) {
  // Past 700 nm the 1931 chromaticity of the spectrum stays at x 0.7347,
  // y 0.2653 (CIE 15); a table rounded to few digits there sends the
  // locus out and back.
  for (const ColourMatchingRow& row : kCie1931Observer) {
    if (row.nanometres < 700) continue;
    const Chromaticity xy = *xyOf({row.xBar, row.yBar, row.zBar});
    EXPECT_NEAR(xy.first, 0.7347, 1e-4) << row.nanometres << " nm";
    EXPECT_NEAR(xy.second, 0.2653, 1e-4) << row.nanometres << " nm";
  }
}

TEST(Cie1931Observer, SpectralLocusTurnsSmoothlyThroughTheGreen) {
  // Around 515-530 nm the locus bends fastest; between the 5 nm points of
  // the short table it turns 42 degrees at one corner, between 1 nm points
  // under 10.
  std::vector<Chromaticity> points;
  for (const ColourMatchingRow& row : kCie1931Observer) {
    if (row.nanometres >= 500 && row.nanometres <= 540) points.push_back(*xyOf({row.xBar, row.yBar, row.zBar}));
  }
  ASSERT_GE(points.size(), 3u);
  for (size_t i = 2; i < points.size(); ++i) {
    const double before =
        std::atan2(points[i - 1].second - points[i - 2].second, points[i - 1].first - points[i - 2].first);
    const double after = std::atan2(points[i].second - points[i - 1].second, points[i].first - points[i - 1].first);
    double turn = std::fabs(after - before) * 180.0 / 3.14159265358979323846;
    if (turn > 180.0) turn = 360.0 - turn;
    EXPECT_LT(turn, 12.0) << "at point " << i;
  }
}

TEST(Chromaticity, EqualEnergyAndD65) {
  const Chromaticity xy = *xyOf({1.0, 1.0, 1.0});
  EXPECT_DOUBLE_EQ(xy.first, 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(xy.second, 1.0 / 3.0);
  // D65 white (CIE 15): x 0.31272, y 0.32903; u' 0.19783, v' 0.46832.
  const Xyz d65{95.047, 100.0, 108.883};
  EXPECT_NEAR(xyOf(d65)->first, 0.31272, 5e-5);
  EXPECT_NEAR(xyOf(d65)->second, 0.32903, 5e-5);
  EXPECT_NEAR(uvPrimeOf(d65)->first, 0.19783, 5e-5);
  EXPECT_NEAR(uvPrimeOf(d65)->second, 0.46832, 5e-5);
  EXPECT_NEAR(uv1960Of(d65)->second, 0.46832 * 2.0 / 3.0, 5e-5);
  const Chromaticity viaXy = *uv1960OfXy(*xyOf(d65));
  EXPECT_NEAR(viaXy.first, uv1960Of(d65)->first, 1e-12);
  EXPECT_NEAR(viaXy.second, uv1960Of(d65)->second, 1e-12);
}

TEST(Chromaticity, UndefinedWithoutLight) {
  EXPECT_FALSE(xyOf({0.0, 0.0, 0.0}));
  EXPECT_FALSE(xyOf({-1.0, 0.5, 0.2}));
  EXPECT_FALSE(uvPrimeOf({0.0, 0.0, 0.0}));
  EXPECT_FALSE(uv1960Of({0.0, 0.0, 0.0}));
  EXPECT_EQ(correlatedColourTemperature({0.0, 0.0, 0.0}).status, CctStatus::NoChromaticity);
}

TEST(DeltaE2000, SharmaWuDalalPairsBothWays) {
  int pair = 0;
  for (const SharmaPair& p : kSharmaPairs) {
    ++pair;
    // The table gives four decimals; the formula is symmetric.
    EXPECT_NEAR(deltaE2000(p.first, p.second), p.deltaE, 5e-5) << "pair " << pair;
    EXPECT_NEAR(deltaE2000(p.second, p.first), p.deltaE, 5e-5) << "pair " << pair << " reversed";
  }
  EXPECT_EQ(deltaE2000({50.0, 10.0, -3.0}, {50.0, 10.0, -3.0}), 0.0);
}

TEST(Lab, WhiteGreyAndSrgbRedRelativeToD65) {
  const Xyz d65{95.047, 100.0, 108.883};
  const Lab white = *labOf(d65, d65);
  EXPECT_NEAR(white.L, 100.0, 1e-12);
  EXPECT_NEAR(white.a, 0.0, 1e-12);
  EXPECT_NEAR(white.b, 0.0, 1e-12);
  // 18 % grey is L* 49.496; a very dark sample takes the linear branch.
  EXPECT_NEAR(labOf({0.18 * 95.047, 18.0, 0.18 * 108.883}, d65)->L, 49.4961, 1e-4);
  EXPECT_NEAR(labOf({0.5 * 0.95047, 0.5, 0.5 * 1.08883}, d65)->L, 903.2963 * 0.005, 1e-3);
  // The sRGB red primary at full drive: L* 53.24, a* 80.09, b* 67.20.
  const Lab red = *labOf({41.24564, 21.26729, 1.93339}, d65);
  EXPECT_NEAR(red.L, 53.24, 0.01);
  EXPECT_NEAR(red.a, 80.09, 0.02);
  EXPECT_NEAR(red.b, 67.20, 0.02);
  EXPECT_FALSE(labOf(d65, {0.0, 100.0, 100.0}));
}

// ---- Correlated colour temperature --------------------------------------

// The test's own view of the Planckian locus: Planck's law in its textbook
// form (h, c, k), summed over the observer table, and the CIE 1960 u, v.
struct Uv {
  double u;
  double v;
};

Uv independentPlanckUv(double kelvin) {
  const double h = 6.62607015e-34;
  const double c = 2.99792458e8;
  const double k = 1.380649e-23;
  // c2 = hc/k is 1.438777e-2; CIE 15 rounds it to 1.4388e-2, and the
  // tool uses that, so the test scales k to match.
  const double kScaled = k * (h * c / k) / 1.4388e-2;
  double X = 0.0;
  double Y = 0.0;
  double Z = 0.0;
  for (const ColourMatchingRow& row : kCie1931Observer) {
    const double lambda = row.nanometres * 1e-9;
    const double m = 2.0 * h * c * c / std::pow(lambda, 5) / (std::exp(h * c / (lambda * kScaled * kelvin)) - 1.0);
    X += m * row.xBar;
    Y += m * row.yBar;
    Z += m * row.zBar;
  }
  const double d = X + 15.0 * Y + 3.0 * Z;
  return {4.0 * X / d, 6.0 * Y / d};
}

double distance(const Uv& a, const Uv& b) { return std::hypot(a.u - b.u, a.v - b.v); }

// Brute force over kelvin: every 20 K, then every 0.1 K around the best,
// then every 0.002 K around that. The distance to the locus has one minimum
// within a step of the best point of each pass, so each finer pass needs to
// search only the two steps around it.
double bruteForceCct(const Uv& point) {
  double best = 1000.0;
  double bestDistance = 1e9;
  const auto search = [&](double from, double to, double step) {
    const double start = from;
    for (int i = 0; start + i * step <= to; ++i) {
      const double t = start + i * step;
      const double d = distance(point, independentPlanckUv(t));
      if (d < bestDistance) {
        bestDistance = d;
        best = t;
      }
    }
  };
  search(900.0, 21000.0, 20.0);
  double centre = best;
  search(centre - 20.0, centre + 20.0, 0.1);
  centre = best;
  search(centre - 0.1, centre + 0.1, 0.002);
  return best;
}

// A point at signed distance duv from the locus at `kelvin`, along the
// locus' normal (positive: towards larger v).
Uv offLocus(double kelvin, double duv) {
  const Uv here = independentPlanckUv(kelvin);
  const Uv a = independentPlanckUv(kelvin * (1.0 - 1e-5));
  const Uv b = independentPlanckUv(kelvin * (1.0 + 1e-5));
  const double tu = b.u - a.u;
  const double tv = b.v - a.v;
  const double length = std::hypot(tu, tv);
  double nu = -tv / length;
  double nv = tu / length;
  if (nv < 0.0) {
    nu = -nu;
    nv = -nv;
  }
  return {here.u + duv * nu, here.v + duv * nv};
}

TEST(Cct, PlanckianLocusAgreesWithTextbookPlanck) {
  for (double t : {1000.0, 1850.0, 2856.0, 6504.0, 12000.0, 20000.0}) {
    const Chromaticity tool = planckianUv1960(t);
    const Uv own = independentPlanckUv(t);
    EXPECT_NEAR(tool.first, own.u, 1e-12) << t;
    EXPECT_NEAR(tool.second, own.v, 1e-12) << t;
  }
}

TEST(Cct, WithinAHundredthOfAKelvinOfABruteForceSearch1000To20000K) {
  // The requirement is 1 K from 1,000 K to 20,000 K for |Duv| <= 0.03; the
  // search is far better than that, and the test holds it to 0.01 K.
  for (double t : {1000.0, 1300.0, 2000.0, 2700.0, 3500.0, 5000.0, 6504.0, 9300.0, 14000.0, 20000.0}) {
    for (double duv : {-0.03, -0.01, 0.0, 0.012, 0.03}) {
      const Uv point = offLocus(t, duv);
      const Cct cct = correlatedColourTemperatureOfUv({point.u, point.v});
      ASSERT_EQ(cct.status, CctStatus::Found) << t << " K, Duv " << duv << " found " << cct.kelvin;
      EXPECT_NEAR(cct.kelvin, t, 0.01) << t << " K, Duv " << duv;
      EXPECT_NEAR(cct.duv, duv, 1e-7) << t << " K, Duv " << duv;
      // The nearest point found by brute force is the same point.
      EXPECT_NEAR(bruteForceCct(point), cct.kelvin, 0.01) << t << " K, Duv " << duv;
    }
  }
}

TEST(Cct, OddPointsAgreeWithTheBruteForceSearch) {
  // Points not built from the locus, so the answer is not known beforehand.
  for (const Uv point : {Uv{0.2100, 0.3200}, Uv{0.2500, 0.3400}, Uv{0.3000, 0.3500}, Uv{0.1900, 0.3000},
                         Uv{0.4000, 0.3500}, Uv{0.2300, 0.3150}}) {
    const Cct cct = correlatedColourTemperatureOfUv({point.u, point.v});
    ASSERT_EQ(cct.status, CctStatus::Found) << point.u << "," << point.v;
    EXPECT_NEAR(cct.kelvin, bruteForceCct(point), 0.01) << point.u << "," << point.v;
  }
}

// Chromaticities of CIE illuminants (CIE 15) and their correlated colour
// temperatures. A is Planck's radiator at 2856 K, so it holds to the
// kelvin. The D series carry nominal temperatures, their names times
// 1.4388/1.4380 (published rounded: 5003 K, 5503 K, 6504 K, 7504 K), from
// a daylight fit, which the nearest-point temperature meets to a kelvin up
// to D65 and to a few at D75; the F series' are published as round figures
// (F7's 6500 K is 6490 K by the nearest point).
struct Illuminant {
  const char* name;
  double x;
  double y;
  double kelvin;
  double toleranceK;
  double duv;  // NAN: not published with the chromaticity
};

const Illuminant kIlluminants[] = {
    {"A", 0.44757, 0.40745, 2856.0, 1.0, 0.0000},
    {"D50", 0.34567, 0.35850, 5000.0 * 1.4388 / 1.4380, 1.0, 0.0033},
    {"D55", 0.33242, 0.34743, 5500.0 * 1.4388 / 1.4380, 1.0, 0.0032},
    {"D65", 0.31271, 0.32902, 6500.0 * 1.4388 / 1.4380, 1.0, 0.0032},
    {"D75", 0.29902, 0.31485, 7500.0 * 1.4388 / 1.4380, 3.0, 0.0030},
    {"F2", 0.37208, 0.37529, 4230.0, 15.0, NAN},
    {"F7", 0.31292, 0.32933, 6500.0, 15.0, NAN},
    {"F11", 0.38052, 0.37713, 4000.0, 15.0, NAN},
};

TEST(Cct, PublishedIlluminants) {
  for (const Illuminant& i : kIlluminants) {
    const double d = 1.0 - i.x - i.y;
    const Cct cct = correlatedColourTemperature({i.x / i.y, 1.0, d / i.y});
    ASSERT_EQ(cct.status, CctStatus::Found) << i.name;
    EXPECT_NEAR(cct.kelvin, i.kelvin, i.toleranceK) << i.name;
    if (!std::isnan(i.duv)) {
      EXPECT_NEAR(cct.duv, i.duv, 0.0003) << i.name;
    }
  }
}

// Robertson's isotemperature lines (A. R. Robertson, "Computation of
// correlated color temperature and distribution temperature", JOSA 58
// (1968) 1528-1535, Table 1; Wyszecki and Stiles, Color Science, 2nd ed.,
// Table 1(3.11), whose u at 325 mired is misprinted 0.24702): mired, u and v
// of the Planckian locus in CIE 1960 u, v to five decimals, and the slope
// dv/du of the line of that temperature. They were computed from the 1931
// observer over its whole range, and share no table with the code.
struct Isotemperature {
  double mired;
  double u;
  double v;
  double slope;
};

const Isotemperature kRobertson[] = {
    {50, 0.18388, 0.27709, -0.32675},  {60, 0.18494, 0.28021, -0.35156},  {70, 0.18611, 0.28342, -0.37915},
    {80, 0.18740, 0.28668, -0.40955},  {90, 0.18880, 0.28997, -0.44278},  {100, 0.19032, 0.29326, -0.47888},
    {125, 0.19462, 0.30141, -0.58204}, {150, 0.19962, 0.30921, -0.70471}, {175, 0.20525, 0.31647, -0.84901},
    {200, 0.21142, 0.32312, -1.0182},  {225, 0.21807, 0.32909, -1.2168},  {250, 0.22511, 0.33439, -1.4512},
    {275, 0.23247, 0.33904, -1.7298},  {300, 0.24010, 0.34308, -2.0637},  {325, 0.24792, 0.34655, -2.4681},
    {350, 0.25591, 0.34951, -2.9641},  {375, 0.26400, 0.35200, -3.5814},  {400, 0.27218, 0.35407, -4.3633},
    {425, 0.28039, 0.35577, -5.3762},  {450, 0.28863, 0.35714, -6.7262},  {475, 0.29685, 0.35823, -8.5955},
    {500, 0.30505, 0.35907, -11.324},  {525, 0.31320, 0.35968, -15.628},  {550, 0.32129, 0.36011, -23.325},
    {575, 0.32931, 0.36038, -40.770},  {600, 0.33724, 0.36051, -116.45},
};

TEST(Cct, PlanckianLocusMatchesRobertsonsPublishedPoints) {
  // To half the last published digit, 20,000 K to 1,667 K.
  for (const Isotemperature& line : kRobertson) {
    const Chromaticity uv = planckianUv1960(1.0e6 / line.mired);
    EXPECT_NEAR(uv.first, line.u, 5e-6) << line.mired << " mired";
    EXPECT_NEAR(uv.second, line.v, 5e-6) << line.mired << " mired";
  }
}

// A point at Duv `duv` on a published isotemperature line: the line runs
// at right angles to the locus, so its direction comes from the slope
// alone; positive Duv lies towards larger v.
Uv onIsotemperatureLine(const Isotemperature& line, double duv) {
  const double length = std::hypot(1.0, line.slope);
  double du = 1.0 / length;
  double dv = line.slope / length;
  if (dv < 0.0) {
    du = -du;
    dv = -dv;
  }
  return {line.u + duv * du, line.v + duv * dv};
}

TEST(Cct, PublishedIsotemperatureLinesWithinTheirPrecision) {
  // Five decimals of u, v hold the locus to about 0.02 mired (0.8 K at
  // 6,500 K, 8 K at 20,000 K): the CCT of each published point, and of
  // points 0.03 off it along its published line, lies within that.
  constexpr double kPublishedPrecisionMired = 0.02;
  for (const Isotemperature& line : kRobertson) {
    for (double duv : {-0.03, -0.01, 0.0, 0.01, 0.03}) {
      const Uv point = onIsotemperatureLine(line, duv);
      const Cct cct = correlatedColourTemperatureOfUv({point.u, point.v});
      // The 20,000 K point itself may round to either side of the end.
      const bool inRange = cct.status == CctStatus::Found;
      EXPECT_TRUE(inRange || (line.mired == 50 && cct.status == CctStatus::OutOfRange))
          << line.mired << " mired, Duv " << duv;
      EXPECT_NEAR(1.0e6 / cct.kelvin, line.mired, kPublishedPrecisionMired) << line.mired << " mired, Duv " << duv;
      EXPECT_NEAR(cct.duv, duv, 2e-5) << line.mired << " mired, Duv " << duv;
    }
  }
}

TEST(Cct, KrysteksLocusFrom1000KWithinAKelvin) {
  // Below Robertson's table, Krystek's rational fit of the locus (M.
  // Krystek, "An algorithm to calculate correlated colour temperature",
  // Color Res. Appl. 10 (1985) 38-40), good to about 1e-4 in u, v, which
  // is half a kelvin at 1,000 K to 1,600 K.
  for (double t : {1000.0, 1100.0, 1250.0, 1400.0, 1600.0}) {
    const double u =
        (0.860117757 + 1.54118254e-4 * t + 1.28641212e-7 * t * t) / (1.0 + 8.42420235e-4 * t + 7.08145163e-7 * t * t);
    const double v =
        (0.317398726 + 4.22806245e-5 * t + 4.20481691e-8 * t * t) / (1.0 - 2.89741816e-5 * t + 1.61456053e-7 * t * t);
    const Cct cct = correlatedColourTemperatureOfUv({u, v});
    // The fit's 1,000 K point may fall either side of the end.
    EXPECT_TRUE(cct.status == CctStatus::Found || (t == 1000.0 && cct.status == CctStatus::OutOfRange)) << t;
    EXPECT_NEAR(cct.kelvin, t, 1.0) << t;
    EXPECT_LT(std::fabs(cct.duv), 2e-4) << t;
  }
}

TEST(Cct, TheEndsOfTheRangeAreInIt) {
  // Sources at the very ends, on the locus and off it, are inside the
  // range whatever the last bits of the search.
  for (double t : {1000.0, 20000.0}) {
    for (double duv : {-0.03, 0.0, 0.03}) {
      for (double nudge : {-1e-9, 0.0, 1e-9}) {
        const Uv point = offLocus(t * (1.0 + nudge), duv);
        const Cct cct = correlatedColourTemperatureOfUv({point.u, point.v});
        EXPECT_EQ(cct.status, CctStatus::Found) << t << " K, Duv " << duv << ", found " << cct.kelvin;
      }
    }
  }
}

TEST(Cct, LeftOutAwayFromTheLocusAndOutsideTheRange) {
  const Uv greenish = offLocus(5000.0, 0.06);
  const Cct off = correlatedColourTemperatureOfUv({greenish.u, greenish.v});
  EXPECT_EQ(off.status, CctStatus::OffLocus);
  EXPECT_NEAR(off.duv, 0.06, 1e-6);
  const Uv within = offLocus(5000.0, -0.049);
  EXPECT_EQ(correlatedColourTemperatureOfUv({within.u, within.v}).status, CctStatus::Found);
  const Uv hot = independentPlanckUv(23000.0);
  EXPECT_EQ(correlatedColourTemperatureOfUv({hot.u, hot.v}).status, CctStatus::OutOfRange);
  const Uv cold = independentPlanckUv(900.0);
  EXPECT_EQ(correlatedColourTemperatureOfUv({cold.u, cold.v}).status, CctStatus::OutOfRange);
  // A saturated blue is nowhere near any white.
  EXPECT_NE(correlatedColourTemperature({18.05, 7.22, 95.05}).status, CctStatus::Found);
}

}  // namespace
}  // namespace zel::colorimetry
