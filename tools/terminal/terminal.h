// What zel-read needs of the terminal, for POSIX and Windows alike:
// whether standard output is a terminal, its size, redrawing in place.
// Ctrl-C, which a wait here also heeds, is interrupt.h's. The platforms'
// parts are terminal_posix.cpp and terminal_windows.cpp.
#pragma once

#include <optional>

#include "tools/terminal/interrupt.h"

namespace zel::tools {

bool standardOutputIsTerminal();
bool standardErrorIsTerminal();

// The size of the terminal on standard output; nothing when it is not one
// or does not say.
struct TerminalSize {
  int columns;
  int rows;
};
std::optional<TerminalSize> terminalSize();

// From now on a resize of the terminal (SIGWINCH) sets a flag that
// resized() reports once and clears. Windows has no such signal: there the
// size is compared at each drawing.
void catchResize();
bool resized();

// Lets the console take the escape sequences that redraw in place (on
// Windows they must be switched on); false when it cannot.
bool enableTerminalRedraw();

// Whether standard error is a terminal that takes the progress line's
// escape sequences. On Windows they are switched on for its console, and
// it is false where the console cannot take them (or is no console: the
// C runtime calls the NUL device a terminal).
bool standardErrorShowsProgress();

// Sleeps `milliseconds`, waking early when Ctrl-C came or the terminal was
// resized (the flag stays set for resized()).
void sleepUnlessInterruptedOrResized(unsigned milliseconds);

// One byte of standard input, read below stdio (a thread still waiting in
// it at the end of the program holds no lock that exit() flushes through);
// false at its end, on an error, or once Ctrl-C came.
bool readStandardInputByte(char& c);

}  // namespace zel::tools
