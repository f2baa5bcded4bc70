// Measurement noise: reproducible from its seed on every platform, exact
// when off, and of the asked-for spread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "emulator/count_noise.h"
#include "emulator/instrument_model.h"
#include "emulator/wire.h"

namespace {

using zel::emulator::CountNoise;
namespace wire = zel::emulator::wire;

// Both generators are pure integer arithmetic, so the comparison is exact. The third xoshiro value
// can be traced by hand: the state's second word is then 262149, times 5 is 1310745, rotated left
// by 7 is 167775360, times 9 is 1509978240.
TEST(NoiseGenerator, GivesThePublishedOutputsOfItsAlgorithms) {
  // splitmix64 from 0 and xoshiro256** from {1, 2, 3, 4}: the first
  // outputs of their reference implementations. A port to another
  // platform, compiler or standard library must give these.
  uint64_t state = 0;
  EXPECT_EQ(zel::emulator::splitmix64(state), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(zel::emulator::splitmix64(state), 0x6E789E6AA1B965F4ull);
  CountNoise noise(1.0, 0);
  // Overwrites the state that seed 0 produced, so the outputs below depend on these four words
  // alone.
  noise.setState({1, 2, 3, 4});
  EXPECT_EQ(noise.nextBits(), 11520u);
  EXPECT_EQ(noise.nextBits(), 0u);
  EXPECT_EQ(noise.nextBits(), 1509978240u);
}

TEST(NoiseGenerator, TheSeedGoesThroughSplitmix64IntoTheState) {
  uint64_t expander = 42;
  std::array<uint64_t, 4> state{};
  for (uint64_t& word : state) {
    // Each call also advances expander, so the four words differ, and their order in the state
    // matters.
    word = zel::emulator::splitmix64(expander);
  }
  CountNoise seeded(1.0, 42);
  CountNoise placed(1.0, 0);
  placed.setState(state);
  // The first output depends only on the state's second word; further draws bring the other three
  // into the comparison.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(seeded.nextBits(), placed.nextBits());
  }
  CountNoise other(1.0, 43);
  EXPECT_NE(other.nextBits(), CountNoise(1.0, 42).nextBits());
}

// With 20000 samples the standard error is about 0.007 for the mean and 0.005 for the deviation,
// so 0.05 leaves wide room. The fixed seed makes the outcome repeatable.
TEST(NoiseGenerator, UniformsStayInTheHalfOpenIntervalAndNormalsHaveUnitSpread) {
  CountNoise noise(1.0, 12345);
  double sum = 0.0;
  double squares = 0.0;
  constexpr int kSamples = 20000;
  for (int i = 0; i < kSamples; ++i) {
    const double u = noise.nextUniform();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    const double n = noise.nextStandardNormal();
    ASSERT_TRUE(std::isfinite(n));
    sum += n;
    squares += n * n;
  }
  const double mean = sum / kSamples;
  const double deviation = std::sqrt(squares / kSamples - mean * mean);
  EXPECT_NEAR(mean, 0.0, 0.05);
  EXPECT_NEAR(deviation, 1.0, 0.05);
}

// One model serves all the readings, so its noise moves on from one to the next, while each call
// starts again from the seed. A reading is four big-endian 16-bit counts, at reply bytes 0, 2, 4
// and 6.
std::vector<std::array<uint16_t, 4>> measurements(double percent, uint64_t seed, int count) {
  zel::emulator::InstrumentConfig config = zel::emulator::defaultConfig();
  config.noisePercent = percent;
  config.noiseSeed = seed;
  zel::emulator::InstrumentModel model(config);
  const uint8_t payload[7] = {};
  std::vector<std::array<uint16_t, 4>> all;
  for (int i = 0; i < count; ++i) {
    const auto reply = model.replyData(wire::kOpMeasure, payload, sizeof payload);
    std::array<uint16_t, 4> counts{};
    for (size_t c = 0; c < counts.size(); ++c) {
      counts[c] = wire::getBe16(reply->data() + 2 * c);
    }
    all.push_back(counts);
  }
  return all;
}

TEST(MeasurementNoise, TheSameSeedGivesTheSameCountsAndAnotherSeedOthers) {
  EXPECT_EQ(measurements(1.0, 42, 20), measurements(1.0, 42, 20));
  EXPECT_NE(measurements(1.0, 42, 20), measurements(1.0, 43, 20));
}

TEST(MeasurementNoise, OffMeansExactCountsEveryTime) {
  zel::emulator::InstrumentConfig config = zel::emulator::defaultConfig();
  const auto exact = zel::emulator::countsFor(config, 0);
  for (const auto& counts : measurements(0.0, 42, 10)) {
    EXPECT_EQ(counts, exact);
  }
}

TEST(MeasurementNoise, HasTheAskedForRelativeSpreadAboveTheDarkOffset) {
  const zel::emulator::InstrumentConfig config = zel::emulator::defaultConfig();
  const auto exact = zel::emulator::countsFor(config, 0);
  const auto offsets = zel::emulator::offsetsFor(config, 0);
  const auto all = measurements(2.0, 7, 4000);
  for (size_t c = 0; c < 3; ++c) {
    const double signal = exact[c] - offsets[c];
    double squares = 0.0;
    for (const auto& counts : all) {
      // With an offset of 100 and an exact count of 1100, a reading of 1120 gives 1020 / 1000 - 1
      // = 0.02.
      const double relative = (counts[c] - offsets[c]) / signal - 1.0;
      squares += relative * relative;
    }
    // The root mean square is taken about zero, not about the sample mean, so a systematic shift
    // in the counts would raise it too.
    EXPECT_NEAR(std::sqrt(squares / all.size()), 0.02, 0.002) << "channel " << c;
  }
  // Channel 3 stays out of the loop above, where its missing signal would be the divisor.
  for (const auto& counts : all) {
    EXPECT_EQ(counts[3], exact[3]) << "channel 3 carries no signal";
  }
}

}  // namespace
