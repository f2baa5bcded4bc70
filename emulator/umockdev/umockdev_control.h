// The umockdev transport's instrument as the target of the control
// channel's commands (control_commands.h).
#pragma once

#include <string>
#include <string_view>

#include "emulator/control/control_commands.h"
#include "emulator/umockdev/umockdev_transport.h"

namespace zel::emulator {

// Runs one control line on the umockdev transport's instrument and returns
// its answer, as runControlCommand(ControlTarget&, line) does; rgb and
// calibration lines go to `display` when there is one.
std::string runControlCommand(UmockdevTransport& device, std::string_view line, ControlledDisplay* display = nullptr);

}  // namespace zel::emulator
