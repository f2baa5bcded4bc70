// zel-read serve --patches: the page is the display under test. For each
// patch the loop tells the pages which one to paint, waits for one of them
// to report it painted, and then measures it as patches does; the pages
// hear of each reading and of the run's progress and end.
#include <cstdio>

#include "tools/cli/core/exit_status.h"
#include "tools/cli/display/patch_run.h"
#include "tools/cli/serve/page_window.h"
#include "tools/cli/serve/serve_session.h"

namespace zel::tools {

namespace {

using serve::PatchStage;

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
      : plan_(plan), clock_(clock), page_(options, info, clock, parts), run_(options, plan, info, clock) {
    page_.view().total = run_.total();
  }

  PatchRun& run() { return run_; }

  PatchResult measureAll() {
    PatchResult result = PatchResult::Measured;
    for (const size_t index : plan_.todo) {
      if (!waitUntilPainted(index)) {
        result = PatchResult::Interrupted;
        break;
      }
      page_.measuring();
      result = run_.measure(index, [this](const Reading& reading) { page_.seen(reading); });
      if (result != PatchResult::Measured) break;
      busyMs_ += clock_.milliseconds() - page_.shownAtMs();
    }
    serve::PatchView& view = page_.view();
    view.kept = run_.kept();
    view.errorName = run_.problem().name;
    view.advice = run_.problem().advice;
    page_.end(endStage(result));
    return result;
  }

 private:
  // Shows the patch at `index` and waits until a page has painted it;
  // false on Ctrl-C.
  bool waitUntilPainted(size_t index) {
    const display::ChartPatch& patch = plan_.chart.patches[index];
    serve::PatchView& view = page_.view();
    view.index = index;
    view.number = run_.kept() + 1;
    view.kept = run_.kept();
    view.id = patch.id;
    const display::Rgb shown = shownRgb(plan_, patch.rgb);
    view.rgb[0] = shown.r;
    view.rgb[1] = shown.g;
    view.rgb[2] = shown.b;
    view.secondsLeft = secondsLeft();
    return page_.waitUntilPainted();
  }

  // From the mean time of the patches measured so far.
  std::optional<int64_t> secondsLeft() const {
    const size_t done = run_.measuredNow();
    if (done == 0) return std::nullopt;
    const int64_t left = static_cast<int64_t>(run_.total() - run_.kept());
    return (busyMs_ * left / static_cast<int64_t>(done) + 999) / 1000;
  }

  const PatchPlan& plan_;
  const RunClock& clock_;
  PageWindow page_;
  PatchRun run_;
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
  stopServing(parts, result == PatchResult::Interrupted);
  return status;
}

}  // namespace zel::tools
