// The terminal's resize flag, as every platform keeps it; what sets it is
// the platform's.
#include "tools/terminal/terminal.h"

#include <csignal>

#include "tools/terminal/console_handlers.h"

namespace zel::tools {

namespace {

volatile std::sig_atomic_t g_resized = 0;

bool resizeWaiting() { return g_resized != 0; }

}  // namespace

namespace console {

void noteResize() { g_resized = 1; }

}  // namespace console

bool resized() {
  const bool was = g_resized != 0;
  g_resized = 0;
  return was;
}

void sleepUnlessInterruptedOrResized(unsigned milliseconds) { sleepUnlessInterruptedOr(milliseconds, resizeWaiting); }

}  // namespace zel::tools
