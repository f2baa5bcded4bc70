// The wait between two readings of a series, cut short by Ctrl-C (and by
// a resize, for a redrawn screen).
#include "tools/cli/session/series_wait.h"

#include <cstdio>

#include "tools/cli/core/standard_streams.h"
#include "tools/terminal/terminal.h"

namespace zel::tools {

bool waitForNext(Cadence& cadence, const RunClock& clock, bool say, ProgressLine* progress, bool wakeOnResize) {
  const Cadence::Next next = cadence.next(clock.milliseconds());
  if (next.late && say) {
    if (progress != nullptr) progress->clear();
    std::fprintf(stderr, "zel-read: the reading took longer than the interval; the next starts at once\n");
  }
  flushStandardStreams();
  if (wakeOnResize) {
    sleepUnlessInterruptedOrResized(static_cast<unsigned>(next.waitMs));
  } else {
    sleepUnlessInterrupted(static_cast<unsigned>(next.waitMs));
  }
  return next.late;
}

}  // namespace zel::tools
