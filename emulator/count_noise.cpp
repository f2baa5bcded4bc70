/*
 * Adds reproducible Gaussian noise to sensor counts. The seed fills the generator's state, and
 * apply() draws normal numbers from it, one per varied channel. Readings depend on the order of
 * draws, so an extra draw anywhere shifts the later ones.
 */
#include "emulator/count_noise.h"

#include <cmath>

namespace zel::emulator {

namespace {

uint64_t rotateLeft(uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

constexpr double kTwoPi = 6.283185307179586476925286766559;

}  // namespace

uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

CountNoise::CountNoise(double percent, uint64_t seed) : sigma_(percent > 0.0 ? percent / 100.0 : 0.0) {
  uint64_t expander = seed;
  for (uint64_t& word : state_) {
    word = splitmix64(expander);
  }
}

uint64_t CountNoise::nextBits() {
  const uint64_t result = rotateLeft(state_[1] * 5, 7) * 9;
  // Taken before state_[1] changes below; the order of these updates is part of the algorithm.
  const uint64_t shifted = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= shifted;
  state_[3] = rotateLeft(state_[3], 45);
  return result;
}

// A double holds 53 significant bits, so the conversion is exact and the result stays below 1.
double CountNoise::nextUniform() { return static_cast<double>(nextBits() >> 11) * 0x1.0p-53; }

double CountNoise::nextStandardNormal() {
  if (haveSpare_) {
    haveSpare_ = false;
    return spare_;
  }
  // 1 - u lies in (0, 1], so the logarithm is finite.
  const double radius = std::sqrt(-2.0 * std::log(1.0 - nextUniform()));
  const double angle = kTwoPi * nextUniform();
  spare_ = radius * std::sin(angle);
  haveSpare_ = true;
  return radius * std::cos(angle);
}

void CountNoise::apply(std::array<uint16_t, 4>& counts, const std::array<uint8_t, 3>& offsets) {
  if (!active()) {
    return;
  }
  for (size_t c = 0; c < offsets.size(); ++c) {
    // With count 1010, offset 10, sigma 0.02 and a draw of 1.5, the signal 1000 becomes 1030 and
    // the count 1040.
    const double signal = static_cast<double>(counts[c]) - offsets[c];
    double noisy = std::nearbyint(offsets[c] + signal * (1.0 + sigma_ * nextStandardNormal()));
    // Clamped before the cast, because converting an out-of-range double to uint16_t is undefined.
    noisy = noisy < 0.0 ? 0.0 : (noisy > 65535.0 ? 65535.0 : noisy);
    counts[c] = static_cast<uint16_t>(noisy);
  }
}

}  // namespace zel::emulator
