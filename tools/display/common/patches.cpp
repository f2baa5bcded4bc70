// Looking patches up by their RGB.
#include "tools/display/common/patches.h"

namespace zel::display {

// Compares doubles exactly, without tolerance, so 99.9 does not match 100; the match is returned
// as a copy.
std::optional<MeasuredPatch> findPatch(const Measurement& measurement, const Rgb& rgb) {
  for (const auto& patch : measurement.patches) {
    if (patch.rgb.r == rgb.r && patch.rgb.g == rgb.g && patch.rgb.b == rgb.b) return patch;
  }
  return std::nullopt;
}

bool isGrey(const Rgb& rgb) { return rgb.r == rgb.g && rgb.g == rgb.b; }

}  // namespace zel::display
