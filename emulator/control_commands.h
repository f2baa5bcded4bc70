// The control channel's commands, one a line, each answered with one line:
// "ok" once it is in effect, or "error: " and the reason; a refused line
// changes nothing.
//   xyz X,Y,Z            the colour to measure (refused outside the range)
//   counts C0,C1,C2,C3   fixed raw counts
//   ambient N            the ambient-light value
//   fault FAULT          one more fault, in the grammar of --fault; its FROM
//                        counts from when it arrives
//   clear-faults         no faults any more
//   unplug               off the bus, as a pulled cable
//   plug                 back on the bus, as a fresh device
// A colour or ambient value set here ends a --scene's lines of that kind.
#pragma once

#include <string>
#include <string_view>

#include "emulator/emulated_instrument.h"

namespace zel::emulator {

std::string runControlCommand(EmulatedInstrument& device, std::string_view line);

}  // namespace zel::emulator
