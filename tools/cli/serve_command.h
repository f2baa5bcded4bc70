// zel-read serve: reads continuously and shows the readings on the meter
// page in the browser, until Ctrl-C. Returns the exit status.
#pragma once

#include "tools/cli/read_options.h"
#include "tools/cli/run_clock.h"
#include "zel.h"

namespace zel::tools {

int runServe(const ReadOptions& options, const DeviceInfo& info, const RunClock& clock);

}  // namespace zel::tools
