/*
 * Turns a target colour into the raw counts that would measure as that colour, by inverting the
 * chosen calibration's matrix and adding the offsets of the setup it names. Without a target, a
 * valid index or an invertible matrix, the configured counts come back unchanged.
 */
#include "emulator/colour.h"

#include <cmath>

namespace zel::emulator {

std::array<uint16_t, 4> countsFor(const InstrumentConfig& config, uint8_t calibrationIndex) {
  std::array<uint16_t, 4> counts = config.counts;
  if (!config.targetXyz || calibrationIndex >= config.calibrations.size()) {
    return counts;
  }
  const CalibrationData& cal = config.calibrations[calibrationIndex];
  // Stays at zero when no setup matches, so the solved counts are then used without an offset.
  std::array<uint8_t, 3> offsets{};
  const auto found = config.setups.find(cal.setupArgument);
  if (found != config.setups.end()) {
    offsets = found->second.countOffsets;
  }
  // Solve matrix × corrected = target by Cramer's rule.
  const auto& m = cal.matrix;
  auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h, double i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  };
  const double det = det3(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
  if (det == 0.0 || !std::isfinite(det)) {
    return counts;
  }
  const auto& t = *config.targetXyz;
  const double solution[3] = {
      det3(t[0], m[1], m[2], t[1], m[4], m[5], t[2], m[7], m[8]) / det,
      det3(m[0], t[0], m[2], m[3], t[1], m[5], m[6], t[2], m[8]) / det,
      det3(m[0], m[1], t[0], m[3], m[4], t[1], m[6], m[7], t[2]) / det,
  };
  for (int c = 0; c < 3; ++c) {
    // Rounding comes before the offset: a solution of 99.6 with offset 5 gives 100 + 5 = 105. Only
    // the first three counts are replaced; the fourth keeps its configured value.
    double count = std::nearbyint(solution[c]) + offsets[static_cast<size_t>(c)];
    // Written as a negation so that NaN, which fails every comparison, also becomes 0; converting
    // NaN or an out-of-range double to uint16_t is undefined.
    if (!(count >= 0.0)) {
      count = 0.0;
    }
    if (count > 65535.0) {
      count = 65535.0;
    }
    counts[static_cast<size_t>(c)] = static_cast<uint16_t>(count);
  }
  return counts;
}

}  // namespace zel::emulator
