// What watch shows: the change since the start and over the last minute,
// and a screen that fits 80 columns whatever the readings.
#include "tools/watch_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <sstream>

#include "zel.h"

namespace zel::tools {
namespace {

Reading greyAt(double seconds, int32_t y) {
  // A grey of D65 chromaticity, brightening by the second, then a shift
  // towards red from 90 s on.
  const int32_t x = static_cast<int32_t>(y * 0.95047);
  const int32_t z = static_cast<int32_t>(y * (seconds >= 90.0 ? 0.9 : 1.08883));
  const int32_t raw[3] = {x, y, z};
  return xyzReading("2026-01-02T03:04:05.006Z", seconds, raw, std::nullopt);
}

TEST(Drift, SinceTheStartAndOverTheLastMinute) {
  Drift drift;
  EXPECT_FALSE(drift.sinceStart());
  EXPECT_FALSE(drift.overLastMinute());
  for (int s = 0; s <= 120; s += 10) drift.add(greyAt(s, 100000 + 100 * s));
  // A failed reading and one out of range change nothing.
  drift.add(failedReading("t", 125.0, Failure{"xyz", ZEL_ERR_READ_FAILED, 1}));
  const int32_t broken[3] = {1, INT32_MIN, 1};
  drift.add(xyzReading("t", 126.0, broken, std::nullopt));

  const Drift::Change start = *drift.sinceStart();
  EXPECT_NEAR(start.luminance, 12.0, 1e-9);
  EXPECT_NEAR(start.relative, 0.12, 1e-9);
  EXPECT_DOUBLE_EQ(start.seconds, 120.0);
  const Drift::Change minute = *drift.overLastMinute();
  // Y rose 0.1 cd/m2 a second: 6 from the reading at 60 s to the one at 120 s.
  EXPECT_NEAR(minute.luminance, 6.0, 1e-9);
  EXPECT_DOUBLE_EQ(minute.seconds, 60.0);
  // The red shift came at 90 s: both windows see it, by the same amount.
  EXPECT_GT(minute.uvPrime, 0.005);
  EXPECT_NEAR(minute.uvPrime, start.uvPrime, 1e-4);

  EXPECT_EQ(changeText(minute, false).substr(0, 30), "dY +6.000 cd/m2 (+5.66 %)  du'");
  EXPECT_EQ(changeText(std::nullopt, false), "-");
}

TEST(WatchScreen, EveryLineFitsEightyColumns) {
  ReadOptions options;
  options.command = Command::Watch;
  options.intervalMs = 86400000;
  SeriesStatistics statistics;
  Drift drift;
  const int32_t huge[3] = {2147483647, 2147483646, 2147483645};
  const Reading latest = xyzReading("2026-01-02T03:04:05.006Z", 1e7, huge, std::nullopt);
  for (int i = 0; i < 3; ++i) {
    statistics.add(latest);
    drift.add(latest);
  }
  const int32_t green[3] = {35760, 71520, 11920};
  const Reading offLocus = xyzReading("2026-01-02T03:04:05.006Z", 2e7, green, std::nullopt);
  statistics.add(offLocus);
  drift.add(offLocus);
  const std::string lastFailure = ", last: ZEL_ERR_CONTROL_REQUEST_FAILED at 03:04:05.006Z";
  for (const Reading& shown : {latest, offLocus}) {
    const std::string screen = watchScreen(options, statistics, drift, shown, lastFailure);
    std::istringstream lines(screen);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
      ++count;
      EXPECT_LE(line.size(), 80u) << line;
    }
    EXPECT_EQ(count, 8) << screen;
  }
  options.ambient = true;
  SeriesStatistics ambient;
  ambient.add(ambientReading("2026-01-02T03:04:05.006Z", 0.0, 65535));
  const std::string screen =
      watchScreen(options, ambient, Drift{}, ambientReading("2026-01-02T03:04:05.006Z", 0.0, 65535), "");
  EXPECT_NE(screen.find("level 65535"), std::string::npos) << screen;
  EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 7) << screen;
}

}  // namespace
}  // namespace zel::tools
