// How near a profile made from a chart comes to the display it was made
// from, on colours the chart does not hold: the display's own colours,
// computed here, against the profile's through LittleCMS, CIEDE2000 each
// relative to its own white.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "tools/display/chart/chart_generator.h"
#include "tools/display/profile/display_profile.h"
#include "tools/display/profile/profile_colours.h"
#include "tools/display/tests/emulated_display.h"

namespace zel::display {
namespace {

using testing::EmulatedDisplay;

Chart defaultChart(int patches = 64) {
  ChartRecipe recipe;
  recipe.patches = patches;
  const auto chart = makeChart(recipe);
  EXPECT_TRUE(chart) << chart.error;
  return *chart.value;
}

// The display read by an instrument whose every component varies by
// `noisePercent` (one standard deviation), from a seed of the test's.
Measurement measured(const EmulatedDisplay& display, const Chart& chart, double noisePercent, uint64_t seed) {
  std::mt19937_64 engine(seed);
  std::normal_distribution<double> noise(0.0, noisePercent / 100.0);
  Measurement measurement = testing::measure(display, chart.patches);
  if (noisePercent > 0) {
    for (auto& patch : measurement.patches) {
      patch.xyz.X *= 1.0 + noise(engine);
      patch.xyz.Y *= 1.0 + noise(engine);
      patch.xyz.Z *= 1.0 + noise(engine);
    }
  }
  return measurement;
}

struct Worst {
  double deltaE = 0.0;
  Rgb rgb{0, 0, 0};
  double average = 0.0;
};

// Over the colours of a grid (steps of `step` percent up to `top`) that the
// chart does not hold.
Worst offTheChart(const EmulatedDisplay& display, const Chart& chart, const DisplayProfile& profile, double top,
                  double step) {
  const auto colours = ProfileColours::fromBytes(profile.icc);
  EXPECT_TRUE(colours) << colours.error;
  std::set<std::tuple<double, double, double>> held;
  for (const auto& p : chart.patches) held.insert({p.rgb.r, p.rgb.g, p.rgb.b});
  Worst worst;
  int count = 0;
  for (double r = 0; r <= top + 1e-9; r += step) {
    for (double g = 0; g <= top + 1e-9; g += step) {
      for (double b = 0; b <= top + 1e-9; b += step) {
        const Rgb rgb{r, g, b};
        if (held.count({r, g, b}) != 0) continue;
        const double e = colorimetry::deltaE2000(*colorimetry::labOf(display.show(rgb), display.whiteXyz()),
                                                 *colorimetry::labOf((*colours)->expected(rgb), (*colours)->white()));
        worst.average += e;
        ++count;
        if (e > worst.deltaE) worst = {e, rgb, worst.average};
      }
    }
  }
  worst.average /= count;
  return worst;
}

void say(const char* what, const Worst& w) {
  std::printf("%s: Delta E 2000 average %.3f, maximum %.3f at RGB %.1f %.1f %.1f\n", what, w.average, w.deltaE, w.rgb.r,
              w.rgb.g, w.rgb.b);
}

EmulatedDisplay gamma24At250() {
  EmulatedDisplay display = testing::srgbDisplay(250.0);
  for (auto& curve : display.curve) curve = [](double v) { return std::pow(v, 2.4); };
  return display;
}

TEST(ProfileAccuracy, TheDefaultChartsProfileFollowsAGamma24DisplayInTheShadows) {
  const EmulatedDisplay display = gamma24At250();
  const Chart chart = defaultChart();
  const auto profile = makeDisplayProfile(measured(display, chart, 0, 1), {"gamma 2.4", "none"});
  ASSERT_TRUE(profile) << profile.error;
  const Worst shadows = offTheChart(display, chart, *profile, 12.0, 0.4);
  say("gamma 2.4, shadows", shadows);
  EXPECT_LE(shadows.deltaE, 1.0);
}

TEST(ProfileAccuracy, TheDefaultChartsProfileFollowsPerChannelCurvesInTheShadows) {
  const EmulatedDisplay display = testing::wideDisplay();
  const Chart chart = defaultChart();
  const auto profile = makeDisplayProfile(measured(display, chart, 0, 1), {"wide", "none"});
  ASSERT_TRUE(profile) << profile.error;
  const Worst shadows = offTheChart(display, chart, *profile, 12.0, 0.4);
  say("per-channel curves, shadows", shadows);
  EXPECT_LE(shadows.deltaE, 1.0);
  const auto colours = ProfileColours::fromBytes(profile->icc);
  const double grey = (*colours)->expected({2, 2, 2}).Y / (*colours)->white().Y;
  const double truth = display.show({2, 2, 2}).Y / display.whiteXyz().Y;
  std::printf("2 %% grey: luminance %.5f against %.5f (%+.1f %%)\n", grey, truth, 100 * (grey / truth - 1));
  EXPECT_NEAR(grey / truth, 1.0, 0.05);
}

// Readings that vary by 0.5 % (each of X, Y and Z, one standard
// deviation): a profile fitted to every patch averages the noise out where
// patches crowd; near white, where the chart has few, single readings
// still show. The bounds are what a fit to the primaries' and the ramps'
// readings alone could not meet (0.30 on average over these seeds, 1.89 at
// most), nor a correction of the curves with seventeen knots, whose knot
// near white rested on a few readings (0.19, and 1.80 at 87.5 % grey).
TEST(ProfileAccuracy, NoisyReadingsOfA250PatchChartAverageOutOverEveryPatch) {
  const EmulatedDisplay display = testing::wideDisplay();
  const Chart chart = defaultChart(250);
  double worst = 0.0;
  double average = 0.0;
  constexpr int kSeeds = 4;
  for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
    const auto profile = makeDisplayProfile(measured(display, chart, 0.5, seed), {"noisy", "none"});
    ASSERT_TRUE(profile) << profile.error;
    const Worst all = offTheChart(display, chart, *profile, 100.0, 12.5);
    say("noise 0.5 %, 250 patches", all);
    worst = std::max(worst, all.deltaE);
    average += all.average / kSeeds;
  }
  EXPECT_LE(average, 0.18);
  EXPECT_LE(worst, 1.15);
}

}  // namespace
}  // namespace zel::display
