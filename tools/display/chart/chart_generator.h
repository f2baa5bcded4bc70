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
  int bits = 8;  // of the display path: every value is one of its codes
};

constexpr int kMinRampSteps = 2;
constexpr int kMaxRampSteps = 256;
constexpr int kMaxChartPatches = 5000;
// Every value is a code of the display path's bits (code · 100 / (2^bits -
// 1) percent), so that what a path of that many bits shows is what the
// chart says: the ramps rounded to the nearest code, the fill drawn from
// the codes. 8 bits is what most desktops and browsers show; 10 bits a
// deep-colour path.
constexpr int kChartBitsChoices[] = {8, 10};

// The number of steps above 0 of a path of `bits`: 255 for 8.
constexpr int64_t codeSteps(int bits) { return (int64_t{1} << bits) - 1; }

// The patches a recipe's ramps take: white, black, the greys between and
// each primary's steps above black.
int rampPatchCount(int greys);

// The chart, SAMPLE_IDs 1 to N in this order: white, black, the greys
// from dark to light, the red, green and blue ramps from dark to full,
// then the fill. Refused when `greys` lies outside kMinRampSteps to
// kMaxRampSteps, `patches` below rampPatchCount(greys) or above
// kMaxChartPatches, or bits other than 8 and 10.
tools::Outcome<Chart> makeChart(const ChartRecipe& recipe);

}  // namespace zel::display
