// Measurement noise: each measurement's signal counts vary with a given
// relative standard deviation, from a seed, identically on every platform.
//
// The generator is our own, so that no standard library's choice changes
// the readings: splitmix64 expands the seed into the state of xoshiro256**,
// whose 53 high bits make a uniform number in [0, 1); Box-Muller turns two
// of them into two independent standard normal numbers.
#pragma once

#include <array>
#include <cstdint>

namespace zel::emulator {

// One step of splitmix64: advances state, gives the next output.
uint64_t splitmix64(uint64_t& state);

class CountNoise {
 public:
  // percent: the relative standard deviation, in percent of the signal.
  CountNoise(double percent, uint64_t seed);

  bool active() const { return sigma_ > 0.0; }

  // Varies channels 0 to 2 of a measurement's counts: the signal above the
  // channel's dark offset is multiplied by 1 + sigma * N(0, 1) and rounded.
  // Channel 3 and every count of an inactive noise stay as they are. A
  // count that the noise would push past 0 or 65535 stops there, as the
  // instrument's counter does (zel-emulate leaves room for five standard
  // deviations before it accepts a colour).
  void apply(std::array<uint16_t, 4>& counts, const std::array<uint8_t, 3>& offsets);

  // Puts the generator in a given state (the published test vectors start
  // from one).
  void setState(const std::array<uint64_t, 4>& state) { state_ = state; }
  uint64_t nextBits();   // xoshiro256**
  double nextUniform();  // [0, 1)
  double nextStandardNormal();

 private:
  double sigma_;
  std::array<uint64_t, 4> state_{};
  double spare_ = 0.0;
  bool haveSpare_ = false;
};

}  // namespace zel::emulator
