// What the meter page may ask of the reading loop, read from a control
// request's `action` and `value` and checked before the loop sees it, and
// the box the requests wait in until the loop takes them between readings.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "colorimetry/colorimetry.h"
#include "tools/common/outcome.h"

namespace zel::tools::serve {

using zel::colorimetry::Xyz;

enum class ControlKind {
  Pause,
  Resume,
  Interval,     // value: milliseconds
  Calibration,  // value: the record, 0 to 3
  Target,       // value: X,Y,Z
  TakeTarget,   // the latest good reading becomes the target
  Primary,      // value: red, green or blue, which the page now shows full: the next good reading is of it
};

struct ControlRequest {
  ControlKind kind = ControlKind::Pause;
  uint32_t intervalMs = 0;
  int32_t calibration = 0;
  Xyz target{0.0, 0.0, 0.0};
  int primary = 0;  // 0 red, 1 green, 2 blue
};

// The request, or the reason it is refused.
Outcome<ControlRequest> parseControl(std::string_view action, std::string_view value);

class ControlBox {
 public:
  explicit ControlBox(size_t capacity);

  // False when the loop has more requests waiting than the box holds.
  bool post(const ControlRequest& request);

  // The requests waiting, after waiting up to `waitMs` for one.
  std::vector<ControlRequest> take(int64_t waitMs);

 private:
  const size_t capacity_;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<ControlRequest> waiting_;
};

}  // namespace zel::tools::serve
