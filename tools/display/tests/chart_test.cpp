// The chart generator: its random numbers are SplitMix64's published ones,
// its ramps hold the steps computed here, a seed always gives the same
// chart, the fill covers the cube better than as many random patches, and
// recipes it cannot make are refused.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "tools/display/cgats/chart_file.h"
#include "tools/display/chart/chart_generator.h"
#include "tools/display/chart/split_mix.h"

namespace zel::display {
namespace {

using Point = std::array<double, 3>;

// As an array a colour can be compared with == and indexed by channel.
Point pointOf(const Rgb& rgb) { return {rgb.r, rgb.g, rgb.b}; }

double distance(const Point& a, const Point& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// With no points the result is infinity, so callers looking for a smallest distance must leave out
// the empty set.
double nearest(const Point& p, const std::vector<Point>& points) {
  double best = INFINITY;
  for (const Point& q : points) best = std::fmin(best, distance(p, q));
  return best;
}

// The widest hole: of probes on a 21-step lattice through the cube, the
// distance from the one farthest from every point to its nearest point.
double widestHole(const std::vector<Point>& points) {
  // There are 21 * 21 * 21 = 9261 probes, 5 percent apart and including the cube's corners, each
  // measured against every point.
  double widest = 0.0;
  for (int r = 0; r <= 20; ++r)
    for (int g = 0; g <= 20; ++g)
      for (int b = 0; b <= 20; ++b) widest = std::fmax(widest, nearest({r * 5.0, g * 5.0, b * 5.0}, points));
  return widest;
}

Chart made(int patches, int greys, uint64_t seed, int bits = 8) {
  const auto chart = makeChart({patches, greys, seed, bits});
  EXPECT_TRUE(chart) << chart.error;
  return chart ? *chart.value : Chart{};
}

TEST(SplitMix64, GivesTheReferenceSequenceForSeedZero) {
  // The first outputs of the authors' splitmix64.c for the state 0.
  SplitMix64 random(0);
  EXPECT_EQ(random.next(), 0xE220A8397B1DCDAFULL);
  EXPECT_EQ(random.next(), 0x6E789E6AA1B965F4ULL);
  EXPECT_EQ(random.next(), 0x06C45D188009454FULL);
  EXPECT_EQ(random.next(), 0xF88BB8A8724C81ECULL);
}

TEST(SplitMix64, BelowStaysUnderItsBoundAndReachesEveryValue) {
  SplitMix64 random(7);
  std::set<uint64_t> seen;
  for (int i = 0; i < 2000; ++i) {
    const uint64_t v = random.below(11);
    ASSERT_LT(v, 11u);
    seen.insert(v);
  }
  // As each value was found to be below 11, eleven distinct ones can only be 0 to 10. The fixed
  // seed makes the outcome the same on each run.
  EXPECT_EQ(seen.size(), 11u);
}

TEST(ChartGenerator, RampsComeFirstWithTheirStepsOnTheCodes) {
  for (int bits : {8, 10}) {
    for (int greys : {2, 4, 9, 17, 256}) {
      const Chart chart = made(rampPatchCount(greys) + 3, greys, 5, bits);
      ASSERT_EQ(chart.patches.size(), static_cast<size_t>(rampPatchCount(greys) + 3)) << greys;
      const double full = bits == 8 ? 255.0 : 1023.0;
      const auto step = [greys, full](int k) { return std::floor(k * full / (greys - 1) + 0.5) * 100.0 / full; };
      std::vector<Point> expected{{100, 100, 100}, {0, 0, 0}};
      for (int k = 1; k < greys - 1; ++k) expected.push_back({step(k), step(k), step(k)});
      for (int channel = 0; channel < 3; ++channel) {
        for (int k = 1; k < greys; ++k) {
          Point p{0, 0, 0};
          p[static_cast<size_t>(channel)] = step(k);
          expected.push_back(p);
        }
      }
      for (size_t i = 0; i < expected.size(); ++i) {
        for (size_t c = 0; c < 3; ++c) {
          EXPECT_NEAR(pointOf(chart.patches[i].rgb)[c], expected[i][c], 1e-12)
              << bits << " bits, greys " << greys << ", patch " << i + 1;
        }
      }
    }
  }
}

TEST(ChartGenerator, NumbersItsPatchesInOrderWithinTheCube) {
  const Chart chart = made(300, 9, 42);
  ASSERT_EQ(chart.patches.size(), 300u);
  for (size_t i = 0; i < chart.patches.size(); ++i) {
    EXPECT_EQ(chart.patches[i].id, std::to_string(i + 1));
    for (double v : pointOf(chart.patches[i].rgb)) {
      EXPECT_GE(v, 0.0);
      EXPECT_LE(v, 100.0);
    }
  }
}

// What a display path of 8 or 10 bits shows for a value of the chart's
// file (its code, rounded as the README's show script and a browser round)
// is the value the file says, for every patch, ramp and fill alike.
TEST(ChartGenerator, EveryValueInTheFileIsACodeOfTheDisplayPath) {
  for (int bits : {8, 10}) {
    const double full = bits == 8 ? 255.0 : 1023.0;
    const Chart chart = made(500, 17, 8, bits);
    const auto read = readChartText(chartText(chart), "chart.ti1");
    ASSERT_TRUE(read) << read.error;
    std::set<long> codes;
    for (const auto& patch : read->patches) {
      for (double v : pointOf(patch.rgb)) {
        const double code = v / 100.0 * full;
        EXPECT_NEAR(code, std::floor(code + 0.5), 1e-6) << bits << " bits, patch " << patch.id << ": " << v;
        codes.insert(std::lround(code));
      }
    }
    // The fill reaches codes across the whole range, not a coarser grid.
    EXPECT_GT(codes.size(), bits == 8 ? 200u : 600u) << bits;
  }
  // 12.5 % and 50 % are no codes of 8 bits: a ramp of 9 steps rounds them.
  const Chart nine = made(rampPatchCount(9), 9, 1);
  EXPECT_NEAR(nine.patches[2].rgb.r, 32.0 * 100.0 / 255.0, 1e-12);   // 12.5 % is code 31.875
  EXPECT_NEAR(nine.patches[5].rgb.r, 128.0 * 100.0 / 255.0, 1e-12);  // 50 % is code 127.5
}

TEST(ChartGenerator, ASeedAlwaysGivesTheSameChartAndAnotherSeedAnotherFill) {
  const Chart a = made(80, 5, 3);
  const Chart again = made(80, 5, 3);
  const Chart other = made(80, 5, 4);
  size_t differing = 0;
  for (size_t i = 0; i < a.patches.size(); ++i) {
    EXPECT_EQ(pointOf(a.patches[i].rgb), pointOf(again.patches[i].rgb)) << i;
    const bool same = pointOf(a.patches[i].rgb) == pointOf(other.patches[i].rgb);
    if (i < static_cast<size_t>(rampPatchCount(5))) {
      EXPECT_TRUE(same) << "ramp patch " << i + 1;
    }
    if (!same) ++differing;
  }
  // Five greys take 17 patches, so all 63 others must differ position by position; a single
  // coincidence would fail.
  EXPECT_EQ(differing, a.patches.size() - rampPatchCount(5));
}

TEST(ChartGenerator, FillLeavesSmallerHolesThanAsManyRandomPatches) {
  const Chart chart = made(120, 5, 11);
  std::vector<Point> ours;
  for (const auto& patch : chart.patches) ours.push_back(pointOf(patch.rgb));
  // The same ramps, then uniform random fill from a generator of the test's.
  std::vector<Point> random(ours.begin(), ours.begin() + rampPatchCount(5));
  std::mt19937_64 engine(11);
  // The standard fixes the engine's numbers but not how this distribution uses them, so the random
  // set may vary between standard libraries. The factors 0.8 and 2 below leave a margin for that.
  std::uniform_real_distribution<double> percent(0.0, 100.0);
  while (random.size() < ours.size()) random.push_back({percent(engine), percent(engine), percent(engine)});

  double closestOurs = INFINITY, closestRandom = INFINITY;
  // Each patch is compared with the earlier ones only, which covers each pair once. Starting at 1
  // avoids the empty set.
  for (size_t i = 1; i < ours.size(); ++i) {
    closestOurs = std::fmin(closestOurs, nearest(ours[i], std::vector<Point>(ours.begin(), ours.begin() + i)));
    closestRandom =
        std::fmin(closestRandom, nearest(random[i], std::vector<Point>(random.begin(), random.begin() + i)));
  }
  EXPECT_LT(widestHole(ours), 0.8 * widestHole(random));
  EXPECT_GT(closestOurs, 2.0 * closestRandom);
}

// The file keeps ten significant digits: each value within a billionth of
// a percent, and so each code, exactly.
TEST(ChartGenerator, ReadsBackFromItsFileToTheSameCodes) {
  const Chart chart = made(40, 4, 9);
  const auto read = readChartText(chartText(chart), "chart.ti1");
  ASSERT_TRUE(read) << read.error;
  ASSERT_EQ(read->patches.size(), chart.patches.size());
  for (size_t i = 0; i < chart.patches.size(); ++i) {
    EXPECT_EQ(read->patches[i].id, chart.patches[i].id);
    for (size_t c = 0; c < 3; ++c) {
      const double written = pointOf(chart.patches[i].rgb)[c];
      const double back = pointOf(read->patches[i].rgb)[c];
      EXPECT_NEAR(back, written, 1e-8) << i;
      EXPECT_EQ(std::lround(back * 2.55), std::lround(written * 2.55)) << i;
    }
  }
}

TEST(ChartGenerator, RefusesRecipesItCannotMake) {
  const struct {
    ChartRecipe recipe;
    const char* said;
  } cases[] = {
      {{64, 1, 1}, "2 to 256 steps, not 1"},
      {{2000, 257, 1}, "2 to 256 steps, not 257"},
      {{32, 9, 1}, "ramps of 9 steps has 33 to 5000 patches, not 32"},
      {{5001, 9, 1}, "not 5001"},
      {{64, 9, 1, 12}, "8 or 10 bits, not 12"},
  };
  for (const auto& c : cases) {
    const auto chart = makeChart(c.recipe);
    EXPECT_FALSE(chart) << c.said;
    EXPECT_NE(chart.error.find(c.said), std::string::npos) << chart.error;
  }
  EXPECT_TRUE(makeChart({33, 9, 1}));
}

}  // namespace
}  // namespace zel::display
