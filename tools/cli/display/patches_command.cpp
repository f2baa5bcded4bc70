// zel-read patches: the run over the chart's patches with its progress
// shown on a terminal.
#include "tools/cli/display/patches_command.h"

#include <cstdio>
#include <memory>

#include "tools/cli/core/exit_status.h"
#include "tools/cli/display/patch_run.h"
#include "tools/cli/session/cadence.h"
#include "tools/cli/session/progress_line.h"
#include "tools/terminal/terminal.h"

namespace zel::tools {

Outcome<void> settlePatchPlan(ReadOptions& options) {
  Outcome<PatchPlan> plan = planPatches(options);
  if (!plan) return failure<void>(plan.error);
  options.plan = std::make_shared<const PatchPlan>(std::move(*plan));
  return success();
}

int runPatches(const ReadOptions& options, const PatchPlan& plan, const DeviceInfo& info, const RunClock& clock) {
  PatchRun run(options, plan, info, clock);
  if (const Outcome<void> resumable = run.resumable(); !resumable) {
    std::fprintf(stderr, "zel-read: --resume: %s: %s\n", options.fileOutput.c_str(), resumable.error.c_str());
    return kExitUsage;
  }
  const size_t before = run.kept();
  ProgressLine progress(standardErrorShowsProgress());
  PatchResult result = PatchResult::Measured;
  const int64_t startMs = clock.milliseconds();
  for (const size_t index : plan.todo) {
    const size_t done = run.measuredNow();
    progress.show(patchProgressText(before + done + 1, run.total(), done, clock.milliseconds() - startMs));
    result = run.measure(index);
    if (result != PatchResult::Measured) break;
  }
  progress.clear();
  return run.finish(result);
}

}  // namespace zel::tools
