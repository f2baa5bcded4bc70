// zel-read patches: each patch of a chart shown and read, into a journal
// beside the .ti3 as it is measured and the .ti3 at the end, so that an
// interrupted, failed or killed run keeps what it measured.
#pragma once

#include "tools/cli/core/read_options.h"
#include "tools/cli/display/patch_plan.h"
#include "tools/cli/session/run_clock.h"
#include "tools/common/outcome.h"
#include "zel.h"

namespace zel::tools {

// The plan of patches and serve --patches put in `options.plan`, or why
// the chart (or the measurement to resume) cannot be measured; settled
// before the instrument is started. Without LittleCMS it refuses.
Outcome<void> settlePatchPlan(ReadOptions& options);

// Measures the plan's patches with the started library; the exit status.
int runPatches(const ReadOptions& options, const PatchPlan& plan, const DeviceInfo& info, const RunClock& clock);

}  // namespace zel::tools
