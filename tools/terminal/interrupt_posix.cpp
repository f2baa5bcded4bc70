// Ctrl-C on POSIX: SIGINT, caught for as long as the run lasts.
#include <unistd.h>

#include <csignal>

#include "tools/terminal/console_handlers.h"
#include "tools/terminal/interrupt.h"

namespace zel::tools {

namespace {

extern "C" void onInterrupt(int signalNumber) {
  console::noteInterrupt();
  // Some C libraries reset the handler on delivery; a second Ctrl-C must
  // not kill the statistics half-written.
  std::signal(signalNumber, onInterrupt);
}

}  // namespace

namespace console {

void writeFromHandler(const char* text, std::size_t size) {
  const ssize_t written = write(STDERR_FILENO, text, size);
  (void)written;
}

}  // namespace console

void catchInterrupt() { std::signal(SIGINT, onInterrupt); }

}  // namespace zel::tools
