// What zel-read needs of the console, in one place for POSIX and Windows:
// whether standard output is a terminal, redrawing in place, and Ctrl-C.
#pragma once

namespace zel::tools {

bool standardOutputIsTerminal();

// Lets the console take the escape sequences that redraw in place (on
// Windows they must be switched on); false when it cannot.
bool enableTerminalRedraw();

// From now on Ctrl-C (SIGINT) only sets a flag that interrupted() reports.
void catchInterrupt();
bool interrupted();

// Sleeps `milliseconds`, waking early when Ctrl-C came.
void sleepUnlessInterrupted(unsigned milliseconds);

}  // namespace zel::tools
