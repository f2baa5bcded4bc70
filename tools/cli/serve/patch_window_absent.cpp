// serve's patch window in a build without LittleCMS: never reached, since
// serve --patches and serve --calibrate are refused before the instrument
// starts.
#include "tools/cli/core/exit_status.h"
#include "tools/cli/serve/serve_session.h"

namespace zel::tools {

int runPatchWindow(const ReadOptions&, const PatchPlan&, const DeviceInfo&, const RunClock&, ServeParts&) {
  return kExitFailed;
}

int runCalibrateWindow(const ReadOptions&, const DeviceInfo&, const RunClock&, ServeParts&) { return kExitFailed; }

}  // namespace zel::tools
