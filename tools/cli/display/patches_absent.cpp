// chart and patches (and serve's patch window) in a build without
// LittleCMS, which their .ti1 and .ti3 files need: each refuses.
#include <cstdio>

#include "tools/cli/core/exit_status.h"
#include "tools/cli/display/adjustment_view.h"
#include "tools/cli/display/calibrate_command.h"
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

Outcome<void> settleCalibration(ReadOptions& options) {
  return failure<void>(std::string(options.command == Command::Serve ? "serve --calibrate" : "calibrate") + kAbsent);
}
Outcome<void> checkCalibrationCommand(const ReadOptions&) {
  return failure<void>(std::string("calibration") + kAbsent);
}

// Never reached: each is refused before it runs.
int runCalibrate(const ReadOptions&, const DeviceInfo&, const RunClock&) { return kExitFailed; }
int runCalibrationCommand(const ReadOptions&) { return kExitFailed; }

// serve's meter without an aim of its own beyond --target, and no figures.
Outcome<MeterAim> meterAimOf(const ReadOptions& options) {
  if (options.meterWhite || options.luminance != "native" || !options.profile.empty()) {
    return failure<MeterAim>(std::string("serve's --white WHITE, --luminance and --profile") + kAbsent);
  }
  return success(MeterAim{});
}
void aimAtTarget(MeterAim&, const colorimetry::Xyz&) {}
void takePrimary(MeterAim&, int, const colorimetry::Xyz&) {}
std::string meterAimJson(const MeterAim&) { return "null"; }
std::string adjustmentJson(const MeterAim&, const std::optional<colorimetry::Xyz>&) { return "null"; }

// Never reached: without a plan there is nothing to measure.
int runPatches(const ReadOptions&, const PatchPlan&, const DeviceInfo&, const RunClock&) { return kExitFailed; }

}  // namespace zel::tools
