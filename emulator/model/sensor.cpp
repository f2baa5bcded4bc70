// The emulated instrument's sensor: three overlapping colour channels, and the
// calibration matrices that turn their counts back into CIE X, Y, Z.
#include "emulator/model/sensor.h"

#include <cmath>

namespace zel::emulator {

// Models the sensor as a linear map: a colour times the weights, then times each channel's gain,
// gives the signal. calibrationMatrix builds the same map as one matrix and uses invert to get the
// way back, so both must apply gains and weights alike. Each row of weights sums to 1, so X = Y =
// Z = 1 gives exactly the gains.
std::array<double, 3> channelSignal(const ChannelGains& gains, const std::array<double, 3>& xyz) {
  std::array<double, 3> signal{};
  for (size_t c = 0; c < 3; ++c) {
    signal[c] = gains[c] * (kSensorWeights[3 * c] * xyz[0] + kSensorWeights[3 * c + 1] * xyz[1] +
                            kSensorWeights[3 * c + 2] * xyz[2]);
  }
  return signal;
}

bool invert(const Matrix3& m, Matrix3& inverse) {
  const double det =
      m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
  if (det == 0.0 || !std::isfinite(det)) {
    return false;
  }
  // The transposed cofactors over the determinant. For the bare sensor weights the determinant is
  // 0.55 and the first entry 0.71 / 0.55, about 1.29.
  inverse = {(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
             (m[5] * m[6] - m[3] * m[8]) / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
             (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
  // A tiny determinant can pass the test above and still overflow a division. The output has been
  // overwritten by then, so callers must not use it after false.
  for (double value : inverse) {
    if (!std::isfinite(value)) {
      return false;
    }
  }
  return true;
}

std::array<float, 9> calibrationMatrix(const ChannelGains& gains) {
  Matrix3 response{};
  for (size_t c = 0; c < 3; ++c) {
    for (size_t k = 0; k < 3; ++k) {
      // A gain scales its channel's whole row, so every gain must be nonzero for the matrix to
      // have an inverse.
      response[3 * c + k] = gains[c] * kSensorWeights[3 * c + k];
    }
  }
  Matrix3 inverse{};
  invert(response, inverse);  // the sensor weights are invertible
  std::array<float, 9> matrix{};
  for (size_t k = 0; k < 9; ++k) {
    matrix[k] = static_cast<float>(inverse[k]);
  }
  return matrix;
}

}  // namespace zel::emulator
