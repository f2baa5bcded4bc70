// The control channel on Windows: a named pipe, served by zel-emulate.exe
// for as long as it runs, with the same commands and answers as the Unix
// socket of zel-emulate on Linux (control_commands.h), and the connection
// of `zel-emulate.exe control LINE...` (control_client.h).
//
// Limits, as on Linux: a line is at most kControlLineLimit bytes (a longer
// one is answered with an error and the connection dropped); at most
// kControlConnectionLimit connections at once (one more is answered with an
// error and closed); a connection that neither sends nor takes a byte for
// kControlIdleTimeoutMs is told so and closed. Each client has a thread of its own, so a slow or
// silent client stalls no other. The pipe admits the current user alone and
// no remote client.
#pragma once

#include <windows.h>

#include <string>

#include "emulator/control/control_client.h"
#include "emulator/control/control_commands.h"

namespace zel::emulator {

constexpr size_t kControlLineLimit = 4096;
constexpr size_t kControlConnectionLimit = 64;
constexpr DWORD kControlIdleTimeoutMs = 60 * 1000;

// Serves the pipe named name (\\.\pipe\...) for target from a thread of its
// own; returns at once. False when the name cannot be served (another
// process serves it).
bool startControlPipe(const std::wstring& name, ControlTarget& target, DWORD idleTimeoutMs = kControlIdleTimeoutMs);

}  // namespace zel::emulator
