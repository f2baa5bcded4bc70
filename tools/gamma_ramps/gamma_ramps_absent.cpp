// A build without libXrandr's headers: the ramps cannot be reached.
#include "tools/gamma_ramps/gamma_ramps.h"

namespace zel::tools {

namespace {

constexpr const char* kAbsent = "this zel-read was built without libXrandr, which loading ramps on X11 needs";

}  // namespace

Outcome<std::vector<std::string>> loadGammaRamps(const GammaRamp&, const std::string&) {
  return failure<std::vector<std::string>>(kAbsent);
}

Outcome<std::vector<OutputRamp>> readGammaRamps(const std::string&) {
  return failure<std::vector<OutputRamp>>(kAbsent);
}

}  // namespace zel::tools
