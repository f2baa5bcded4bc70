// Which colours the instrument can show: every channel's count within range
// through each calibration, with room for the configured noise.
#include "emulator/model/colour_range.h"

#include <cmath>
#include <cstdio>

#include "emulator/model/colour.h"

namespace zel::emulator {

namespace {

constexpr double kCountMax = 65535.0;
constexpr double kNoiseRoom = 5.0;  // standard deviations

// The share of a channel's signal to keep free for noise: 1 percent gives 5 * 1 / 100 = 0.05.
// Zero, negative and NaN percentages give 0.
double noiseFactor(const InstrumentConfig& config) {
  return config.noisePercent > 0.0 ? kNoiseRoom * config.noisePercent / 100.0 : 0.0;
}

std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

}  // namespace

// Takes the signals for Y = 1 at this chromaticity. They grow in proportion to Y, so each channel
// limits Y to its free counts divided by its signal, and the smallest limit over the calibrations
// wins.
std::optional<double> largestLuminance(const InstrumentConfig& config, const std::array<double, 3>& xyz) {
  // Written as a negation so that a NaN Y is turned away too, before the divisions below.
  if (!(xyz[1] > 0.0)) {
    return std::nullopt;
  }
  const std::array<double, 3> perY = {xyz[0] / xyz[1], 1.0, xyz[2] / xyz[1]};
  const double room = noiseFactor(config);
  double largest = INFINITY;
  for (uint8_t index = 0; index < config.calibrations.size(); ++index) {
    const auto signal = signalFor(config, index, perY);
    if (!signal) {
      return std::nullopt;
    }
    const std::array<uint8_t, 3> offsets = offsetsFor(config, index);
    for (size_t c = 0; c < 3; ++c) {
      // A whole count may lie one step past the exact signal; half a step
      // more keeps the bound safe.
      const double extreme = (*signal)[c] * (1.0 + room);
      if (extreme > 0.0) {
        largest = std::fmin(largest, (kCountMax - offsets[c] - 1.5) / extreme);
      } else if (extreme < 0.0) {
        // A negative signal pulls the count below the dark offset, so only the offset itself is
        // free: offset 12 and extreme -2 give (12 - 1.5) / 2 = 5.25. An offset of 0 or 1 gives a
        // negative limit, which the check after the loops turns into nothing.
        largest = std::fmin(largest, (offsets[c] - 1.5) / -extreme);
      }
    }
  }
  if (!(largest > 0.0) || !std::isfinite(largest)) {
    return std::nullopt;
  }
  return largest;
}

std::string colourProblem(const InstrumentConfig& config, const std::array<double, 3>& xyz) {
  const double room = noiseFactor(config);
  for (uint8_t index = 0; index < config.calibrations.size(); ++index) {
    const auto counts = wholeCountsFor(config, index, xyz);
    if (!counts) {
      return "calibration " + std::to_string(index) + " cannot give a colour (its matrix has no inverse)";
    }
    const std::array<uint8_t, 3> offsets = offsetsFor(config, index);
    for (size_t c = 0; c < 3; ++c) {
      const double signal = (*counts)[c] - offsets[c];
      // The sign of the room follows the sign of the signal, so that high is the upper end in both
      // cases. With offset 12 and room 0.05, a signal of 1000 spans 962 to 1062, and a signal of
      // -10 spans 1.5 to 2.5.
      const double high = offsets[c] + signal * (1.0 + (signal > 0 ? room : -room));
      const double low = offsets[c] + signal * (1.0 - (signal > 0 ? room : -room));
      if (high <= kCountMax && low >= 0.0) {
        continue;
      }
      std::string problem = "channel " + std::to_string(c) + " of calibration " + std::to_string(index) +
                            " would count " + number((*counts)[c]) + (room > 0.0 ? " (with room for the noise)" : "") +
                            ", outside 0 to 65535; ";
      const auto largest = largestLuminance(config, xyz);
      if (largest) {
        problem += "at this chromaticity the instrument shows Y from 0 to " + number(*largest) + " cd/m2";
      } else {
        problem +=
            "the sensor sees no such colour at any luminance (every colour inside the spectral locus "
            "can be shown, up to Y = " +
            number(kLocusLuminance) + " cd/m2 at any chromaticity)";
      }
      return problem;
    }
  }
  return "";
}

}  // namespace zel::emulator
