// The XYZ arithmetic. Readings must be bit-exact on every compiler and flag
// set, so this file is built with floating-point contraction off (no fused
// multiply-add), and every intermediate is a named float so that each
// product and each sum is rounded to single precision before the next.
#include <cfloat>

#include "instrument/measurement.h"

// Wider intermediates (x87) would round differently; refuse to build there
// rather than hand out readings that differ from every other host.
static_assert(FLT_EVAL_METHOD == 0, "single-precision arithmetic must not be evaluated in a wider type");

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif

namespace zel {

namespace {

double applyRow(const float* row, const int32_t (&corrected)[ZEL_CHANNELS]) {
  const float first = static_cast<float>(corrected[0]) * row[0];
  const float second = static_cast<float>(corrected[1]) * row[1];
  const float firstTwo = first + second;
  const float third = static_cast<float>(corrected[2]) * row[2];
  const float sum = firstTwo + third;
  return static_cast<double>(sum);
}

}  // namespace

XyzTriple computeXyz(const RawCounts& counts, const SetupRecord& setup, const CalibrationRecord& calibration) {
  int32_t corrected[ZEL_CHANNELS];
  for (int32_t c = 0; c < ZEL_CHANNELS; ++c) {
    // No clamping: a count below its offset enters the products negative.
    corrected[c] = static_cast<int32_t>(counts.counts[c]) - static_cast<int32_t>(setup.countOffsets[c]);
  }
  XyzTriple xyz;
  xyz.x = applyRow(calibration.matrix + 0 * ZEL_CHANNELS, corrected);
  xyz.y = applyRow(calibration.matrix + 1 * ZEL_CHANNELS, corrected);
  xyz.z = applyRow(calibration.matrix + 2 * ZEL_CHANNELS, corrected);
  return xyz;
}

}  // namespace zel
