// What zel-read needs of the console, for POSIX and Windows: whether it is
// a terminal, redrawing in place, and Ctrl-C.
#include "tools/terminal/terminal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace zel::tools {

namespace {

// Lock-free atomics: safe in a signal handler, and on Windows, where the
// console's handler runs on a thread of its own, between threads too.
std::atomic<int> g_interrupted{0};
std::atomic<int> g_pending{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler needs lock-free atomics");
volatile std::sig_atomic_t g_resized = 0;

const char kWaitingText[] = "\nzel-read: interrupted; waiting for the instrument to answer the pending measurement\n";

void noteInterrupt() {
  // Said once, and only with write(): nothing else is safe in a handler.
  if (g_pending != 0 && g_interrupted == 0) {
#ifdef _WIN32
    const int written = _write(2, kWaitingText, sizeof kWaitingText - 1);
#else
    const ssize_t written = write(STDERR_FILENO, kWaitingText, sizeof kWaitingText - 1);
#endif
    (void)written;
  }
  g_interrupted = 1;
}

#ifdef _WIN32
// Windows calls this on a thread of its own. Ctrl-C and Ctrl-Break end the
// run as SIGINT does. A closed console window ends the process as soon as
// this returns, so the handler stays here instead: the run ends in its own
// time and the process with main (Windows allows it a few seconds).
BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      noteInterrupt();
      return TRUE;
    case CTRL_CLOSE_EVENT:
      noteInterrupt();
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}
#else
extern "C" void onInterrupt(int signalNumber) {
  noteInterrupt();
  // Some C libraries reset the handler on delivery; a second Ctrl-C must
  // not kill the statistics half-written.
  std::signal(signalNumber, onInterrupt);
}

extern "C" void onResize(int) { g_resized = 1; }
#endif

constexpr unsigned kSleepSliceMs = 20;

void sleepUntil(unsigned milliseconds, bool wakeOnResize) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!interrupted() && !(wakeOnResize && g_resized != 0)) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
    std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(kSleepSliceMs)));
  }
}

}  // namespace

bool standardOutputIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stdout)) != 0;
#else
  return isatty(fileno(stdout)) != 0;
#endif
}

bool standardErrorIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

std::optional<TerminalSize> terminalSize() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return std::nullopt;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
#else
  winsize size{};
  if (ioctl(fileno(stdout), TIOCGWINSZ, &size) != 0) return std::nullopt;
  const int columns = size.ws_col;
  const int rows = size.ws_row;
#endif
  if (columns <= 0 || rows <= 0) return std::nullopt;
  return TerminalSize{columns, rows};
}

bool standardErrorShowsProgress() {
#ifdef _WIN32
  HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) return false;
  return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
  return standardErrorIsTerminal();
#endif
}

void catchResize() {
#ifndef _WIN32
  std::signal(SIGWINCH, onResize);
#endif
}

bool resized() {
  const bool was = g_resized != 0;
  g_resized = 0;
  return was;
}

bool enableTerminalRedraw() {
#ifdef _WIN32
  HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) return false;
  return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
  return true;
#endif
}

void catchInterrupt() {
#ifdef _WIN32
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
  std::signal(SIGINT, onInterrupt);
#endif
}

bool interrupted() { return g_interrupted != 0; }

void beginPendingMeasurement() { g_pending = 1; }

void endPendingMeasurement() { g_pending = 0; }

void sleepUnlessInterrupted(unsigned milliseconds) { sleepUntil(milliseconds, false); }

void sleepUnlessInterruptedOrResized(unsigned milliseconds) { sleepUntil(milliseconds, true); }

}  // namespace zel::tools
