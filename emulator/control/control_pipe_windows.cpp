// The control channel on Windows: a named pipe served by zel-emulate.exe
// for the whole run, and the connection of zel-emulate.exe control.
#include "emulator/control/control_pipe_windows.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emulator/control/pipe_windows.h"

namespace zel::emulator {

namespace {

bool say(HANDLE pipe, const std::string& text) { return writeAllToPipe(pipe, text.data(), text.size()); }

// Ends a connection that neither sends nor takes a byte for the idle
// time-out, as the Linux channel does: the pipe's reads and writes block,
// so a thread of its own cancels the one the serving thread waits in. The
// last word (that it was idle) then has one more time-out to go out before
// that is cancelled too: a client that reads nothing holds no thread.
class IdleWatch {
 public:
  explicit IdleWatch(DWORD timeoutMs) : timeoutMs_(timeoutMs) {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &served_, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    watcher_ = CreateThread(nullptr, 0, watch, this, 0, nullptr);
  }
  ~IdleWatch() {
    done_ = true;
    if (watcher_ != nullptr) {
      WaitForSingleObject(watcher_, INFINITE);
      CloseHandle(watcher_);
    }
    if (served_ != nullptr) CloseHandle(served_);
  }
  IdleWatch(const IdleWatch&) = delete;
  IdleWatch& operator=(const IdleWatch&) = delete;

  void active() { lastActive_ = GetTickCount64(); }
  bool timedOut() const { return timedOut_; }

 private:
  // Often enough to catch a read or write that starts after a cancel.
  static constexpr DWORD kCheckMs = 50;

  static DWORD WINAPI watch(LPVOID argument) {
    auto* self = static_cast<IdleWatch*>(argument);
    ULONGLONG cancelledAt = 0;
    while (!self->done_) {
      Sleep(kCheckMs);
      const ULONGLONG now = GetTickCount64();
      if (now - self->lastActive_ >= self->timeoutMs_) self->timedOut_ = true;
      if (self->timedOut_ && !self->done_ && (cancelledAt == 0 || now - cancelledAt >= self->timeoutMs_)) {
        CancelSynchronousIo(self->served_);
        cancelledAt = now;
      }
    }
    return 0;
  }

  const DWORD timeoutMs_;
  std::atomic<ULONGLONG> lastActive_{GetTickCount64()};
  std::atomic<bool> timedOut_{false};
  std::atomic<bool> done_{false};
  HANDLE served_ = nullptr;
  HANDLE watcher_ = nullptr;
};

void serveLines(HANDLE pipe, ControlTarget& target, DWORD idleTimeoutMs) {
  IdleWatch idle(idleTimeoutMs);
  std::string buffered;
  char chunk[1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) || got == 0) {
      if (idle.timedOut()) say(pipe, "error: idle for too long, closed\n");
      return;
    }
    idle.active();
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
      idle.active();
    }
    if (newline != std::string::npos || buffered.size() > kControlLineLimit) {
      say(pipe, "error: line too long (at most " + std::to_string(kControlLineLimit) + " bytes)\n");
      return;
    }
  }
}

}  // namespace

bool startControlPipe(const std::wstring& name, ControlTarget& target, DWORD idleTimeoutMs) {
  // Lives as long as the run, as the pipe's server does.
  auto* connections = new std::atomic<size_t>(0);
  return startPipeServer(name, [&target, connections, idleTimeoutMs](HANDLE pipe) {
    if (connections->fetch_add(1) < kControlConnectionLimit) {
      serveLines(pipe, target, idleTimeoutMs);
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
