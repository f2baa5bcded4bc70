// The emulated sensor against published colour science: it sees every
// physical light, it shows every colour inside the spectral locus and the
// display primaries within the counter's range, its readings land on the
// target, and colours past the range are refused with the range.
#include "emulator/model/colour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "colorimetry/cie1931_observer.h"
#include "emulator/model/colour_range.h"
#include "emulator/model/instrument_data.h"
#include "emulator/model/sensor.h"

namespace {

using zel::colorimetry::kCie1931Observer;
using zel::colorimetry::kObserverRows;
using zel::emulator::colourProblem;
using zel::emulator::InstrumentConfig;
using Xyz = std::array<double, 3>;

constexpr uint8_t kCalibrations = 4;

Xyz fromChromaticity(double x, double y, double luminance) {
  return {luminance * x / y, luminance, luminance * (1.0 - x - y) / y};
}

// The light of one wavelength, scaled to a luminance.
Xyz spectralColour(size_t row, double luminance) {
  const auto& cmf = kCie1931Observer[row];
  return {luminance * cmf.xBar / cmf.yBar, luminance, luminance * cmf.zBar / cmf.yBar};
}

// What the host computes from counts (float arithmetic, thousandths
// truncated toward zero), written here from the instrument's documentation.
Xyz hostReading(const InstrumentConfig& config, uint8_t index, const std::array<uint16_t, 4>& counts) {
  const auto offsets = zel::emulator::offsetsFor(config, index);
  const auto& m = config.calibrations[index].matrix;
  Xyz reading{};
  for (size_t row = 0; row < 3; ++row) {
    float sum = 0.0f;
    for (size_t c = 0; c < 3; ++c) {
      const float corrected = static_cast<float>(static_cast<int32_t>(counts[c]) - offsets[c]);
      sum = sum + corrected * m[3 * row + c];
    }
    reading[row] = std::trunc(static_cast<double>(sum) * 1000.0) / 1000.0;
  }
  return reading;
}

// The promise: within 0.1 % or one count step (the most that one count of
// one channel moves that component), whichever is larger.
double tolerance(const InstrumentConfig& config, uint8_t index, size_t component, double target) {
  const auto& m = config.calibrations[index].matrix;
  double step = 0.0;
  for (size_t c = 0; c < 3; ++c) {
    step = std::fmax(step, std::fabs(static_cast<double>(m[3 * component + c])));
  }
  return std::fmax(0.001 * std::fabs(target), step);
}

void expectReadsBack(const Xyz& target, const std::string& what) {
  InstrumentConfig config = zel::emulator::defaultConfig();
  ASSERT_EQ(colourProblem(config, target), "") << what;
  config.targetXyz = target;
  for (uint8_t index = 0; index < kCalibrations; ++index) {
    const Xyz reading = hostReading(config, index, zel::emulator::countsFor(config, index));
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_LE(std::fabs(reading[i] - target[i]), tolerance(config, index, i, target[i]))
          << what << ", calibration " << int(index) << ", component " << i << ": read " << reading[i];
    }
  }
}

TEST(Sensor, EveryChannelSeesEveryWavelengthWithoutANegativeSignal) {
  for (const auto& cmf : kCie1931Observer) {
    const auto signal = zel::emulator::channelSignal({1.0, 1.0, 1.0}, {cmf.xBar, cmf.yBar, cmf.zBar});
    for (size_t c = 0; c < 3; ++c) {
      EXPECT_GE(signal[c], 0.0) << cmf.nanometres << " nm, channel " << c;
    }
  }
}

TEST(Sensor, CalibrationMatricesHaveNegativeEntriesAsARealSensorsDo) {
  const InstrumentConfig config = zel::emulator::defaultConfig();
  for (uint8_t index = 0; index < kCalibrations; ++index) {
    int negative = 0;
    for (float value : config.calibrations[index].matrix) {
      negative += value < 0.0f ? 1 : 0;
    }
    EXPECT_GE(negative, 3) << "calibration " << int(index);
  }
}

TEST(Range, EveryColourInsideTheSpectralLocusIsShownAtTheStatedLuminance) {
  const InstrumentConfig config = zel::emulator::defaultConfig();
  const double luminance = zel::emulator::kLocusLuminance;
  // The colours of one luminance inside the locus are mixtures of its
  // spectral colours and of the purple line's: the counts are linear in
  // the colour, so the corners bound them all. The corners, and a few
  // mixtures on the way to the white, are tried.
  const size_t last = static_cast<size_t>(kObserverRows) - 1;
  for (size_t row = 0; row <= last; ++row) {
    const Xyz spectral = spectralColour(row, luminance);
    EXPECT_EQ(colourProblem(config, spectral), "") << kCie1931Observer[row].nanometres << " nm";
    for (double share : {0.25, 0.5, 0.75}) {
      const Xyz purple = {share * spectralColour(0, luminance)[0] + (1 - share) * spectralColour(last, luminance)[0],
                          luminance,
                          share * spectralColour(0, luminance)[2] + (1 - share) * spectralColour(last, luminance)[2]};
      EXPECT_EQ(colourProblem(config, purple), "") << "purple line, share " << share;
      const Xyz toWhite = {share * spectral[0] + (1 - share) * luminance * 0.95047, luminance,
                           share * spectral[2] + (1 - share) * luminance * 1.08883};
      EXPECT_EQ(colourProblem(config, toWhite), "") << kCie1931Observer[row].nanometres << " nm toward white";
    }
  }
}

