// serve's patch window in a build without LittleCMS: never reached, since
// serve --patches is refused before there is a plan to measure.
#include "tools/cli/core/exit_status.h"
#include "tools/cli/serve/serve_session.h"

namespace zel::tools {

int runPatchWindow(const ReadOptions&, const PatchPlan&, const DeviceInfo&, const RunClock&, ServeParts&) {
  return kExitFailed;
}

}  // namespace zel::tools
