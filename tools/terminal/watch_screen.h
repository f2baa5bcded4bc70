// What zel-read watch shows on a terminal: the latest reading, the running
// statistics, and how far the readings have moved since the start and over
// the last minute.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "tools/reading/reading.h"
#include "tools/reading/statistics.h"
#include "tools/terminal/screen_layout.h"

namespace zel::tools {

class Drift {
 public:
  struct Change {
    double luminance;  // cd/m2 (or the ambient level)
    double relative;   // of the earlier value, or NaN when that was 0
    double uvPrime;    // distance in CIE 1976 u' v'; NaN for ambient
    double seconds;
  };

  // Readings without a luminance and chromaticity (failed, or a value out
  // of range) are left out.
  void add(const Reading& reading);
  std::optional<Change> sinceStart() const;
  std::optional<Change> overLastMinute() const;

 private:
  struct Point {
    double seconds;
    double y;
    double u;
    double v;
  };
  static Change between(const Point& a, const Point& b);
  std::optional<Point> first_;
  std::deque<Point> window_;
};

// "dY +0.120 cd/m2 (+0.12 %)  du'v' 0.00031  over 60 s", or "-".
std::string changeText(const std::optional<Drift::Change>& change, bool ambient);

// What the screen says of the run it shows.
struct WatchSettings {
  bool ambient = false;              // the ambient-light level in place of X, Y, Z
  uint32_t intervalMs = 0;           // between the starts of two readings
  bool reference = false;            // a reference white is set
  bool whiteIsFirstReading = false;  // and it is the run's first reading
};

// The screen, its values ranked for a terminal too small to show them all
// (fitLayout). With a reference white it adds CIELAB and CIEDE2000 of the
// latest reading.
ScreenLayout watchLayout(const WatchSettings& settings, const SeriesStatistics& statistics, const Drift& drift,
                         const std::optional<Reading>& latest, const std::string& lastFailure);

// The whole screen, lines ending in '\n', none wider than 80 columns.
std::string watchScreen(const WatchSettings& settings, const SeriesStatistics& statistics, const Drift& drift,
                        const std::optional<Reading>& latest, const std::string& lastFailure);

}  // namespace zel::tools
