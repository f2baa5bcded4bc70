// The terminal on POSIX: isatty, TIOCGWINSZ and SIGWINCH; the escape
// sequences need no switching on.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "tools/terminal/console_handlers.h"
#include "tools/terminal/interrupt.h"
#include "tools/terminal/terminal.h"

namespace zel::tools {

namespace {

extern "C" void onResize(int) { console::noteResize(); }

}  // namespace

bool standardOutputIsTerminal() { return isatty(fileno(stdout)) != 0; }

bool standardErrorIsTerminal() { return isatty(fileno(stderr)) != 0; }

std::optional<TerminalSize> terminalSize() {
  winsize size{};
  if (ioctl(fileno(stdout), TIOCGWINSZ, &size) != 0) return std::nullopt;
  const int columns = size.ws_col;
  const int rows = size.ws_row;
  if (columns <= 0 || rows <= 0) return std::nullopt;
  return TerminalSize{columns, rows};
}

bool standardErrorShowsProgress() { return standardErrorIsTerminal(); }

void catchResize() { std::signal(SIGWINCH, onResize); }

bool enableTerminalRedraw() { return true; }

bool readStandardInputByte(char& c) {
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got == 1) return true;
    if (got < 0 && errno == EINTR && !interrupted()) continue;
    return false;
  }
}

}  // namespace zel::tools
