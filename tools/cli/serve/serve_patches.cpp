// zel-read serve --patches: the page is the display under test. For each
// patch the loop tells the pages which one to paint, waits for one of them
// to report it painted, and then measures it as patches does; the pages
// hear of each reading and of the run's progress and end.
#include <cstdio>
#include <string>

#include "tools/cli/core/exit_status.h"
#include "tools/cli/display/patch_run.h"
#include "tools/cli/serve/serve_session.h"
#include "tools/reading/read_format.h"
#include "tools/serve/meter_events.h"
#include "tools/terminal/terminal.h"

namespace zel::tools {

namespace {

using serve::ControlKind;
using serve::ControlRequest;
using serve::InstrumentStatus;
using serve::PatchStage;

// After the run's end the server goes on this long, for the pages to hear
// how it ended.
constexpr unsigned kLastWordMs = 1500;

PatchStage endStage(PatchResult result) {
  switch (result) {
    case PatchResult::Measured:
      return PatchStage::Done;
    case PatchResult::Interrupted:
      return PatchStage::Interrupted;
    case PatchResult::Failed:
    case PatchResult::NotWritten:
      break;
  }
  return PatchStage::Stopped;
}

class PatchWindow {
 public:
  PatchWindow(const ReadOptions& options, const PatchPlan& plan, const DeviceInfo& info, const RunClock& clock,
              ServeParts& parts)
      : plan_(plan),
        clock_(clock),
        parts_(parts),
        run_(options, plan, info, clock),
        correction_(correctionName(options)) {
    state_.model = info.model;
    state_.idJson = jsonIdText(info.idText);
    state_.calibration = options.calibration.value_or(0);
    view_.total = run_.total();
    view_.output = options.fileOutput;
  }

  PatchRun& run() { return run_; }

  PatchResult measureAll() {
    PatchResult result = PatchResult::Measured;
    for (const size_t index : plan_.todo) {
      if (!waitUntilPainted(index)) {
        result = PatchResult::Interrupted;
        break;
      }
      view_.stage = PatchStage::Measuring;
      publish();
      result = run_.measure(index, [this](const Reading& reading) { seen(reading); });
      if (result != PatchResult::Measured) break;
      busyMs_ += clock_.milliseconds() - patchStartMs_;
    }
    parts_.gate.close();
    view_.stage = endStage(result);
    view_.kept = run_.kept();
    view_.secondsLeft.reset();
    view_.errorName = run_.problem().name;
    view_.advice = run_.problem().advice;
    publish();
    return result;
  }

 private:
  // Shows the patch at `index` and waits, through pauses, until a page has
  // painted it; false on Ctrl-C.
  bool waitUntilPainted(size_t index) {
    const display::ChartPatch& patch = plan_.chart.patches[index];
    view_.stage = PatchStage::Showing;
    view_.index = index;
    view_.number = run_.kept() + 1;
    view_.kept = run_.kept();
    view_.id = patch.id;
    const display::Rgb shown = shownRgb(plan_, patch.rgb);
    view_.rgb[0] = shown.r;
    view_.rgb[1] = shown.g;
    view_.rgb[2] = shown.b;
    view_.secondsLeft = secondsLeft();
    patchStartMs_ = clock_.milliseconds();
    // Awaited before the pages hear of it, so that no report comes too soon.
    parts_.gate.expect(index);
    publish();
    while (!interrupted()) {
      for (const ControlRequest& request : parts_.controls.take(state_.paused ? kLongestWaitMs : 0)) apply(request);
      if (!state_.paused && parts_.gate.waitPainted(kLongestWaitMs)) return true;
    }
    return false;
  }

  // Only pause and resume reach the loop in patch mode (the server refuses
  // the rest). A patch's time is counted from the resume.
  void apply(const ControlRequest& request) {
    if (request.kind != ControlKind::Pause && request.kind != ControlKind::Resume) return;
    state_.paused = request.kind == ControlKind::Pause;
    if (!state_.paused) patchStartMs_ = clock_.milliseconds();
    publish();
  }

  // From the mean time of the patches measured so far.
  std::optional<int64_t> secondsLeft() const {
    const size_t done = run_.measuredNow();
    if (done == 0) return std::nullopt;
    const int64_t left = static_cast<int64_t>(run_.total() - run_.kept());
    return (busyMs_ * left / static_cast<int64_t>(done) + 999) / 1000;
  }

  void seen(const Reading& reading) {
    parts_.log.add(reading);
    parts_.hub.publish("reading", serve::readingJson(reading, correction_));
    const InstrumentStatus status = !reading.failure                                    ? InstrumentStatus::Reading
                                    : reading.failure->code == ZEL_ERR_DEVICE_NOT_FOUND ? InstrumentStatus::Unplugged
                                                                                        : InstrumentStatus::Failing;
    if (status != state_.instrument) {
      state_.instrument = status;
      publish();
    }
  }

  void publish() {
    state_.patchesJson = serve::patchViewJson(view_);
    parts_.hub.setState(serve::stateJson(state_));
  }

  const PatchPlan& plan_;
  const RunClock& clock_;
  ServeParts& parts_;
  PatchRun run_;
  const std::string correction_;
  serve::MeterState state_;
  serve::PatchView view_;
  int64_t patchStartMs_ = 0;
  int64_t busyMs_ = 0;  // the time the patches measured so far took
};

}  // namespace

int runPatchWindow(const ReadOptions& options, const PatchPlan& plan, const DeviceInfo& info, const RunClock& clock,
                   ServeParts& parts) {
  PatchWindow window(options, plan, info, clock, parts);
  if (const Outcome<void> resumable = window.run().resumable(); !resumable) {
    std::fprintf(stderr, "zel-read: --resume: %s: %s\n", options.fileOutput.c_str(), resumable.error.c_str());
    return kExitUsage;
  }
  startServing(parts.server, options, "the patch window");
  const PatchResult result = window.measureAll();
  const int status = window.run().finish(result);
  std::fflush(stdout);
  if (result != PatchResult::Interrupted) sleepUnlessInterrupted(kLastWordMs);
  parts.server.stop();
  return status;
}

}  // namespace zel::tools
