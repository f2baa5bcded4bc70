// The control channel on Windows: a named pipe served by zel-emulate.exe
// for the whole run, and the connection of zel-emulate.exe control.
#include "emulator/control/control_pipe_windows.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emulator/control/pipe_windows.h"

namespace zel::emulator {

namespace {

bool say(HANDLE pipe, const std::string& text) { return writeAllToPipe(pipe, text.data(), text.size()); }

void serveLines(HANDLE pipe, ControlTarget& target) {
  std::string buffered;
  char chunk[1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) || got == 0) {
      return;
    }
    buffered.append(chunk, got);
    size_t newline;
    while ((newline = buffered.find('\n')) != std::string::npos) {
      const std::string line = buffered.substr(0, newline);
      buffered.erase(0, newline + 1);
      if (line.size() > kControlLineLimit) {
        break;
      }
      if (!say(pipe, printableAnswer(runControlCommand(target, line)) + "\n")) {
        return;
      }
    }
    if (newline != std::string::npos || buffered.size() > kControlLineLimit) {
      say(pipe, "error: line too long (at most " + std::to_string(kControlLineLimit) + " bytes)\n");
      return;
    }
  }
}

}  // namespace

bool startControlPipe(const std::wstring& name, ControlTarget& target) {
  // Lives as long as the run, as the pipe's server does.
  auto* connections = new std::atomic<size_t>(0);
  return startPipeServer(name, [&target, connections](HANDLE pipe) {
    if (connections->fetch_add(1) < kControlConnectionLimit) {
      serveLines(pipe, target);
    } else {
      say(pipe, "error: too many connections (at most " + std::to_string(kControlConnectionLimit) + ")\n");
    }
    connections->fetch_sub(1);
  });
}

namespace {

class PipeConnection : public ControlConnection {
 public:
  explicit PipeConnection(HANDLE pipe) : pipe_(pipe) {}
  ~PipeConnection() override { CloseHandle(pipe_); }
  PipeConnection(const PipeConnection&) = delete;
  PipeConnection& operator=(const PipeConnection&) = delete;

  bool send(const std::string& line) override { return say(pipe_, line); }
  size_t receive(char* buffer, size_t size) override {
    DWORD got = 0;
    return ReadFile(pipe_, buffer, static_cast<DWORD>(size), &got, nullptr) ? got : 0;
  }

 private:
  HANDLE pipe_;
};

}  // namespace

std::unique_ptr<ControlConnection> connectToControl(const std::string& name, std::string& error) {
  const HANDLE pipe = openPipe(widen(name));
  if (pipe == INVALID_HANDLE_VALUE) {
    error = "error " + std::to_string(GetLastError()) + "; no zel-emulate.exe serves it any more";
    return nullptr;
  }
  return std::make_unique<PipeConnection>(pipe);
}

}  // namespace zel::emulator
