// The terminal on Windows: the console's own calls. Its escape sequences
// must be switched on for each handle; there is no resize signal, so the
// size is compared at each drawing instead.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "tools/terminal/terminal.h"

namespace zel::tools {

namespace {

// Whether the console behind `handle` takes escape sequences from now on;
// false for a handle that is no console.
bool switchOnEscapeSequences(DWORD handle) {
  HANDLE console = GetStdHandle(handle);
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) return false;
  return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace

bool standardOutputIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

bool standardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

std::optional<TerminalSize> terminalSize() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return std::nullopt;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (columns <= 0 || rows <= 0) return std::nullopt;
  return TerminalSize{columns, rows};
}

// The C runtime calls the NUL device a terminal: the console's mode says
// whether there is one.
bool standardErrorShowsProgress() { return switchOnEscapeSequences(STD_ERROR_HANDLE); }

void catchResize() {}

bool enableTerminalRedraw() { return switchOnEscapeSequences(STD_OUTPUT_HANDLE); }

bool readStandardInputByte(char& c) {
  DWORD got = 0;
  return ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr) != 0 && got == 1;
}

}  // namespace zel::tools
