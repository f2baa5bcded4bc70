// The one emulated instrument of a zel-emulate.exe run, served to the
// libusb stand-in of every process of the run over a named pipe whose name
// is in ZEL_EMULATE_USB: one connection per device handle, each with a
// thread of its own in zel-emulate.exe, request and response frames of
// standin_wire.h. The pipe admits the current user alone, locally.
#pragma once

#include <string>

#include "emulator/standin/standin_server.h"

namespace zel::emulator {

constexpr const wchar_t* kStandinPipeVariableW = L"ZEL_EMULATE_USB";

// Serves server on the pipe `name` from a thread of its own; returns at
// once. False when the name cannot be served.
bool startStandinPipe(const std::wstring& name, StandinServer& server);

}  // namespace zel::emulator
