// The graphics card's per-channel lookup ramps: what calibration curves
// become once loaded into a display, so that everything shown goes through
// them. A platform part that knows no colour science: on X11 through
// XRandR's CRTC gamma ramps, on Windows through SetDeviceGammaRamp.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/outcome.h"

namespace zel::tools {

// One ramp per channel (red, green, blue), the same number of 16-bit entries
// in each, the first for input 0 and the last for full input.
struct GammaRamp {
  std::array<std::vector<uint16_t>, 3> channels;
};

// A linear ramp of `size` entries (2 or more).
GammaRamp linearRamp(std::size_t size);

// The ramp at `size` entries, linearly interpolated between `ramp`'s.
GammaRamp resampledRamp(const GammaRamp& ramp, std::size_t size);

// Curves of any number of entries (2 or more, values 0 to 1) as a ramp of
// as many entries.
GammaRamp rampOfCurves(const std::array<std::vector<double>, 3>& curves);

struct OutputRamp {
  std::string output;  // the output's name (X11) or device (Windows)
  GammaRamp ramp;
};

// Loads `ramp` into every output that shows something, or only into the one
// named `output`, each at the size its hardware takes; returns the outputs
// loaded. Refused: no display to talk to, no output of that name, a
// platform that cannot load ramps (its words).
Outcome<std::vector<std::string>> loadGammaRamps(const GammaRamp& ramp, const std::string& output);

// The ramps loaded now, per output (all, or the one named).
Outcome<std::vector<OutputRamp>> readGammaRamps(const std::string& output);

}  // namespace zel::tools