struct Primary {
  const char* name;
  double x;
  double y;
  double luminanceAtWhite1000;  // the primary's share of a white of Y = 1000
};

// Chromaticities from IEC 61966-2-1, SMPTE EG 432-1 and ITU-R BT.2020; the
// luminances are the Y rows of their matrices to XYZ (D65 white).
const Primary kPrimaries[] = {
    {"sRGB red", 0.640, 0.330, 212.6},    {"sRGB green", 0.300, 0.600, 715.2},    {"sRGB blue", 0.150, 0.060, 72.2},
    {"P3 red", 0.680, 0.320, 229.0},      {"P3 green", 0.265, 0.690, 691.7},      {"P3 blue", 0.150, 0.060, 79.3},
    {"BT.2020 red", 0.708, 0.292, 262.7}, {"BT.2020 green", 0.170, 0.797, 678.0}, {"BT.2020 blue", 0.131, 0.046, 59.3},
};

TEST(Range, DisplayPrimariesAreShownAndReadBackAtTheirLuminanceOnAWhiteOf1000) {
  for (const Primary& primary : kPrimaries) {
    expectReadsBack(fromChromaticity(primary.x, primary.y, primary.luminanceAtWhite1000), primary.name);
  }
}

TEST(Readings, LandOnTheTargetWithinTheStatedTolerance) {
  const struct {
    const char* name;
    Xyz xyz;
  } targets[] = {
      {"sRGB red", {41.24, 21.26, 1.93}},         {"sRGB blue", {18.05, 7.22, 95.05}},
      {"bright white", {950.0, 1000.0, 1090.0}},  {"D65 white 1000", {950.47, 1000.0, 1088.83}},
      {"dark grey 0.05", {0.0475, 0.05, 0.0544}}, {"black", {0.0, 0.0, 0.0}},
  };
  for (const auto& target : targets) {
    expectReadsBack(target.xyz, target.name);
  }
  // And a sweep over the locus and luminances from the darkest grey up.
  for (size_t row = 0; row < static_cast<size_t>(kObserverRows); row += 4) {
    for (double luminance : {0.05, 0.5, 2.0, zel::emulator::kLocusLuminance}) {
      expectReadsBack(spectralColour(row, luminance), std::to_string(kCie1931Observer[row].nanometres) + " nm");
    }
  }
}

TEST(Range, TheLargestLuminanceIsShownAndABitMoreIsRefusedWithTheRange) {
  const InstrumentConfig config = zel::emulator::defaultConfig();
  const auto largest = zel::emulator::largestLuminance(config, zel::emulator::kD65White);
  ASSERT_TRUE(largest.has_value());
  EXPECT_GE(*largest, 1000.0) << "the default instrument must show a white of Y = 1000";
  const double scale = *largest / 100.0;
  const auto& white = zel::emulator::kD65White;
  EXPECT_EQ(colourProblem(config, {white[0] * scale, white[1] * scale, white[2] * scale}), "");
  const double over = scale * 1.01;
  const std::string problem = colourProblem(config, {white[0] * over, white[1] * over, white[2] * over});
  EXPECT_NE(problem.find("outside 0 to 65535"), std::string::npos) << problem;
  EXPECT_NE(problem.find("shows Y from 0 to " + std::to_string(static_cast<int>(*largest))), std::string::npos)
      << problem;
}

TEST(Range, AColourNoSensorSeesIsRefused) {
  const InstrumentConfig config = zel::emulator::defaultConfig();
  const std::string problem = colourProblem(config, {-100.0, 10.0, 10.0});
  EXPECT_NE(problem.find("would count -"), std::string::npos) << problem;
}

TEST(Range, NoiseNarrowsTheRangeByFiveStandardDeviations) {
  InstrumentConfig config = zel::emulator::defaultConfig();
  const double exact = *zel::emulator::largestLuminance(config, zel::emulator::kD65White);
  config.noisePercent = 2.0;
  const double noisy = *zel::emulator::largestLuminance(config, zel::emulator::kD65White);
  EXPECT_NEAR(noisy * 1.10, exact, exact * 1e-3);
  const Xyz between = {950.47 * (noisy + exact) / 200.0, (noisy + exact) / 2.0, 1088.83 * (noisy + exact) / 200.0};
  EXPECT_NE(colourProblem(config, between), "");
}

}  // namespace
