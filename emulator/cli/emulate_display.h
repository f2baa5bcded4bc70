// zel-emulate --display: the display opened, the scene's rgb lines turned
// into the colours it gives off, and what it shows at the start (white);
// then the display as the control channel's rgb and calibration lines use
// it.
#pragma once

#include <memory>
#include <string>

#include "emulator/control/control_commands.h"
#include "emulator/options/emulate_options.h"

namespace zel::emulator {

// Aims the instrument of `options` at the display they name: nothing, with
// the reason in `error`, when the profile cannot be used or a colour the
// display gives off (its white, a scene's rgb line) is beyond the
// instrument's range.
std::unique_ptr<ControlledDisplay> aimAtDisplay(EmulateOptions& options, std::string& error);

}  // namespace zel::emulator
