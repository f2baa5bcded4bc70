// Every process of a zel-emulate.exe run, watched as it starts and ends
// through the job that holds them: one that cannot reach the emulated
// instrument is named on stderr when that shows, with its architecture,
// whether it is the program that zel-emulate.exe ran or a process that
// one started (a batch script's host, a test runner's child).
#pragma once

#include <windows.h>

#include <thread>

namespace zel::emulator {

class RunWatch {
 public:
  RunWatch() = default;
  ~RunWatch();
  RunWatch(const RunWatch&) = delete;
  RunWatch& operator=(const RunWatch&) = delete;

  // Starts watching the processes of job, those already in it among them;
  // false where Windows gives no messages for it.
  bool watch(HANDLE job);
  // Returns once every process start and end told of so far is handled:
  // after the program ended, its notes come before zel-emulate.exe's last.
  void finish();

 private:
  HANDLE port_ = nullptr;
  std::thread thread_;
};

}  // namespace zel::emulator
