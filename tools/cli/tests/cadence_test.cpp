// When the readings of a series start, on a clock the test drives: a
// cadence from the first reading, without drift, and the progress line.
#include "tools/cli/session/cadence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zel::tools {
namespace {

// A series on a fake clock: each reading takes `durations[i % size]` ms,
// and every sleep oversleeps by `oversleepMs`, as a loaded machine does.
// Returns the start times of the readings that start before `endMs`.
std::vector<int64_t> startsUntil(int64_t endMs, uint32_t intervalMs, const std::vector<int64_t>& durations,
                                 int64_t oversleepMs, std::vector<bool>* late = nullptr) {
  const int64_t origin = 5000;  // the fake steady clock does not start at 0
  int64_t now = origin;
  Cadence cadence(now, intervalMs);
  std::vector<int64_t> starts;
  for (size_t i = 0; now - origin < endMs; ++i) {
    starts.push_back(now - origin);
    now += durations[i % durations.size()];
    const Cadence::Next next = cadence.next(now);
    if (late != nullptr) late->push_back(next.late);
    EXPECT_EQ(cadence.remainingMs(now), next.waitMs);
    now += next.waitMs + (next.waitMs > 0 ? oversleepMs : 0);
  }
  return starts;
}

TEST(Cadence, AnHourAtOneSecondHasThirtySixHundredReadings) {
  struct Case {
    const char* name;
    std::vector<int64_t> durations;
    int64_t oversleepMs;
  };
  const Case cases[] = {
      {"instant readings, exact sleeps", {0}, 0},
      {"readings of 40 to 400 ms", {40, 400, 120, 75}, 0},
      {"and every sleep 7 ms long", {40, 400, 120, 75}, 7},
  };
  for (const Case& c : cases) {
    const std::vector<int64_t> starts = startsUntil(3600 * 1000, 1000, c.durations, c.oversleepMs);
    EXPECT_NEAR(static_cast<double>(starts.size()), 3600.0, 1.0) << c.name;
    // Every reading starts on the grid of the first, give or take the oversleep.
    for (size_t i = 0; i < starts.size(); ++i) {
      ASSERT_GE(starts[i], static_cast<int64_t>(i) * 1000) << c.name << " reading " << i;
      ASSERT_LE(starts[i], static_cast<int64_t>(i) * 1000 + c.oversleepMs) << c.name << " reading " << i;
    }
  }
}

TEST(Cadence, AReadingLongerThanTheIntervalStartsTheNextAtOnce) {
  std::vector<bool> late;
  // Readings of 100 ms at 250 ms, but the third takes 600 ms.
  const std::vector<int64_t> starts = startsUntil(1501, 250, {100, 100, 600, 100, 100, 100}, 0, &late);
  ASSERT_GE(starts.size(), 6u);
  EXPECT_EQ(starts[0], 0);
  EXPECT_EQ(starts[1], 250);
  EXPECT_EQ(starts[2], 500);
  // It ended at 1100: the next starts then, and is said to be late.
  EXPECT_EQ(starts[3], 1100);
  EXPECT_FALSE(late[0]);
  EXPECT_FALSE(late[1]);
  EXPECT_TRUE(late[2]);
  EXPECT_FALSE(late[3]);
  // The grid goes on from the first reading; the points overrun are skipped.
  EXPECT_EQ(starts[4], 1250);
  EXPECT_EQ(starts[5], 1500);
}

TEST(Cadence, NoIntervalMeansBackToBackAndNeverLate) {
  std::vector<bool> late;
  const std::vector<int64_t> starts = startsUntil(1000, 0, {30}, 0, &late);
  EXPECT_EQ(starts.size(), 34u);
  for (size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(starts[i], static_cast<int64_t>(i) * 30);
  for (const bool l : late) EXPECT_FALSE(l);
}

TEST(Cadence, ProgressSaysReadingsFailuresAndTimeLeft) {
  struct Case {
    uint32_t done;
    uint32_t count;
    int64_t failed;
    uint32_t intervalMs;
    int64_t elapsedMs;
    const char* text;
  };
  const Case cases[] = {
      {12, 3600, 1, 1000, 11500, "reading 12 of 3600, 1 failed, about 59 min 48 s left"},
      {1, 3, 0, 10, 5, "reading 1 of 3, 0 failed, about 1 s left"},
      {3, 3, 0, 10, 30, "reading 3 of 3, 0 failed, about 0 s left"},
      {2, 10000, 0, 60000, 60010, "reading 2 of 10000, 0 failed, about 166 h 38 min left"},
      // Readings of a second each at --interval 0, and at 200 ms: their pace.
      {1, 10, 0, 0, 1000, "reading 1 of 10, 0 failed, about 9 s left"},
      {3, 10, 0, 200, 3000, "reading 3 of 10, 0 failed, about 7 s left"},
  };
  for (const Case& c : cases) EXPECT_EQ(progressText(c.done, c.count, c.failed, c.intervalMs, c.elapsedMs), c.text);
}

TEST(PatchProgress, EstimatesTheTimeLeftFromThePatchesMeasured) {
  struct Case {
    size_t number, count, measured;
    int64_t elapsedMs;
    const char* text;
  };
  const Case cases[] = {
      {1, 30, 0, 0, "patch 1 of 30"},  // nothing measured yet: no estimate
      // 4 patches in 8 s: 2 s each; patch 5 and the 25 after it are left.
      {5, 30, 4, 8000, "patch 5 of 30, about 52 s left"},
      // Resumed at patch 21: 2 measured in 3 s, patches 23 to 30 left.
      {23, 30, 2, 3000, "patch 23 of 30, about 12 s left"},
      {30, 30, 29, 2900, "patch 30 of 30, about 1 s left"},
      // 1.5 s each for 499 patches: 748.5 s, rounded up.
      {2, 500, 1, 1500, "patch 2 of 500, about 12 min 29 s left"},
  };
  for (const Case& c : cases) EXPECT_EQ(patchProgressText(c.number, c.count, c.measured, c.elapsedMs), c.text);
}

}  // namespace
}  // namespace zel::tools
