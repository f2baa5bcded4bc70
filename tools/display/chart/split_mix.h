// The charts' own pseudo-random numbers: SplitMix64 (Steele, Lea and Flood,
// "Fast splittable pseudorandom number generators", OOPSLA 2014), so that a
// seed gives the same chart with every compiler and standard library.
#pragma once

#include <cstdint>

namespace zel::display {

class SplitMix64 {
 public:
  explicit SplitMix64(uint64_t seed) : state_(seed) {}

  uint64_t next() {
    uint64_t z = (state_ += kGoldenGamma);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  // A whole number from 0 to bound - 1 (bound above 0), without the bias of
  // a plain remainder: draws in the incomplete last block are drawn again.
  uint64_t below(uint64_t bound) {
    const uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    uint64_t value = next();
    while (value >= limit) value = next();
    return value % bound;
  }

 private:
  static constexpr uint64_t kGoldenGamma = 0x9E3779B97F4A7C15ULL;
  uint64_t state_;
};

}  // namespace zel::display
