// When the readings of a series start, on a fixed grid from the first, and
// the progress line of a series to a file.
#include "tools/cli/session/cadence.h"

#include <algorithm>

namespace zel::tools {

namespace {

constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kSecondsPerMinute = 60;
constexpr int64_t kSecondsPerHour = 3600;

}  // namespace

std::string durationText(int64_t ms) {
  const int64_t seconds = (ms + kMsPerSecond - 1) / kMsPerSecond;
  const int64_t hours = seconds / kSecondsPerHour;
  const int64_t minutes = seconds / kSecondsPerMinute % kSecondsPerMinute;
  const int64_t rest = seconds % kSecondsPerMinute;
  if (hours > 0) return std::to_string(hours) + " h " + std::to_string(minutes) + " min";
  if (minutes > 0) return std::to_string(minutes) + " min " + std::to_string(rest) + " s";
  return std::to_string(rest) + " s";
}

Cadence::Cadence(int64_t startMs, uint32_t intervalMs) : startMs_(startMs), intervalMs_(intervalMs) {}

Cadence::Next Cadence::next(int64_t nowMs) {
  ++slot_;
  const int64_t due = startMs_ + slot_ * intervalMs_;
  if (nowMs <= due) return Next{due - nowMs, false};
  // The reading that starts now belongs to the last grid point it passed.
  if (intervalMs_ > 0) slot_ = (nowMs - startMs_) / intervalMs_;
  return Next{0, intervalMs_ > 0};
}

int64_t Cadence::remainingMs(int64_t nowMs) const {
  const int64_t due = startMs_ + slot_ * intervalMs_;
  return due > nowMs ? due - nowMs : 0;
}

std::string progressText(uint32_t done, uint32_t count, int64_t failed, uint32_t intervalMs, int64_t elapsedMs) {
  // Readings that take longer than the interval set the pace themselves.
  const int64_t pace = std::max<int64_t>(intervalMs, done > 0 ? elapsedMs / done : 0);
  const int64_t left = static_cast<int64_t>(count - done) * pace;
  return "reading " + std::to_string(done) + " of " + std::to_string(count) + ", " + std::to_string(failed) +
         " failed, about " + durationText(left) + " left";
}

std::string patchProgressText(size_t number, size_t count, size_t measured, int64_t elapsedMs) {
  std::string text = "patch " + std::to_string(number) + " of " + std::to_string(count);
  if (measured == 0) return text;
  const int64_t left = elapsedMs * static_cast<int64_t>(count - number + 1) / static_cast<int64_t>(measured);
  return text + ", about " + durationText(left) + " left";
}

}  // namespace zel::tools
