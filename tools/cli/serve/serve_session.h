// What zel-read serve's two modes share: the hub the pages read, the
// controls' box, the session's CSV and the bound server; and the patch
// window's runs over them (serve_patches.cpp and serve_calibrate.cpp, where
// zel-read has patches).
#pragma once

#include <cstdint>

#include "tools/cli/core/read_options.h"
#include "tools/cli/display/patch_plan.h"
#include "tools/cli/session/run_clock.h"
#include "tools/serve/event_hub.h"
#include "tools/serve/meter_controls.h"
#include "tools/serve/meter_server.h"
#include "tools/serve/patch_window.h"
#include "tools/serve/session_log.h"
#include "zel.h"

namespace zel::tools {

// Ctrl-C and the controls are looked at at least this often, in either
// mode.
constexpr int64_t kLongestWaitMs = 100;

struct ServeParts {
  serve::EventHub& hub;
  serve::ControlBox& controls;
  serve::SessionLog& log;
  serve::PatchGate& gate;
  serve::MeterServer& server;
};

// The name the logs give the --ccmx matrix; empty without one.
std::string correctionName(const ReadOptions& options);

// Starts the bound server and prints its address (`what` is at it), and
// opens the browser on it with --open.
void startServing(serve::MeterServer& server, const ReadOptions& options, const char* what);

// The plan's patches measured as the page paints them, with the server
// bound but not started; the exit status, as patches' is.
int runPatchWindow(const ReadOptions& options, const PatchPlan& plan, const DeviceInfo& info, const RunClock& clock,
                   ServeParts& parts);

// serve --calibrate: the calibration loop's greys painted by the page and
// read, with the server bound but not started; the exit status, as
// calibrate's is.
int runCalibrateWindow(const ReadOptions& options, const DeviceInfo& info, const RunClock& clock, ServeParts& parts);

}  // namespace zel::tools
