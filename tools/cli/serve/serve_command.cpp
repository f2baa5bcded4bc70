// zel-read serve: the reading loop owns the instrument; the server's
// threads hand it the page's controls through a box it empties between
// readings, and it leaves each reading in the hub and the session's log.
#include "tools/cli/serve/serve_command.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "tools/cli/core/exit_status.h"
#include "tools/cli/display/adjustment_view.h"
#include "tools/cli/serve/serve_session.h"
#include "tools/cli/session/cadence.h"
#include "tools/cli/session/instrument_reader.h"
#include "tools/reading/error_names.h"
#include "tools/reading/read_format.h"
#include "tools/serve/event_hub.h"
#include "tools/serve/meter_controls.h"
#include "tools/serve/meter_events.h"
#include "tools/serve/meter_server.h"
#include "tools/serve/session_log.h"
#include "tools/terminal/terminal.h"

namespace zel::tools {

namespace {

using serve::ControlKind;
using serve::ControlRequest;
using serve::InstrumentStatus;

// Readings a new page is sent: ten minutes at five readings a second.
constexpr size_t kRingReadings = 3000;
constexpr size_t kMaxPages = 8;
constexpr size_t kMaxWaitingControls = 32;
// The session's CSV, on disk: over eleven hours at five readings a second,
// of which the newest half at least is kept past that.
constexpr size_t kMaxLogRows = 200000;

class MeterSession {
 public:
  MeterSession(const ReadOptions& options, const MeterAim& aim, const DeviceInfo& info, const RunClock& clock)
      : commandLine_(options),
        aim_(aim),
        session_(options),
        clock_(clock),
        cadence_(clock.milliseconds(), options.intervalMs.value_or(kDefaultIntervalMs)) {
    state_.model = info.model;
    state_.idJson = jsonIdText(info.idText);
    state_.calibration = options.calibration.value_or(0);
    state_.intervalMs = options.intervalMs.value_or(kDefaultIntervalMs);
    if (session_.target && !session_.white) session_.white = Reference{false, *session_.target};
    state_.target = session_.target;
    state_.aimJson = meterAimJson(aim_);
    reader_ = std::make_unique<InstrumentReader>(session_, clock_);
    state_.white = reader_->white();
  }

  const serve::MeterState& state() const { return state_; }

  // The reading's figures against the aim, as the page shows them; none
  // for a primary's.
  std::string adjustment(const Reading& reading) const {
    if (lastWasPrimary_ || !reading.derived) return "null";
    return adjustmentJson(aim_, reading.derived->xyz);
  }

  // One reading, unless paused.
  std::optional<Reading> read(bool late) {
    if (state_.paused) return std::nullopt;
    Reading reading = reader_->take();
    reading.late = late;
    InstrumentStatus status = InstrumentStatus::Reading;
    if (reading.failure) {
      status =
          reading.failure->code == ZEL_ERR_DEVICE_NOT_FOUND ? InstrumentStatus::Unplugged : InstrumentStatus::Failing;
    } else if (reading.derived) {
      takeAwaitedPrimary(reading.derived->xyz);
      if (!lastWasPrimary_) latest_ = reading.derived->xyz;
    }
    // A white taken from the first reading appears with it.
    stateChanged_ =
        stateChanged_ || status != state_.instrument || reader_->white().has_value() != state_.white.has_value();
    state_.instrument = status;
    state_.white = reader_->white();
    return reading;
  }

  // Waits for the next reading, carrying out the controls that come
  // meanwhile; returns whether the next reading is late.
  bool waitForNext(serve::ControlBox& controls, serve::EventHub& hub) {
    const Cadence::Next next = cadence_.next(clock_.milliseconds());
    restarted_ = false;
    publishIfChanged(hub);
    while (!interrupted()) {
      const int64_t remaining = cadence_.remainingMs(clock_.milliseconds());
      if (!state_.paused && (remaining <= 0 || restarted_)) break;
      const int64_t wait = state_.paused ? kLongestWaitMs : std::min(remaining, kLongestWaitMs);
      for (const ControlRequest& request : controls.take(std::max<int64_t>(wait, 0))) apply(request);
      publishIfChanged(hub);
    }
    return next.late && !restarted_;
  }

 private:
  void apply(const ControlRequest& request) {
    stateChanged_ = true;
    state_.notice.clear();
    switch (request.kind) {
      case ControlKind::Pause:
        state_.paused = true;
        break;
      case ControlKind::Resume:
        state_.paused = false;
        restart();
        break;
      case ControlKind::Interval:
        state_.intervalMs = request.intervalMs;
        restart();
        break;
      case ControlKind::Calibration:
        useCalibration(request.calibration);
        break;
      case ControlKind::Target:
        setTarget(request.target);
        break;
      case ControlKind::Primary:
        // The page shows it full from before it asked: the next reading is of it.
        awaitedPrimary_ = request.primary;
        restart();
        break;
      case ControlKind::TakeTarget:
        if (latest_ && latest_->X > 0.0 && latest_->Y > 0.0 && latest_->Z > 0.0) {
          setTarget(*latest_);
        } else {
          state_.notice = "no reading with X, Y and Z above zero to take as the target yet";
        }
        break;
    }
  }

