// The chart's ramps, and its fill by best-candidate sampling (Mitchell,
// "Spectrally optimal sampling for distribution ray tracing", 1991): each
// fill patch is, of a few random candidates, the one farthest from every
// patch chosen so far. Distances are taken in device RGB, whose
// gamma-encoded steps are close to even in lightness, as whole codes:
// integer arithmetic, so that a seed gives the same chart everywhere.
#include "tools/display/chart/chart_generator.h"

#include <array>
#include <string>
#include <vector>

#include "tools/display/chart/split_mix.h"

namespace zel::display {

using tools::failure;
using tools::Outcome;
using tools::success;

namespace {

// Enough candidates that the fill covers the cube evenly, few enough that
// the largest chart is made in about a second.
constexpr int kCandidatesPerPatch = 24;

using GridPoint = std::array<int64_t, 3>;

// Step k of a ramp of `steps` from 0 to the full code, rounded to a code
// (halves up).
int64_t rampValue(int k, int steps, int64_t full) {
  const int64_t span = steps - 1;
  return (2 * k * full + span) / (2 * span);
}

std::vector<GridPoint> rampPoints(int greys, int64_t full) {
  std::vector<GridPoint> points{{full, full, full}, {0, 0, 0}};
  for (int k = 1; k < greys - 1; ++k) {
    const int64_t v = rampValue(k, greys, full);
    points.push_back({v, v, v});
  }
  for (int channel = 0; channel < 3; ++channel) {
    for (int k = 1; k < greys; ++k) {
      GridPoint point{0, 0, 0};
      point[static_cast<size_t>(channel)] = rampValue(k, greys, full);
      points.push_back(point);
    }
  }
  return points;
}

int64_t squaredDistance(const GridPoint& a, const GridPoint& b) {
  int64_t sum = 0;
  for (size_t i = 0; i < 3; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return sum;
}

int64_t distanceToNearest(const GridPoint& candidate, const std::vector<GridPoint>& chosen) {
  int64_t nearest = INT64_MAX;
  for (const GridPoint& point : chosen) {
    const int64_t d = squaredDistance(candidate, point);
    if (d < nearest) nearest = d;
  }
  return nearest;
}

GridPoint randomPoint(SplitMix64& random, int64_t full) {
  GridPoint point{};
  for (int64_t& v : point) v = static_cast<int64_t>(random.below(static_cast<uint64_t>(full) + 1));
  return point;
}

// The first of the candidates farthest from the chosen points.
GridPoint bestCandidate(SplitMix64& random, const std::vector<GridPoint>& chosen, int64_t full) {
  GridPoint best{};
  int64_t bestDistance = -1;
  for (int i = 0; i < kCandidatesPerPatch; ++i) {
    const GridPoint candidate = randomPoint(random, full);
    const int64_t d = distanceToNearest(candidate, chosen);
    if (d > bestDistance) {
      best = candidate;
      bestDistance = d;
    }
  }
  return best;
}

Rgb percentOf(const GridPoint& point, int64_t full) {
  const auto percent = [full](int64_t code) { return static_cast<double>(code) * 100.0 / static_cast<double>(full); };
  return {percent(point[0]), percent(point[1]), percent(point[2])};
}

}  // namespace

int rampPatchCount(int greys) { return greys + 3 * (greys - 1); }

Outcome<Chart> makeChart(const ChartRecipe& recipe) {
  if (recipe.greys < kMinRampSteps || recipe.greys > kMaxRampSteps) {
    return failure<Chart>("a ramp has " + std::to_string(kMinRampSteps) + " to " + std::to_string(kMaxRampSteps) +
                          " steps, not " + std::to_string(recipe.greys));
  }
  const int ramps = rampPatchCount(recipe.greys);
  if (recipe.patches < ramps || recipe.patches > kMaxChartPatches) {
    return failure<Chart>("a chart with ramps of " + std::to_string(recipe.greys) + " steps has " +
                          std::to_string(ramps) + " to " + std::to_string(kMaxChartPatches) + " patches, not " +
                          std::to_string(recipe.patches));
  }
  if (recipe.bits != kChartBitsChoices[0] && recipe.bits != kChartBitsChoices[1]) {
    return failure<Chart>("a display path has 8 or 10 bits, not " + std::to_string(recipe.bits));
  }
  const int64_t full = codeSteps(recipe.bits);
  std::vector<GridPoint> points = rampPoints(recipe.greys, full);
  SplitMix64 random(recipe.seed);
  while (points.size() < static_cast<size_t>(recipe.patches)) points.push_back(bestCandidate(random, points, full));

  Chart chart;
  for (size_t i = 0; i < points.size(); ++i) {
    chart.patches.push_back({std::to_string(i + 1), percentOf(points[i], full)});
  }
  return success(std::move(chart));
}

}  // namespace zel::display
