/*
 * Tells whether output goes to a terminal, readies the console for redrawing, and turns Ctrl-C
 * into a flag. Until catchInterrupt() is called, SIGINT keeps its former effect; afterwards the
 * handler sets the flag, which interrupted() reads and sleepUnlessInterrupted() polls. Nothing
 * here clears it, so later sleeps return at once.
 */
#include "tools/terminal.h"

#include <algorithm>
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
#include <unistd.h>
#endif

namespace zel::tools {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void onInterrupt(int signalNumber) {
  g_interrupted = 1;
  // Some C libraries reset the handler on delivery; a second Ctrl-C must
  // not kill the statistics half-written.
  std::signal(signalNumber, onInterrupt);
}

constexpr unsigned kSleepSliceMs = 20;

}  // namespace

bool standardOutputIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stdout)) != 0;
#else
  return isatty(fileno(stdout)) != 0;
#endif
}

bool enableTerminalRedraw() {
#ifdef _WIN32
  HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode fails when output goes to a file or pipe, which therefore gives false.
  if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) return false;
  return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
  return true;
#endif
}

void catchInterrupt() { std::signal(SIGINT, onInterrupt); }

bool interrupted() { return g_interrupted != 0; }

void sleepUnlessInterrupted(unsigned milliseconds) {
  // A fixed end on the steady clock keeps slices that oversleep from adding up.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!interrupted()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
    std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(kSleepSliceMs)));
  }
}

}  // namespace zel::tools
