#include <algorithm>
#include <cmath>

#include "tools/gamma_ramps/gamma_ramps.h"

namespace zel::tools {

namespace {

constexpr double kFull = 65535.0;

uint16_t entryOf(double value) { return static_cast<uint16_t>(std::lround(std::clamp(value, 0.0, 1.0) * kFull)); }

}  // namespace

GammaRamp linearRamp(std::size_t size) {
  GammaRamp ramp;
  for (auto& channel : ramp.channels) {
    channel.resize(size);
    for (std::size_t i = 0; i < size; ++i) {
      channel[i] = entryOf(static_cast<double>(i) / static_cast<double>(size - 1));
    }
  }
  return ramp;
}

GammaRamp resampledRamp(const GammaRamp& ramp, std::size_t size) {
  GammaRamp out;
  for (std::size_t c = 0; c < 3; ++c) {
    const std::vector<uint16_t>& from = ramp.channels[c];
    std::vector<uint16_t>& to = out.channels[c];
    to.resize(size);
    for (std::size_t i = 0; i < size; ++i) {
      const double position =
          static_cast<double>(i) * static_cast<double>(from.size() - 1) / static_cast<double>(size - 1);
      const std::size_t below = std::min(static_cast<std::size_t>(position), from.size() - 2);
      const double t = position - static_cast<double>(below);
      const double value = from[below] + t * (static_cast<double>(from[below + 1]) - from[below]);
      to[i] = static_cast<uint16_t>(std::lround(value));
    }
  }
  return out;
}

GammaRamp rampOfCurves(const std::array<std::vector<double>, 3>& curves) {
  GammaRamp ramp;
  for (std::size_t c = 0; c < 3; ++c) {
    for (double value : curves[c]) ramp.channels[c].push_back(entryOf(value));
  }
  return ramp;
}

}  // namespace zel::tools
