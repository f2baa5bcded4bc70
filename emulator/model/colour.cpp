// Colour: the raw counts the instrument reports for the colour it is shown.
#include "emulator/model/colour.h"

#include <cmath>

#include "emulator/model/sensor.h"

namespace zel::emulator {

namespace {

bool matrixOf(const InstrumentConfig& config, uint8_t calibrationIndex, Matrix3& matrix) {
  if (calibrationIndex >= config.calibrations.size()) {
    return false;
  }
  const auto& stored = config.calibrations[calibrationIndex].matrix;
  for (size_t k = 0; k < matrix.size(); ++k) {
    matrix[k] = static_cast<double>(stored[k]);
    if (!std::isfinite(matrix[k])) {
      return false;
    }
  }
  return true;
}

// How far the reading of a signal lies from the target: the sum of the
// squared differences of X, Y and Z.
double readingError(const Matrix3& m, const std::array<double, 3>& signal, const std::array<double, 3>& target) {
  double error = 0.0;
  for (size_t row = 0; row < 3; ++row) {
    const double value = m[3 * row] * signal[0] + m[3 * row + 1] * signal[1] + m[3 * row + 2] * signal[2];
    error += (value - target[row]) * (value - target[row]);
  }
  return error;
}

}  // namespace

std::array<uint8_t, 3> offsetsFor(const InstrumentConfig& config, uint8_t calibrationIndex) {
  if (calibrationIndex >= config.calibrations.size()) {
    return {};
  }
  const auto found = config.setups.find(config.calibrations[calibrationIndex].setupArgument);
  return found != config.setups.end() ? found->second.countOffsets : std::array<uint8_t, 3>{};
}

std::optional<std::array<double, 3>> signalFor(const InstrumentConfig& config, uint8_t calibrationIndex,
                                               const std::array<double, 3>& xyz) {
  Matrix3 matrix{};
  Matrix3 inverse{};
  if (!matrixOf(config, calibrationIndex, matrix) || !invert(matrix, inverse)) {
    return std::nullopt;
  }
  std::array<double, 3> signal{};
  for (size_t c = 0; c < 3; ++c) {
    signal[c] = inverse[3 * c] * xyz[0] + inverse[3 * c + 1] * xyz[1] + inverse[3 * c + 2] * xyz[2];
  }
  return signal;
}

std::optional<std::array<double, 3>> wholeCountsFor(const InstrumentConfig& config, uint8_t calibrationIndex,
                                                    const std::array<double, 3>& xyz) {
  const auto exact = signalFor(config, calibrationIndex, xyz);
  Matrix3 matrix{};
  if (!exact || !matrixOf(config, calibrationIndex, matrix)) {
    return std::nullopt;
  }
  // Rounding each channel on its own can add the errors of all three in
  // one component; of the whole counts around the exact signal, take the
  // one whose reading is closest.
  std::array<double, 3> best{};
  double bestError = INFINITY;
  for (int step = 0; step < 27; ++step) {
    const int steps[3] = {step % 3 - 1, (step / 3) % 3 - 1, step / 9 - 1};
    std::array<double, 3> candidate{};
    for (size_t c = 0; c < 3; ++c) {
      candidate[c] = std::nearbyint((*exact)[c]) + steps[c];
    }
    const double error = readingError(matrix, candidate, xyz);
    if (error < bestError) {
      bestError = error;
      best = candidate;
    }
  }
  const std::array<uint8_t, 3> offsets = offsetsFor(config, calibrationIndex);
  for (size_t c = 0; c < 3; ++c) {
    best[c] += offsets[c];
  }
  return best;
}

std::array<uint16_t, 4> countsFor(const InstrumentConfig& config, uint8_t calibrationIndex) {
  std::array<uint16_t, 4> counts = config.counts;
  if (!config.targetXyz) {
    return counts;
  }
  const auto whole = wholeCountsFor(config, calibrationIndex, *config.targetXyz);
  if (!whole) {
    return counts;
  }
  for (size_t c = 0; c < 3; ++c) {
    double count = (*whole)[c];
    if (!(count >= 0.0)) {
      count = 0.0;
    }
    if (count > 65535.0) {
      count = 65535.0;
    }
    counts[c] = static_cast<uint16_t>(count);
  }
  return counts;
}

}  // namespace zel::emulator
