// Measurement noise: reproducible from its seed on every platform, exact
// when off, and of the asked-for spread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "emulator/model/colour.h"
#include "emulator/model/count_noise.h"
#include "emulator/model/instrument_model.h"
#include "emulator/model/wire.h"
#include "tests/support/colour.h"

namespace {

using zel::emulator::CountNoise;
namespace wire = zel::emulator::wire;

TEST(NoiseGenerator, GivesThePublishedOutputsOfItsAlgorithms) {
  // splitmix64 from 0 and xoshiro256** from {1, 2, 3, 4}: the first
  // outputs of their reference implementations. A port to another
  // platform, compiler or standard library must give these.
  uint64_t state = 0;
  EXPECT_EQ(zel::emulator::splitmix64(state), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(zel::emulator::splitmix64(state), 0x6E789E6AA1B965F4ull);
  CountNoise noise(1.0, 0);
  noise.setState({1, 2, 3, 4});
  EXPECT_EQ(noise.nextBits(), 11520u);
  EXPECT_EQ(noise.nextBits(), 0u);
  EXPECT_EQ(noise.nextBits(), 1509978240u);
}

TEST(NoiseGenerator, TheSeedGoesThroughSplitmix64IntoTheState) {
  uint64_t expander = 42;
  std::array<uint64_t, 4> state{};
  for (uint64_t& word : state) {
    word = zel::emulator::splitmix64(expander);
  }
  CountNoise seeded(1.0, 42);
  CountNoise placed(1.0, 0);
  placed.setState(state);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(seeded.nextBits(), placed.nextBits());
  }
  CountNoise other(1.0, 43);
  EXPECT_NE(other.nextBits(), CountNoise(1.0, 42).nextBits());
}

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

TEST(MeasurementNoise, ChannelsShareOneRelativeSpreadAboveTheDarkOffset) {
  // The three channels vary alike, by the spread that gives a white's Y
  // the asked-for 2 % through the calibration; with overlapping channels
  // that is less than 2 % each.
  const zel::emulator::InstrumentConfig config = zel::emulator::defaultConfig();
  const auto exact = zel::emulator::countsFor(config, 0);
  const auto offsets = zel::emulator::offsetsFor(config, 0);
  const double channel = CountNoise::channelSigma(0.02, config.calibrations[0].matrix);
  EXPECT_LT(channel, 0.02);
  EXPECT_GT(channel, 0.002);
  const auto all = measurements(2.0, 7, 4000);
  for (size_t c = 0; c < 3; ++c) {
    const double signal = exact[c] - offsets[c];
    double squares = 0.0;
    for (const auto& counts : all) {
      const double relative = (counts[c] - offsets[c]) / signal - 1.0;
      squares += relative * relative;
    }
    EXPECT_NEAR(std::sqrt(squares / all.size()), channel, channel / 10.0) << "channel " << c;
  }
  for (const auto& counts : all) {
    EXPECT_EQ(counts[3], exact[3]) << "channel 3 carries no signal";
  }
}

// ---- Noise as a user sees it ------------------------------------------

// X, Y, Z as the host computes them from counts (float arithmetic,
// thousandths truncated toward zero).
std::array<double, 3> hostXyz(const zel::emulator::InstrumentConfig& config, uint8_t index,
                              const std::array<uint16_t, 4>& counts) {
  const auto offsets = zel::emulator::offsetsFor(config, index);
  const auto& m = config.calibrations[index].matrix;
  std::array<double, 3> xyz{};
  for (size_t row = 0; row < 3; ++row) {
    float sum = 0.0f;
    for (size_t c = 0; c < 3; ++c) {
      sum = sum + static_cast<float>(static_cast<int32_t>(counts[c]) - offsets[c]) * m[3 * row + c];
    }
    xyz[row] = std::trunc(static_cast<double>(sum) * 1000.0) / 1000.0;
  }
  return xyz;
}

struct Spread {
  double y;         // standard deviation of Y, cd/m2
  double relative;  // the same over the mean Y
  double uvPrime;   // rms distance of u', v' from their mean
};

// A seeded series of readings of a steady colour through one calibration.
Spread seriesSpread(double percent, uint64_t seed, uint8_t index, const std::array<double, 3>& xyz, int count) {
  zel::emulator::InstrumentConfig config = zel::emulator::defaultConfig();
  config.noisePercent = percent;
  config.noiseSeed = seed;
  config.targetXyz = xyz;
  zel::emulator::InstrumentModel model(config);
  uint8_t payload[7] = {};
  payload[0] = index;
  model.replyData(wire::kOpCalibration, payload, sizeof payload);
  payload[0] = 0;
  double sumY = 0.0, sumY2 = 0.0, sumU = 0.0, sumU2 = 0.0, sumV = 0.0, sumV2 = 0.0;
  for (int i = 0; i < count; ++i) {
    const auto reply = model.replyData(wire::kOpMeasure, payload, sizeof payload);
    std::array<uint16_t, 4> counts{};
    for (size_t c = 0; c < counts.size(); ++c) {
      counts[c] = wire::getBe16(reply->data() + 2 * c);
    }
    const auto r = hostXyz(config, index, counts);
    const bool lit = r[0] + 15.0 * r[1] + 3.0 * r[2] > 0.0;  // no u'v' of black
    const auto uv = zel::testing::uvPrime(r);
    const double u = lit ? uv[0] : 0.0;
    const double v = lit ? uv[1] : 0.0;
    sumY += r[1];
    sumY2 += r[1] * r[1];
    sumU += u;
    sumU2 += u * u;
    sumV += v;
    sumV2 += v * v;
  }
  auto variance = [count](double sum, double squares) {
    const double mean = sum / count;
    return std::fmax(0.0, squares / count - mean * mean);
  };
  const double y = std::sqrt(variance(sumY, sumY2));
  return {y, y / (sumY / count), std::sqrt(variance(sumU, sumU2) + variance(sumV, sumV2))};
}

std::array<double, 3> d65(double luminance) { return {0.95047 * luminance, luminance, 1.08883 * luminance}; }

TEST(MeasurementNoise, PercentIsTheRelativeSpreadOfYForASteadyWhite) {
  // --noise P: Y of a steady white varies by P % (one standard deviation),
  // through every calibration, within a tenth of P over a few hundred
  // readings.
  for (const double percent : {0.5, 1.0, 3.0}) {
    for (uint8_t index = 0; index < 4; ++index) {
      const Spread spread = seriesSpread(percent, 11 + index, index, d65(100.0), 400);
      EXPECT_NEAR(spread.relative * 100.0, percent, percent / 10.0) << percent << " %, calibration " << int(index);
    }
  }
}

TEST(MeasurementNoise, ChromaticitySpreadIsTheOneHelpStates) {
  // zel-emulate --help: at --noise 1 a white's u'v' varies by about 0.003
  // (rms distance from its mean), through every calibration.
  for (uint8_t index = 0; index < 4; ++index) {
    const Spread spread = seriesSpread(1.0, 5 + index, index, d65(100.0), 400);
    EXPECT_GT(spread.uvPrime, 0.0025) << "calibration " << int(index);
    EXPECT_LT(spread.uvPrime, 0.0040) << "calibration " << int(index);
  }
}

TEST(MeasurementNoise, LowLightIsNoisierNotQuieter) {
  // A read noise is there at any light level: a near-black series still
  // varies, by about 0.014 cd/m2 in Y as --help states, and relatively far
  // more than a bright one.
  for (const double percent : {0.1, 1.0}) {
    const Spread dark = seriesSpread(percent, 3, 0, d65(0.05), 400);
    const Spread bright = seriesSpread(percent, 3, 0, d65(100.0), 400);
    EXPECT_GT(dark.y, 0.010) << percent << " %";
    EXPECT_LT(dark.y, 0.02) << percent << " %";
    EXPECT_GT(dark.relative, 5.0 * bright.relative) << percent << " %";
  }
}

}  // namespace
