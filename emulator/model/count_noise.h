// Measurement noise as a data sheet states it: the relative standard
// deviation of Y for a steady white, from a seed, identically on every
// platform.
//
// The sensor model: each colour channel's signal (its counts above the
// dark offset) varies by the same relative amount, independently of the
// other channels, sized so that Y of a D65 white, through the calibration
// matrix, varies by the asked-for percentage; the chromaticity spread is
// what those independent channels give (zel-emulate --help states it). On
// top, every channel has a read noise of kReadNoiseCounts at any light
// level, so that a near-black series still varies.
//
// The generator is our own, so that no standard library's choice changes
// the readings: splitmix64 expands the seed into the state of xoshiro256**,
// whose 53 high bits make a uniform number in [0, 1); the sum of twelve of
// them, less 6, is a standard normal number (Irwin-Hall: mean 0, variance
// 1, within +-6). Only additions, multiplications, divisions and square
// roots, all rounded exactly by IEEE 754, touch the numbers: no C library
// function whose last bit may differ between platforms.
#pragma once

#include <array>
#include <cstdint>

namespace zel::emulator {

// One step of splitmix64: advances state, gives the next output.
uint64_t splitmix64(uint64_t& state);

class CountNoise {
 public:
  // percent: the relative standard deviation of Y for a steady white.
  CountNoise(double percent, uint64_t seed);

  bool active() const { return sigma_ > 0.0; }

  // Varies channels 0 to 2 of a measurement's counts, for the calibration
  // `matrix` (row-major, rows X, Y, Z) they will be read with: the signal
  // above the channel's dark offset is multiplied by 1 + s * N(0, 1), with
  // s from channelSigma, a read noise of kReadNoiseCounts * N(0, 1) is
  // added, and the count rounded. Channel 3 and every count of an inactive
  // noise stay as they are. A count that the noise would push past 0 or
  // 65535 stops there, as the instrument's counter does (zel-emulate leaves
  // room for five standard deviations before it accepts a colour).
  void apply(std::array<uint16_t, 4>& counts, const std::array<uint8_t, 3>& offsets,
             const std::array<float, 9>& matrix);

  // The channels' relative standard deviation that gives Y of a D65 white
  // the relative standard deviation `sigma` through `matrix`; `sigma`
  // itself for a matrix without an inverse.
  static double channelSigma(double sigma, const std::array<float, 9>& matrix);

  // Puts the generator in a given state (the published test vectors start
  // from one).
  void setState(const std::array<uint64_t, 4>& state) { state_ = state; }
  uint64_t nextBits();   // xoshiro256**
  double nextUniform();  // [0, 1)
  double nextStandardNormal();

 private:
  double sigma_;
  std::array<uint64_t, 4> state_{};
};

// The read noise of every channel, in counts (one standard deviation),
// whenever the noise is on.
constexpr double kReadNoiseCounts = 0.5;

}  // namespace zel::emulator
