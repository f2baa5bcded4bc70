// zel-read patches: each patch of a chart shown and read, into a .ti3 file
// that is rewritten after every patch, so that an interrupted or failed run
// keeps what it measured.
#pragma once

#include "tools/cli/core/read_options.h"
#include "tools/cli/display/patch_plan.h"
#include "tools/cli/session/run_clock.h"
#include "zel.h"

namespace zel::tools {

// Measures the plan's patches with the started library; the exit status.
int runPatches(const ReadOptions& options, const PatchPlan& plan, const DeviceInfo& info, const RunClock& clock);

}  // namespace zel::tools
