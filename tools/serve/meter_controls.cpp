// The meter page's control requests, checked, and the box they wait in.
#include "tools/serve/meter_controls.h"

#include <chrono>

#include "text/number_syntax.h"
#include "tools/common/colour_syntax.h"
#include "tools/common/reading_limits.h"

namespace zel::tools::serve {

namespace {

// The refusal text in parseControl spells out these records, so the two change together.
constexpr uint64_t kMaxCalibration = 3;

struct ActionName {
  const char* name;
  ControlKind kind;
};

constexpr ActionName kActions[] = {
    {"pause", ControlKind::Pause},       {"resume", ControlKind::Resume},
    {"interval", ControlKind::Interval}, {"calibration", ControlKind::Calibration},
    {"target", ControlKind::Target},     {"take-target", ControlKind::TakeTarget},
    {"primary", ControlKind::Primary},
};

constexpr const char* kPrimaryNames[3] = {"red", "green", "blue"};

}  // namespace

Outcome<ControlRequest> parseControl(std::string_view action, std::string_view value) {
  const ActionName* found = nullptr;
  for (const ActionName& a : kActions) {
    if (action == a.name) found = &a;
  }
  if (found == nullptr) return failure<ControlRequest>("unknown action");
  ControlRequest request;
  request.kind = found->kind;
  switch (found->kind) {
    case ControlKind::Interval: {
      const std::optional<uint64_t> ms = zel::text::parseNumber(value, kMaxIntervalMs);
      if (!ms)
        return failure<ControlRequest>("the interval is a whole number of milliseconds from 0 to " +
                                       std::to_string(kMaxIntervalMs));
      request.intervalMs = static_cast<uint32_t>(*ms);
      break;
    }
    case ControlKind::Calibration: {
      const std::optional<uint64_t> index = zel::text::parseNumber(value, kMaxCalibration);
      if (!index) return failure<ControlRequest>("the calibration record is 0, 1, 2 or 3");
      request.calibration = static_cast<int32_t>(*index);
      break;
    }
    case ControlKind::Target: {
      const std::optional<Xyz> target = parseReferenceWhite(std::string(value));
      if (!target) return failure<ControlRequest>("the target is X,Y,Z: three positive decimal numbers");
      request.target = *target;
      break;
    }
    case ControlKind::Primary: {
      request.primary = -1;
      for (int c = 0; c < 3; ++c) {
        if (value == kPrimaryNames[c]) request.primary = c;
      }
      if (request.primary < 0) return failure<ControlRequest>("the primary is red, green or blue");
      break;
    }
    case ControlKind::Pause:
    case ControlKind::Resume:
    case ControlKind::TakeTarget:
      break;
  }
  return success(request);
}

ControlBox::ControlBox(size_t capacity) : capacity_(capacity) {}

bool ControlBox::post(const ControlRequest& request) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // A full box refuses the newcomer and keeps the older requests, without making the caller wait
    // for room: with a capacity of 2, the third post returns false until take() empties the box.
    if (waiting_.size() >= capacity_) return false;
    waiting_.push_back(request);
  }
  posted_.notify_one();
  return true;
}

std::vector<ControlRequest> ControlBox::take(int64_t waitMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns at once when a request already waits; after a timeout the result is an empty vector.
  posted_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return !waiting_.empty(); });
  // Copying and clearing under one lock means a request posted meanwhile is neither lost nor taken
  // twice; posting order is kept.
  std::vector<ControlRequest> taken(waiting_.begin(), waiting_.end());
  waiting_.clear();
  return taken;
}

}  // namespace zel::tools::serve
