// Measurement noise as a data sheet states it, from a seed, identically on
// every platform.
#include "emulator/model/count_noise.h"

#include <cmath>

#include "emulator/model/sensor.h"

namespace zel::emulator {

namespace {

uint64_t rotateLeft(uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

// The white --noise is stated for: D65, CIE 15.
constexpr std::array<double, 3> kNoiseWhite = {0.95047, 1.0, 1.08883};

constexpr int kIrwinHallTerms = 12;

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
  const uint64_t shifted = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= shifted;
  state_[3] = rotateLeft(state_[3], 45);
  return result;
}

double CountNoise::nextUniform() { return static_cast<double>(nextBits() >> 11) * 0x1.0p-53; }

double CountNoise::nextStandardNormal() {
  double sum = 0.0;
  for (int i = 0; i < kIrwinHallTerms; ++i) {
    sum += nextUniform();
  }
  return sum - kIrwinHallTerms / 2.0;
}

double CountNoise::channelSigma(double sigma, const std::array<float, 9>& matrix) {
  Matrix3 m{};
  for (size_t k = 0; k < m.size(); ++k) {
    m[k] = matrix[k];
  }
  Matrix3 inverse{};
  if (!invert(m, inverse)) {
    return sigma;
  }
  // The white's channel signals, and what each contributes to its Y: with
  // independent channels of relative spread s, Y's variance is s^2 times
  // the sum of the squared contributions.
  double y = 0.0;
  double squares = 0.0;
  for (size_t c = 0; c < 3; ++c) {
    const double signal =
        inverse[3 * c] * kNoiseWhite[0] + inverse[3 * c + 1] * kNoiseWhite[1] + inverse[3 * c + 2] * kNoiseWhite[2];
    const double contribution = m[3 + c] * signal;
    y += contribution;
    squares += contribution * contribution;
  }
  if (!(y > 0.0) || !(squares > 0.0)) {
    return sigma;
  }
  return sigma * y / std::sqrt(squares);
}

void CountNoise::apply(std::array<uint16_t, 4>& counts, const std::array<uint8_t, 3>& offsets,
                       const std::array<float, 9>& matrix) {
  if (!active()) {
    return;
  }
  const double channel = channelSigma(sigma_, matrix);
  for (size_t c = 0; c < offsets.size(); ++c) {
    const double signal = static_cast<double>(counts[c]) - offsets[c];
    const double shot = channel * nextStandardNormal();
    const double read = kReadNoiseCounts * nextStandardNormal();
    double noisy = std::nearbyint(offsets[c] + signal * (1.0 + shot) + read);
    noisy = noisy < 0.0 ? 0.0 : (noisy > 65535.0 ? 65535.0 : noisy);
    counts[c] = static_cast<uint16_t>(noisy);
  }
}

}  // namespace zel::emulator
