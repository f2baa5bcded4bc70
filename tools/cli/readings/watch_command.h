// zel-read watch: readings on a cadence until Ctrl-C, on a screen redrawn
// in place on a terminal, or a line each elsewhere; the exit status.
#pragma once

#include "tools/cli/core/read_options.h"
#include "tools/cli/core/run_output.h"
#include "tools/cli/session/run_clock.h"

namespace zel::tools {

int runWatch(const ReadOptions& options, RunOutput& output, const RunClock& clock);

}  // namespace zel::tools