  void takeAwaitedPrimary(const Xyz& xyz) {
    lastWasPrimary_ = awaitedPrimary_.has_value();
    if (!awaitedPrimary_) return;
    takePrimary(aim_, *awaitedPrimary_, xyz);
    awaitedPrimary_.reset();
    state_.aimJson = meterAimJson(aim_);
    stateChanged_ = true;
  }

  // The grid starts again from now: a reading at once, then every interval.
  void restart() {
    cadence_ = Cadence(clock_.milliseconds(), state_.intervalMs);
    restarted_ = true;
  }

  void useCalibration(int32_t index) {
    if (ZEL_UseCalibration(index) != 0) {
      state_.calibration = index;
      restart();
      return;
    }
    const Failure failure = lastFailure("calibration");
    const ErrorName* name = findErrorName(failure.code);
    state_.notice = "calibration " + std::to_string(index) + " not taken: " +
                    (name != nullptr ? std::string(name->name) + ": " + name->help : std::string("unknown error"));
  }

  // The target, and the white too unless the command line named one.
  void setTarget(const Xyz& target) {
    session_.target = target;
    if (!commandLine_.white) session_.white = Reference{false, target};
    reader_ = std::make_unique<InstrumentReader>(session_, clock_);
    state_.target = target;
    state_.white = reader_->white();
    aimAtTarget(aim_, target);
    state_.aimJson = meterAimJson(aim_);
    restart();
  }

  void publishIfChanged(serve::EventHub& hub) {
    if (!stateChanged_) return;
    hub.setState(serve::stateJson(state_));
    stateChanged_ = false;
  }

  const ReadOptions& commandLine_;
  MeterAim aim_;         // the white and luminance the figures are from; the page's target replaces it
  ReadOptions session_;  // the command line's options with the page's changes
  const RunClock& clock_;
  Cadence cadence_;
  std::unique_ptr<InstrumentReader> reader_;
  serve::MeterState state_;
  std::optional<Xyz> latest_;
  std::optional<int> awaitedPrimary_;  // the page shows this primary: the next good reading is of it
  bool lastWasPrimary_ = false;
  bool stateChanged_ = true;
  bool restarted_ = false;
};

}  // namespace

std::string correctionName(const ReadOptions& options) {
  return options.correction ? options.correction->name : std::string();
}

void startServing(serve::MeterServer& server, const ReadOptions& options, const char* what) {
  server.start();
  const std::string address = server.address();
  std::printf("zel-read: %s is at %s\nzel-read: Ctrl-C ends it\n", what, address.c_str());
  std::fflush(stdout);
  if (!options.openBrowser) return;
  if (const Outcome<void> opened = server.openInBrowser(); !opened) {
    std::fprintf(stderr, "zel-read: could not start a browser (%s); open the address above in one\n",
                 opened.error.c_str());
  }
}

int runServe(const ReadOptions& options, const PatchPlan* plan, const DeviceInfo& info, const RunClock& clock) {
  serve::EventHub hub(kRingReadings, kMaxPages);
  serve::ControlBox controls(kMaxWaitingControls);
  serve::SessionLog log(kMaxLogRows, correctionName(options));
  if (const Outcome<void> opened = log.open(); !opened) {
    std::fprintf(stderr, "zel-read: cannot keep the session's log in a temporary file: %s\n", opened.error.c_str());
    return kExitFailed;
  }
  serve::PatchGate gate;
  const bool patchWindow = plan != nullptr || options.calibrateWindow;
  serve::MeterServer server(hub, controls, log, patchWindow ? &gate : nullptr);
  if (const Outcome<void> bound = server.bind(options.port.value_or(0)); !bound) {
    std::fprintf(stderr, "zel-read: cannot listen on port %u: %s\n", static_cast<unsigned>(options.port.value_or(0)),
                 bound.error.c_str());
    return kExitFailed;
  }
  if (patchWindow) {
    ServeParts parts{hub, controls, log, gate, server};
    return plan != nullptr ? runPatchWindow(options, *plan, info, clock, parts)
                           : runCalibrateWindow(options, info, clock, parts);
  }
  const Outcome<MeterAim> aim = meterAimOf(options);
  if (!aim) {
    std::fprintf(stderr, "zel-read: %s\n", aim.error.c_str());
    return kExitFailed;
  }
  MeterSession session(options, *aim, info, clock);
  hub.setState(serve::stateJson(session.state()));
  startServing(server, options, "the meter");
  const std::string correction = correctionName(options);
  bool late = false;
  while (!interrupted()) {
    if (const std::optional<Reading> reading = session.read(late)) {
      log.add(*reading);
      hub.publish("reading", serve::readingJson(*reading, correction, session.adjustment(*reading)));
    }
    late = session.waitForNext(controls, hub);
  }
  server.stop();
  return kExitOk;
}

bool webServerBuilt() { return true; }

}  // namespace zel::tools
