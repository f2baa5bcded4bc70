// The emulated instrument's sensor: three colour channels whose spectral
// sensitivities overlap, as a real colorimeter's filters do, and the
// calibration matrices that turn its counts back into CIE X, Y, Z.
//
// Each channel's sensitivity is a non-negative combination of the CIE 1931
// colour-matching functions, so every physical light (any non-negative
// spectrum) gives every channel a non-negative signal, and the sensor sees
// exactly the colours an observer does. The overlap makes the inverse, the
// calibration matrix, carry negative entries, as real calibrations do.
#pragma once

#include <array>

namespace zel::emulator {

// A 3x3 matrix, row-major.
using Matrix3 = std::array<double, 9>;

// Channel c's sensitivity is kSensorWeights[3c] x-bar + [3c+1] y-bar +
// [3c+2] z-bar: a broad red channel, a green one that overlaps both
// neighbours, and a blue one.
constexpr Matrix3 kSensorWeights = {0.80, 0.20, 0.00,  //
                                    0.10, 0.80, 0.10,  //
                                    0.00, 0.10, 0.90};

// Counts per unit of channel signal (X, Y, Z in cd/m2), one gain per
// channel: the responsivity of the channel at the integration that a
// calibration was made for.
using ChannelGains = std::array<double, 3>;

// The signal counts (before the dark offset) of the three channels for a
// colour X, Y, Z: gains times the sensor weights times the colour.
std::array<double, 3> channelSignal(const ChannelGains& gains, const std::array<double, 3>& xyz);

// The calibration matrix for those gains: the inverse of
// diag(gains) x kSensorWeights, so that matrix x signal = X, Y, Z.
std::array<float, 9> calibrationMatrix(const ChannelGains& gains);

// The inverse of a 3x3 matrix; false when it is singular or not finite.
bool invert(const Matrix3& matrix, Matrix3& inverse);

}  // namespace zel::emulator
