// A display chart made from a seed: white, black, a grey ramp, a ramp of
// each primary, and fill patches spread over the RGB cube.
#pragma once

#include <cstdint>

#include "tools/common/outcome.h"
#include "tools/display/common/patches.h"

namespace zel::display {

struct ChartRecipe {
  int patches = 64;  // in all
  int greys = 9;     // steps of each ramp, black and full included
  uint64_t seed = 1;
};

constexpr int kMinRampSteps = 2;
constexpr int kMaxRampSteps = 256;
constexpr int kMaxChartPatches = 5000;
// The fill patches' values lie on a grid of this many steps per channel
// (tenths of a percent), as do the ramps' (rounded to it).
constexpr int kChartGridSteps = 1000;

// The patches a recipe's ramps take: white, black, the greys between and
// each primary's steps above black.
int rampPatchCount(int greys);

// The chart, SAMPLE_IDs 1 to N in this order: white, black, the greys
// from dark to light, the red, green and blue ramps from dark to full,
// then the fill. Refused when `greys` lies outside kMinRampSteps to
// kMaxRampSteps, or `patches` below rampPatchCount(greys) or above
// kMaxChartPatches.
tools::Outcome<Chart> makeChart(const ChartRecipe& recipe);

}  // namespace zel::display
