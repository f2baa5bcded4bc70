// The control channel on Windows: a named pipe, served inside the host's
// process by the libusb stand-in, with the same commands and answers as the
// Unix socket of zel-emulate on Linux (control_commands.h), and the
// connection of `zel-emulate.exe control LINE...` (control_client.h).
//
// Limits: a line is at most kControlLineLimit bytes (a longer one is
// answered with an error and the connection dropped); each client has a
// thread of its own, so a slow or silent client stalls no other. The pipe
// refuses remote clients, and only the first process that loads the
// stand-in serves it (a child of that process has its own instrument and no
// channel).
#pragma once

#include <string>

#include "emulator/control/control_client.h"
#include "emulator/control/control_commands.h"

namespace zel::emulator {

constexpr size_t kControlLineLimit = 4096;

// Serves the pipe named name (\\.\pipe\...) for target from a thread of its
// own; returns at once. Does nothing when another process serves that name.
void startControlPipe(const std::string& name, ControlTarget& target);

}  // namespace zel::emulator
