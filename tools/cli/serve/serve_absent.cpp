// serve in a build without its web server (cpp-httplib): it refuses.
#include <cstdio>

#include "tools/cli/core/exit_status.h"
#include "tools/cli/serve/serve_command.h"

namespace zel::tools {

bool webServerBuilt() { return false; }

int runServe(const ReadOptions&, const PatchPlan*, const DeviceInfo&, const RunClock&) {
  std::fputs("zel-read: serve is not part of this build (it needs cpp-httplib)\n", stderr);
  return kExitFailed;
}

}  // namespace zel::tools
