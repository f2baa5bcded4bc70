// zel-read's commands that take a set number of readings once the library
// has started: ambient (one level) and xyz (one reading or a series, with
// its progress and statistics). Each returns the exit status.
#pragma once

#include "tools/cli/read_options.h"
#include "tools/cli/run_clock.h"
#include "tools/cli/run_output.h"

namespace zel::tools {

int runAmbient(const ReadOptions& options, RunOutput& output, const RunClock& clock);
int runXyz(const ReadOptions& options, RunOutput& output, const RunClock& clock);

}  // namespace zel::tools
