// The wait between two readings of a series, on the series' cadence.
#pragma once

#include "tools/cli/session/cadence.h"
#include "tools/cli/session/progress_line.h"
#include "tools/cli/session/run_clock.h"

namespace zel::tools {

// Waits for the next reading of the series; says so when the last one
// outlasted the interval and the next starts at once (`say` false keeps it
// off a redrawn screen). Returns whether the next reading is late.
bool waitForNext(Cadence& cadence, const RunClock& clock, bool say, ProgressLine* progress, bool wakeOnResize);

}  // namespace zel::tools
