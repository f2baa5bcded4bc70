// The page as the display under test, for serve --patches and serve
// --calibrate: what it is told (the session's state with the run's view),
// each patch shown and awaited until a page reports it painted (through
// pauses), and each reading handed to the pages and the session's log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tools/cli/core/read_options.h"
#include "tools/cli/serve/serve_session.h"
#include "tools/cli/session/run_clock.h"
#include "tools/reading/reading.h"
#include "tools/serve/meter_events.h"
#include "tools/serve/patch_window.h"
#include "zel.h"

namespace zel::tools {

class PageWindow {
 public:
  PageWindow(const ReadOptions& options, const DeviceInfo& info, const RunClock& clock, ServeParts& parts);

  // What the pages are told of the run; publish() sends it.
  serve::PatchView& view() { return view_; }
  void publish();

  // Shows the view's patch (its index and RGB, set by the caller) and
  // waits, through pauses, until a page has painted it; false on Ctrl-C.
  bool waitUntilPainted();
  // The patch painted is being measured.
  void measuring();
  // Each reading of it, for the pages and the log.
  void seen(const Reading& reading);
  // The run is over (its stage): no report is taken any more.
  void end(serve::PatchStage stage);

  // When the patch was last shown, or the run resumed.
  int64_t shownAtMs() const { return shownAtMs_; }
  // The last failed reading's code, if one failed.
  const std::optional<int32_t>& failedCode() const { return failedCode_; }

 private:
  // Only pause and resume reach the loop in the patch window (the server
  // refuses the rest).
  void apply(const serve::ControlRequest& request);

  const RunClock& clock_;
  ServeParts& parts_;
  const std::string correction_;
  serve::MeterState state_;
  serve::PatchView view_;
  int64_t shownAtMs_ = 0;
  std::optional<int32_t> failedCode_;
};

// The run's end: the server goes on a little, for the pages to hear how it
// ended (a Ctrl-C too); then it stops.
void stopServing(ServeParts& parts, bool interruptedRun);

}  // namespace zel::tools
