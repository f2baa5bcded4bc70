// zel-read calibrate: curves that bring the display's white to a target
// white and luminance and its greys to a tone curve, found by showing
// greys through --show-command and reading them, written as a .cal; and
// zel-read calibration load|clear|show: the graphics card's ramps.
#pragma once

#include "tools/cli/core/read_options.h"
#include "tools/cli/session/run_clock.h"
#include "tools/common/outcome.h"
#include "zel.h"

namespace zel::tools {

// The targets and the show command checked before the instrument is
// started; without LittleCMS it refuses.
Outcome<void> settleCalibration(ReadOptions& options);

// The loop with the started library; the exit status. Nothing is written
// until the curves are done.
int runCalibrate(const ReadOptions& options, const DeviceInfo& info, const RunClock& clock);

// calibration load FILE (a .cal, or a profile with a vcgt tag), clear (a
// linear ramp) or show (the ramps loaded now, summarised).
Outcome<void> checkCalibrationCommand(const ReadOptions& options);
int runCalibrationCommand(const ReadOptions& options);

}  // namespace zel::tools
