// zel-emulate's options as the libusb stand-in finds them: in the
// environment (ZEL_EMULATE_OPTIONS, one a line), read by zel-emulate's own
// command-line reader, so that a scene, faults, noise and timing mean what
// they mean there.
#pragma once

#include <optional>
#include <string>

#include "emulator/options/emulate_options.h"

namespace zel::emulator {

constexpr const char* kStandinOptionsVariable = "ZEL_EMULATE_OPTIONS";

// Fills options from ZEL_EMULATE_OPTIONS, or gives why they cannot be used.
std::optional<std::string> readStandinOptions(EmulateOptions& options);

}  // namespace zel::emulator
