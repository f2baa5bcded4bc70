// What zel-read calibrate and serve --calibrate share: the targets read
// from the options, a grey's readings averaged, the progress line, and the
// loop run to the .cal, which is written only once the curves are done.
// Each says how a grey reaches the display (the show command, the page).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "colorimetry/colorimetry.h"
#include "tools/cli/core/read_options.h"
#include "tools/cli/session/instrument_reader.h"
#include "tools/common/outcome.h"
#include "tools/display/calibration/calibration_loop.h"
#include "zel.h"

namespace zel::tools {

struct CalibrationAims {
  display::CalibrationTargets targets;
  display::CalibrationQuality quality;
};

// --white, --tone-curve, --luminance and --quality, or why one is refused.
Outcome<CalibrationAims> calibrationAimsOf(const ReadOptions& options);

// The text a grey's read that was ended by Ctrl-C fails with.
constexpr const char* kCalibrationInterrupted = "interrupted";

// A grey shown: after --settle, the mean of --average readings, each handed
// to `seen` as it is taken. Fails on Ctrl-C and on a failed reading (said
// on standard error, and named).
Outcome<colorimetry::Xyz> settledMean(const ReadOptions& options, InstrumentReader& reader,
                                      const std::function<void(const Reading&)>& seen);

// "pass 2: 43 readings; white 0.0012 u'v' and -0.4 % from the target; ..."
std::string calibrationProgressText(const display::CalibrationProgress& progress);

struct CalibrationEnd {
  int status = 0;       // the exit status
  std::string problem;  // what stopped the loop, or why the file was not written; empty once written
  std::size_t readings = 0;
  std::size_t passes = 0;
};

// What runs before the loop once the targets are said (calibrate --adjust);
// a failure ends the run with nothing written.
using BeforeLoop = std::function<Outcome<void>(const display::CalibrationTargets&)>;

// The loop over `measure`, its progress on standard error and to `told`,
// then the .cal written beside and moved into place; nothing is written
// unless the curves are done.
CalibrationEnd runCalibration(const ReadOptions& options, const DeviceInfo& info, const display::Measure& measure,
                              const display::Progress& told, const BeforeLoop& before = nullptr);

}  // namespace zel::tools
