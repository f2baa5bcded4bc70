// chart and patches (and serve's patch window) in a build without
// LittleCMS, which their .ti1 and .ti3 files need: each refuses.
#include <cstdio>

#include "tools/cli/core/exit_status.h"
#include "tools/cli/display/chart_command.h"
#include "tools/cli/display/patches_command.h"

namespace zel::tools {

namespace {

constexpr const char* kAbsent = " needs LittleCMS, and this zel-read was built without it";

}  // namespace

int runChart(const ReadOptions&) {
  std::fprintf(stderr, "zel-read: chart%s\n", kAbsent);
  return kExitUsage;
}

Outcome<void> settlePatchPlan(ReadOptions& options) {
  return failure<void>(std::string(options.command == Command::Serve ? "serve --patches" : "patches") + kAbsent);
}

// Never reached: without a plan there is nothing to measure.
int runPatches(const ReadOptions&, const PatchPlan&, const DeviceInfo&, const RunClock&) { return kExitFailed; }

}  // namespace zel::tools
