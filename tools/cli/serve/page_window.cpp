// The patch window's page: showing, awaiting the paint, pausing, and the
// readings heard.
#include "tools/cli/serve/page_window.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "tools/reading/read_format.h"
#include "tools/terminal/terminal.h"

namespace zel::tools {

namespace {

// After the run's end the server goes on this long, for the pages to hear
// how it ended; after Ctrl-C, which asks to be done, for as long as the
// stream of a page that waits takes to send it.
constexpr unsigned kLastWordMs = 1500;
constexpr unsigned kInterruptedWordMs = 300;

}  // namespace

using serve::ControlKind;
using serve::ControlRequest;
using serve::InstrumentStatus;
using serve::PatchStage;

PageWindow::PageWindow(const ReadOptions& options, const DeviceInfo& info, const RunClock& clock, ServeParts& parts)
    : clock_(clock), parts_(parts), correction_(correctionName(options)) {
  state_.model = info.model;
  state_.idJson = jsonIdText(info.idText);
  state_.calibration = options.calibration.value_or(0);
  view_.output = options.fileOutput;
}

void PageWindow::publish() {
  state_.patchesJson = serve::patchViewJson(view_);
  parts_.hub.setState(serve::stateJson(state_));
}

bool PageWindow::waitUntilPainted() {
  view_.stage = PatchStage::Showing;
  shownAtMs_ = clock_.milliseconds();
  // Awaited before the pages hear of it, so that no report comes too soon.
  parts_.gate.expect(view_.index);
  publish();
  while (!interrupted()) {
    for (const ControlRequest& request : parts_.controls.take(state_.paused ? kLongestWaitMs : 0)) apply(request);
    if (!state_.paused && parts_.gate.waitPainted(kLongestWaitMs)) return true;
  }
  return false;
}

void PageWindow::measuring() {
  view_.stage = PatchStage::Measuring;
  publish();
}

void PageWindow::apply(const ControlRequest& request) {
  if (request.kind != ControlKind::Pause && request.kind != ControlKind::Resume) return;
  state_.paused = request.kind == ControlKind::Pause;
  // A patch's time is counted from the resume.
  if (!state_.paused) shownAtMs_ = clock_.milliseconds();
  publish();
}

void PageWindow::seen(const Reading& reading) {
  parts_.log.add(reading);
  parts_.hub.publish("reading", serve::readingJson(reading, correction_));
  if (reading.failure) failedCode_ = reading.failure->code;
  const InstrumentStatus status = !reading.failure                                    ? InstrumentStatus::Reading
                                  : reading.failure->code == ZEL_ERR_DEVICE_NOT_FOUND ? InstrumentStatus::Unplugged
                                                                                      : InstrumentStatus::Failing;
  if (status != state_.instrument) {
    state_.instrument = status;
    publish();
  }
}

void PageWindow::end(PatchStage stage) {
  parts_.gate.close();
  view_.stage = stage;
  view_.secondsLeft.reset();
  publish();
}

void stopServing(ServeParts& parts, bool interruptedRun) {
  std::fflush(stdout);
  if (interruptedRun) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kInterruptedWordMs));
  } else {
    sleepUnlessInterrupted(kLastWordMs);
  }
  parts.server.stop();
}

}  // namespace zel::tools
