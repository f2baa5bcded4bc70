// zel-read's commands that take a set number of readings once the library
// has started: ambient (one level) and xyz (one reading or a series, with
// its progress and statistics). Each returns the exit status.
#pragma once

#include "tools/cli/core/read_options.h"
#include "tools/cli/core/run_output.h"
#include "tools/cli/session/run_clock.h"

namespace zel::tools {

int runAmbient(const ReadOptions& options, RunOutput& output, const RunClock& clock);
int runXyz(const ReadOptions& options, RunOutput& output, const RunClock& clock);

}  // namespace zel::tools
