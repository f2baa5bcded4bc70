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

// The whole screen, lines ending in '\n', none wider than 80 columns.
// With a reference white it adds CIELAB and CIEDE2000 of the latest reading.
std::string watchScreen(const WatchSettings& settings, const SeriesStatistics& statistics, const Drift& drift,
                        const std::optional<Reading>& latest, const std::string& lastFailure);

// `screen` cut for a terminal of `columns` by `rows`: each line to at most
// `columns` characters (UTF-8 sequences count as one), since a wrapped line
// takes rows the redraw cannot count, and to at most `rows` - 1 lines, since
// the cursor cannot move back above the top. Lines end in '\n'.
std::string fitScreen(const std::string& screen, int columns, int rows);

// The lines of a screen, which is how far the redraw moves back up.
int screenLines(const std::string& screen);

}  // namespace zel::tools
