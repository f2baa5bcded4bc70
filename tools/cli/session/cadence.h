// When the readings of a series start: every interval from the first,
// on a fixed grid so that the series does not drift, and how a series to a
// file reports its progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zel::tools {

class Cadence {
 public:
  // The first reading starts at `startMs` (any steady clock).
  Cadence(int64_t startMs, uint32_t intervalMs);

  struct Next {
    int64_t waitMs;  // from `nowMs` until the next reading starts
    bool late;       // the last reading outlasted its interval: the next starts at once
  };

  // Once a reading has ended at `nowMs`: when the next one starts. It is
  // the next point of the grid; a late one starts at once, and the grid
  // goes on from there (the points it overran are skipped).
  Next next(int64_t nowMs);

  // How long from `nowMs` until the reading that next() scheduled starts.
  int64_t remainingMs(int64_t nowMs) const;

 private:
  int64_t startMs_;
  int64_t intervalMs_;
  int64_t slot_ = 0;  // the grid point of the reading last started
};

// "59 min 48 s", "2 h 5 min", "3 s": a time left, rounded up to the second.
std::string durationText(int64_t ms);

// "reading 12 of 3600, 1 failed, about 59 min 48 s left" for a series of
// `count` readings every `intervalMs`, `done` of them taken in `elapsedMs`
// from the first's start: the readings' own pace where they take longer
// than the interval.
std::string progressText(uint32_t done, uint32_t count, int64_t failed, uint32_t intervalMs, int64_t elapsedMs);

// "patch 5 of 30, about 12 s left" for patch `number` of `count`, the time
// left estimated from the `measured` patches that took `elapsedMs`; no
// estimate before the first.
std::string patchProgressText(size_t number, size_t count, size_t measured, int64_t elapsedMs);

}  // namespace zel::tools
