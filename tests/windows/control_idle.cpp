// The Windows control pipe's idle time-out, shortened: connections that
// send nothing, half a line, or a line and then nothing are each told that
// they were idle and closed, and free their places for later clients.
#include <windows.h>

#include <cstdio>
#include <string>

#include "emulator/control/control_pipe_windows.h"
#include "emulator/control/pipe_windows.h"

namespace {

class QuietTarget : public zel::emulator::ControlTarget {
 public:
  std::string withModel(const std::function<std::string(zel::emulator::InstrumentModel&)>&) override { return "ok"; }
  void clearFaults() override {}
  void unplug() override {}
  void replug() override {}
};

// What the server says until it closes the pipe, with "<closed>" for that.
std::string untilClosed(HANDLE pipe) {
  std::string text;
  char chunk[256];
  DWORD got = 0;
  while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    text.append(chunk, got);
  }
  return text + "<closed>";
}

bool send(HANDLE pipe, const std::string& text) {
  return zel::emulator::writeAllToPipe(pipe, text.data(), text.size());
}

}  // namespace

int main() {
  wchar_t name[64];
  std::swprintf(name, 64, L"\\\\.\\pipe\\zel-control-idle-%lu", static_cast<unsigned long>(GetCurrentProcessId()));
  static QuietTarget target;
  constexpr DWORD kIdleMs = 300;
  if (!zel::emulator::startControlPipe(name, target, kIdleMs)) {
    std::printf("cannot serve the control pipe\n");
    return 1;
  }
  const HANDLE silent = zel::emulator::openPipe(name);
  const HANDLE halfLine = zel::emulator::openPipe(name);
  const HANDLE answered = zel::emulator::openPipe(name);
  if (silent == INVALID_HANDLE_VALUE || halfLine == INVALID_HANDLE_VALUE || answered == INVALID_HANDLE_VALUE ||
      !send(halfLine, "ambi") || !send(answered, "clear-faults\n")) {
    std::printf("cannot connect or send\n");
    return 1;
  }
  const std::string want = "error: idle for too long, closed\n<closed>";
  int failures = 0;
  const std::string answers[] = {untilClosed(silent), untilClosed(halfLine), untilClosed(answered)};
  const std::string wants[] = {want, want, "ok\n" + want};
  for (int i = 0; i < 3; ++i) {
    if (answers[i] != wants[i]) {
      std::printf("connection %d got \"%s\"\n", i + 1, answers[i].c_str());
      ++failures;
    }
  }
  const HANDLE later = zel::emulator::openPipe(name);
  char reply[8] = {};
  DWORD got = 0;
  if (!send(later, "clear-faults\n") || !ReadFile(later, reply, 3, &got, nullptr) ||
      std::string(reply, got) != "ok\n") {
    std::printf("a later client got no answer\n");
    ++failures;
  }
  if (failures == 0) std::printf("idle connections closed, and a later one served\n");
  return failures == 0 ? 0 : 1;
}
