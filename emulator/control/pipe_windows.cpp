// zel-emulate.exe's named pipes: whole reads and writes, and instances that
// admit only the user who started the run, locally.
#include "emulator/control/pipe_windows.h"

#include <sddl.h>

namespace zel::emulator {

namespace {

constexpr DWORD kPipeBuffer = 4096;
// How long a client waits for a busy pipe, each time, and how many times:
// between two connections in quick succession, every instance may be taken
// for a moment.
constexpr DWORD kConnectWaitMs = 1000;
constexpr int kConnectAttempts = 20;

// "Protected DACL: full access for this user, no one else", as SDDL.
std::wstring currentUserOnly() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return L"";
  }
  char buffer[256];
  DWORD size = 0;
  std::wstring sddl;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
    wchar_t* sid = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
      sddl = L"D:P(A;;GA;;;" + std::wstring(sid) + L")";
      LocalFree(sid);
    }
  }
  CloseHandle(token);
  return sddl;
}

}  // namespace

bool writeAllToPipe(HANDLE pipe, const void* data, size_t size) {
  DWORD written = 0;
  return WriteFile(pipe, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

bool readAllFromPipe(HANDLE pipe, void* data, size_t size) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    DWORD got = 0;
    if (!ReadFile(pipe, at, static_cast<DWORD>(size), &got, nullptr) || got == 0) {
      return false;
    }
    at += got;
    size -= got;
  }
  return true;
}

HANDLE createPipeInstance(const std::wstring& name, bool first) {
  static const std::wstring sddl = currentUserOnly();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (sddl.empty() ||
      !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return INVALID_HANDLE_VALUE;
  }
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = descriptor;
  const HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                       PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0, &attributes);
  LocalFree(descriptor);
  return pipe;
}

namespace {

struct Listener {
  std::wstring name;
  std::function<void(HANDLE)> serveConnection;
  HANDLE first;
};

struct Connection {
  HANDLE pipe;
  Listener* listener;
};

DWORD WINAPI serveOne(LPVOID argument) {
  Connection* connection = static_cast<Connection*>(argument);
  connection->listener->serveConnection(connection->pipe);
  FlushFileBuffers(connection->pipe);
  DisconnectNamedPipe(connection->pipe);
  CloseHandle(connection->pipe);
  delete connection;
  return 0;
}

DWORD WINAPI listen(LPVOID argument) {
  Listener* listener = static_cast<Listener*>(argument);
  HANDLE pipe = listener->first;
  while (pipe != INVALID_HANDLE_VALUE) {
    const bool connected = ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
    // The next instance before anything else, so that a client finds the
    // pipe busy for as short a time as can be.
    const HANDLE next = createPipeInstance(listener->name, false);
    HANDLE thread =
        connected ? CreateThread(nullptr, 0, serveOne, new Connection{pipe, listener}, 0, nullptr) : nullptr;
    if (thread != nullptr) {
      CloseHandle(thread);
    } else {
      CloseHandle(pipe);
    }
    pipe = next;
  }
  return 1;
}

}  // namespace

bool startPipeServer(const std::wstring& name, std::function<void(HANDLE)> serveConnection) {
  // The first instance claims the name for this run. A client may connect
  // to any instance before it is waited on, so each is served from the
  // start, and the next one made at once, so that the name never lapses.
  const HANDLE first = createPipeInstance(name, true);
  if (first == INVALID_HANDLE_VALUE) {
    return false;
  }
  // Lives as long as the run: the listener never ends.
  HANDLE thread = CreateThread(nullptr, 0, listen, new Listener{name, std::move(serveConnection), first}, 0, nullptr);
  if (thread == nullptr) {
    return false;
  }
  CloseHandle(thread);
  return true;
}

HANDLE openPipe(const std::wstring& name) {
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    const HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY) {
      return pipe;
    }
    WaitNamedPipeW(name.c_str(), kConnectWaitMs);
  }
  return INVALID_HANDLE_VALUE;
}

std::wstring widen(const std::string& text) {
  if (text.empty()) {
    return L"";
  }
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

}  // namespace zel::emulator
