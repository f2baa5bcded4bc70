// What zel-read needs of the console, in one place for POSIX and Windows:
// whether standard output is a terminal, redrawing in place, and Ctrl-C.
#pragma once

#include <optional>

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

// From now on Ctrl-C (SIGINT) only sets a flag that interrupted() reports;
// on Windows so do Ctrl-Break and closing the console window, which then
// waits for the run to end.
// A Ctrl-C while a measurement is pending (between
// beginPendingMeasurement and endPendingMeasurement) says on standard
// error that the tool waits for the instrument to answer.
void catchInterrupt();
bool interrupted();
void beginPendingMeasurement();
void endPendingMeasurement();

// Sleeps `milliseconds`, waking early when Ctrl-C came.
void sleepUnlessInterrupted(unsigned milliseconds);

// The same, waking early also when the terminal was resized (the flag
// stays set for resized()).
void sleepUnlessInterruptedOrResized(unsigned milliseconds);

}  // namespace zel::tools
