// What zel-emulate.exe's named pipes (the control channel and the
// instrument's own) share: whole reads and writes, and the pipe instances
// themselves, open to the current user alone and to no remote client.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>

namespace zel::emulator {

bool writeAllToPipe(HANDLE pipe, const void* data, size_t size);
// Exactly size bytes; false when the pipe ends first.
bool readAllFromPipe(HANDLE pipe, void* data, size_t size);

// A new instance of the byte pipe `name` (\\.\pipe\...), with a security
// descriptor that admits the current user alone; INVALID_HANDLE_VALUE when
// it cannot be made (first: fails when the name is already served).
HANDLE createPipeInstance(const std::wstring& name, bool first);

// Serves the pipe `name` from a thread of its own: each connection in a
// thread of its own, by serveConnection, after which it is closed. Returns
// at once; false when the name cannot be served (another process serves
// it).
bool startPipeServer(const std::wstring& name, std::function<void(HANDLE)> serveConnection);

// Connects to the pipe `name` as a client, waiting a while for a busy one.
HANDLE openPipe(const std::wstring& name);

std::wstring widen(const std::string& text);

}  // namespace zel::emulator
