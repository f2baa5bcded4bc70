// The control channel on Windows: a named pipe served in the host's process
// by the libusb stand-in, and the connection of zel-emulate.exe control.
#include "emulator/control/control_pipe_windows.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zel::emulator {

namespace {

constexpr DWORD kPipeBuffer = 4096;
// How long the client waits for a busy pipe instance.
constexpr DWORD kConnectWaitMs = 5000;

struct Connection {
  HANDLE pipe;
  ControlTarget* target;
};

bool writeAll(HANDLE pipe, const std::string& text) {
  DWORD written = 0;
  return WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
}

DWORD WINAPI serveConnection(LPVOID argument) {
  Connection* connection = static_cast<Connection*>(argument);
  std::string buffered;
  char chunk[1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(connection->pipe, chunk, sizeof chunk, &got, nullptr) || got == 0) {
      break;
    }
    buffered.append(chunk, got);
    size_t newline;
    bool drop = false;
    while ((newline = buffered.find('\n')) != std::string::npos) {
      std::string line = buffered.substr(0, newline);
      buffered.erase(0, newline + 1);
      if (line.size() > kControlLineLimit) {
        drop = true;
        break;
      }
      if (!writeAll(connection->pipe, printableAnswer(runControlCommand(*connection->target, line)) + "\n")) {
        drop = true;
        break;
      }
    }
    if (drop || buffered.size() > kControlLineLimit) {
      writeAll(connection->pipe, "error: line too long (at most " + std::to_string(kControlLineLimit) + " bytes)\n");
      break;
    }
  }
  FlushFileBuffers(connection->pipe);
  DisconnectNamedPipe(connection->pipe);
  CloseHandle(connection->pipe);
  delete connection;
  return 0;
}

struct Server {
  std::string name;
  ControlTarget* target;
  HANDLE first;
};

HANDLE createInstance(const std::string& name, bool first) {
  return CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                          PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0, nullptr);
}

DWORD WINAPI serve(LPVOID argument) {
  Server* server = static_cast<Server*>(argument);
  HANDLE pipe = server->first;
  for (;;) {
    const bool connected = ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
    if (connected) {
      HANDLE thread = CreateThread(nullptr, 0, serveConnection, new Connection{pipe, server->target}, 0, nullptr);
      if (thread != nullptr) {
        CloseHandle(thread);
      }
    } else {
      CloseHandle(pipe);
    }
    pipe = createInstance(server->name, false);
    if (pipe == INVALID_HANDLE_VALUE) {
      return 1;
    }
  }
}

}  // namespace

void startControlPipe(const std::string& name, ControlTarget& target) {
  // The first instance decides who serves the name: a second process that
  // loads the stand-in under the same zel-emulate.exe gets none.
  HANDLE first = createInstance(name, true);
  if (first == INVALID_HANDLE_VALUE) {
    return;
  }
  HANDLE thread = CreateThread(nullptr, 0, serve, new Server{name, &target, first}, 0, nullptr);
  if (thread != nullptr) {
    CloseHandle(thread);
  }
}

namespace {

class PipeConnection : public ControlConnection {
 public:
  explicit PipeConnection(HANDLE pipe) : pipe_(pipe) {}
  ~PipeConnection() override { CloseHandle(pipe_); }
  PipeConnection(const PipeConnection&) = delete;
  PipeConnection& operator=(const PipeConnection&) = delete;

  bool send(const std::string& line) override { return writeAll(pipe_, line); }
  size_t receive(char* buffer, size_t size) override {
    DWORD got = 0;
    return ReadFile(pipe_, buffer, static_cast<DWORD>(size), &got, nullptr) ? got : 0;
  }

 private:
  HANDLE pipe_;
};

}  // namespace

std::unique_ptr<ControlConnection> connectToControl(const std::string& name, std::string& error) {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 2 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
    pipe = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY) {
      WaitNamedPipeA(name.c_str(), kConnectWaitMs);
    }
  }
  if (pipe == INVALID_HANDLE_VALUE) {
    error = "error " + std::to_string(GetLastError()) + "; the channel opens once the program has loaded libzel";
    return nullptr;
  }
  return std::make_unique<PipeConnection>(pipe);
}

}  // namespace zel::emulator
