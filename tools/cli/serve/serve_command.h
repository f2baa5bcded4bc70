// zel-read serve: reads continuously and shows the readings on the meter
// page in the browser, until Ctrl-C; with a patch plan (serve --patches),
// the page is the patch window instead. Returns the exit status.
#pragma once

#include "tools/cli/core/read_options.h"
#include "tools/cli/session/run_clock.h"
#include "zel.h"

namespace zel::tools {

struct PatchPlan;

// Whether this build has serve's web server (cpp-httplib); serve is
// refused before anything where it has not.
bool webServerBuilt();

// `plan`: serve --patches' chart, or nullptr for the meter.
int runServe(const ReadOptions& options, const PatchPlan* plan, const DeviceInfo& info, const RunClock& clock);

}  // namespace zel::tools
