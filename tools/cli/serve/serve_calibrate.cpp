// zel-read serve --calibrate: the calibration loop with the page as the
// display under test. Each grey (or primary) the loop asks for is a patch
// of its own, numbered by the readings: the pages are told to paint it, one
// reports it painted, and it is read as calibrate reads its greys. The
// pages hear of each reading, each pass and the end; the .cal is written as
// calibrate writes it, only once the curves are done.
#include "tools/cli/core/exit_status.h"
#include "tools/cli/display/calibration_run.h"
#include "tools/cli/serve/page_window.h"
#include "tools/cli/serve/serve_session.h"
#include "tools/reading/error_names.h"

namespace zel::tools {

namespace {

using serve::PatchStage;

constexpr double kPercent = 100.0;

serve::CalibrationPass passOf(const display::CalibrationProgress& p) {
  return {p.pass, p.readings, p.white.deltaUv, p.white.luminanceError, p.worstDeltaUv, p.worstLuminanceError};
}

PatchStage stageOf(int status) {
  return status == kExitOk            ? PatchStage::Done
         : status == kExitInterrupted ? PatchStage::Interrupted
                                      : PatchStage::Stopped;
}

class CalibrateWindow {
 public:
  CalibrateWindow(const ReadOptions& options, const DeviceInfo& info, const RunClock& clock, ServeParts& parts,
                  size_t most)
      : options_(options), page_(options, info, clock, parts), reader_(options, clock) {
    serve::PatchView& view = page_.view();
    view.total = most;
    view.calibration = serve::CalibrationView{most, 0, std::nullopt};
  }

  // The grey shown on the page and read once a page has painted it.
  Outcome<colorimetry::Xyz> measure(const display::Drive& drive) {
    serve::PatchView& view = page_.view();
    view.index = readings_;
    view.number = readings_ + 1;
    view.kept = readings_;
    view.rgb[0] = kPercent * drive.r;
    view.rgb[1] = kPercent * drive.g;
    view.rgb[2] = kPercent * drive.b;
    if (!page_.waitUntilPainted()) return failure<colorimetry::Xyz>(kCalibrationInterrupted);
    page_.measuring();
    const Outcome<colorimetry::Xyz> read =
        settledMean(options_, reader_, [this](const Reading& reading) { page_.seen(reading); });
    ++readings_;
    view.kept = readings_;
    view.calibration->readings = readings_;
    return read;
  }

  void told(const display::CalibrationProgress& progress) {
    page_.view().calibration->last = passOf(progress);
    page_.publish();
  }

  // A failed reading is named, with its advice; any other reason is said
  // as the loop said it.
  void end(const CalibrationEnd& end) {
    serve::PatchView& view = page_.view();
    const ErrorName* name = page_.failedCode() ? findErrorName(*page_.failedCode()) : nullptr;
    if (end.status == kExitFailed && name != nullptr) {
      view.errorName = name->name;
      view.advice = name->help;
    } else if (end.status == kExitFailed) {
      view.errorName = end.problem;
    }
    page_.end(stageOf(end.status));
  }

 private:
  const ReadOptions& options_;
  PageWindow page_;
  InstrumentReader reader_;
  size_t readings_ = 0;
};

}  // namespace

int runCalibrateWindow(const ReadOptions& options, const DeviceInfo& info, const RunClock& clock, ServeParts& parts) {
  const Outcome<CalibrationAims> aims = calibrationAimsOf(options);
  if (!aims) return kExitUsage;  // never: checked before the instrument started
  CalibrateWindow window(options, info, clock, parts, display::maximumReadings(aims->quality));
  startServing(parts.server, options, "the patch window");
  const CalibrationEnd end = runCalibration(
      options, info, [&](const display::Drive& drive) { return window.measure(drive); },
      [&](const display::CalibrationProgress& progress) { window.told(progress); });
  window.end(end);
  stopServing(parts, end.status == kExitInterrupted);
  return end.status;
}

}  // namespace zel::tools
