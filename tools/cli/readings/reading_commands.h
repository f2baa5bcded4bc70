// zel-read's commands that ask the started library once or a set number of
// times: info (the instrument), ambient (one level) and xyz (one reading or
// a series, with its progress and statistics). Each returns the exit
// status.
#pragma once

#include "tools/cli/core/read_options.h"
#include "tools/cli/core/run_output.h"
#include "tools/cli/session/run_clock.h"
#include "zel.h"

namespace zel::tools {

int runInfo(const ReadOptions& options, const DeviceInfo& info);
int runAmbient(const ReadOptions& options, RunOutput& output, const RunClock& clock);
int runXyz(const ReadOptions& options, RunOutput& output, const RunClock& clock);

}  // namespace zel::tools
