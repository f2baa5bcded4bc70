// serve --patches and serve --calibrate: the gate between the page and the
// reading loop (the loop says which patch it waits to see painted, a
// page's report of it opens the gate, any other report is refused), and
// what the page is told of the run, as one JSON object inside the
// session's state.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace zel::tools::serve {

enum class PaintVerdict {
  Accepted,    // the patch the loop waits for
  WrongPatch,  // the loop waits for another one
  NotWaiting,  // the loop is measuring, or the run is over
};

class PatchGate {
 public:
  // The loop waits for the page to paint the chart's patch at `index`.
  void expect(size_t index);
  // No patch is awaited: one is being measured, or the run is over.
  void close();

  // A page's report that it painted the patch at `index`; the one accepted
  // closes the gate.
  PaintVerdict painted(size_t index);

  // Whether the awaited patch was painted, waiting up to `waitMs` for it;
  // once true, the gate is closed until the next expect().
  bool waitPainted(int64_t waitMs);

 private:
  std::mutex mutex_;
  std::condition_variable reported_;
  std::optional<size_t> expected_;
  bool painted_ = false;
};

enum class PatchStage { Showing, Measuring, Done, Stopped, Interrupted };

// serve --calibrate: a pass of the loop, as the terminal shows it.
struct CalibrationPass {
  size_t pass = 0;
  size_t readings = 0;  // taken by its end
  double whiteDeltaUv = 0.0;
  double whiteLuminanceError = 0.0;  // measured / target - 1
  double greysDeltaUv = 0.0;         // the worst of the greys from 10 % up
  double greysLuminanceError = 0.0;
};

struct CalibrationView {
  size_t most = 0;      // readings at most
  size_t readings = 0;  // taken so far
  std::optional<CalibrationPass> last;
};

struct PatchView {
  PatchStage stage = PatchStage::Showing;
  size_t index = 0;   // the chart's patch on the page, which it reports painted
  size_t number = 0;  // patch `number` of `total`, from 1
  size_t total = 0;
  size_t kept = 0;                  // patches in the file
  std::string id;                   // its SAMPLE_ID
  double rgb[3] = {0.0, 0.0, 0.0};  // R, G, B in percent, as the chart has them
  std::optional<int64_t> secondsLeft;
  std::string output;     // the .ti3's name as the command line gave it
  std::string errorName;  // what stopped the run, and the advice
  std::string advice;
  // serve --calibrate's: each grey is a patch of its own, numbered by the
  // readings; nothing for serve --patches.
  std::optional<CalibrationView> calibration;
};

std::string patchViewJson(const PatchView& view);

}  // namespace zel::tools::serve
