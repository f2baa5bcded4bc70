// serve --patches: the paint gate and the run's state for the page.
#include "tools/serve/patch_window.h"

#include <chrono>

#include "tools/reading/read_format.h"
#include "tools/serve/meter_events.h"

namespace zel::tools::serve {

namespace {

constexpr int kRgbDecimals = 4;

const char* stageName(PatchStage stage) {
  switch (stage) {
    case PatchStage::Showing:
      return "showing";
    case PatchStage::Measuring:
      return "measuring";
    case PatchStage::Done:
      return "done";
    case PatchStage::Stopped:
      return "stopped";
    case PatchStage::Interrupted:
      return "interrupted";
  }
  // Reached only by a value outside the enumerators: the switch has no default, so a compiler can
  // warn when a new stage is left out.
  return "showing";
}

constexpr int kPassUvDecimals = 4;
constexpr int kPassShareDecimals = 4;

std::string calibrationJson(const CalibrationView& view) {
  std::string last = "null";
  if (view.last) {
    const CalibrationPass& p = *view.last;
    last = "{\"pass\":" + std::to_string(p.pass) + ",\"readings\":" + std::to_string(p.readings) +
           ",\"white_delta_uv\":" + fixedText(p.whiteDeltaUv, kPassUvDecimals) +
           ",\"white_luminance_error\":" + fixedText(p.whiteLuminanceError, kPassShareDecimals) +
           ",\"greys_delta_uv\":" + fixedText(p.greysDeltaUv, kPassUvDecimals) +
           ",\"greys_luminance_error\":" + fixedText(p.greysLuminanceError, kPassShareDecimals) + "}";
  }
  return "{\"most\":" + std::to_string(view.most) + ",\"readings\":" + std::to_string(view.readings) +
         ",\"last\":" + last + "}";
}

}  // namespace

// Clearing painted_ along with the new index drops a report accepted for an earlier patch but not
// yet taken, so the next waitPainted() cannot return true for the wrong one.
void PatchGate::expect(size_t index) {
  const std::lock_guard<std::mutex> lock(mutex_);
  expected_ = index;
  painted_ = false;
}

// Also drops an accepted report the loop has not taken. It notifies nobody, so a wait already
// under way is not ended by it.
void PatchGate::close() {
  const std::lock_guard<std::mutex> lock(mutex_);
  expected_.reset();
  painted_ = false;
}

PaintVerdict PatchGate::painted(size_t index) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!expected_) return PaintVerdict::NotWaiting;
    if (*expected_ != index) return PaintVerdict::WrongPatch;
    // Closed at once: the same report again, before the loop has woken,
    // is not a second painting.
    expected_.reset();
    painted_ = true;
  }
  // The flag was set under the mutex, so the wake-up cannot be missed; notifying after its release
  // spares the woken loop from blocking on it at once.
  reported_.notify_one();
  return PaintVerdict::Accepted;
}

bool PatchGate::waitPainted(int64_t waitMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is tested before sleeping too: a report that came before this call is taken at
  // once, even with a `waitMs` of 0, and a spurious wake-up goes back to waiting.
  if (!reported_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return painted_; })) return false;
  painted_ = false;
  return true;
}

std::string patchViewJson(const PatchView& view) {
  return "{\"stage\":\"" + std::string(stageName(view.stage)) + "\",\"index\":" + std::to_string(view.index) +
         ",\"number\":" + std::to_string(view.number) + ",\"total\":" + std::to_string(view.total) +
         ",\"kept\":" + std::to_string(view.kept) + ",\"id\":" + jsonString(view.id) + ",\"rgb\":[" +
         fixedText(view.rgb[0], kRgbDecimals) + "," + fixedText(view.rgb[1], kRgbDecimals) + "," +
         fixedText(view.rgb[2], kRgbDecimals) +
         "],\"seconds_left\":" + (view.secondsLeft ? std::to_string(*view.secondsLeft) : std::string("null")) +
         ",\"output\":" + jsonString(view.output) +
         ",\"error\":" + (view.errorName.empty() ? std::string("null") : jsonString(view.errorName)) +
         ",\"advice\":" + jsonString(view.advice) +
         ",\"calibration\":" + (view.calibration ? calibrationJson(*view.calibration) : std::string("null")) + "}";
}

}  // namespace zel::tools::serve
