// The plot's panels over time: one value of the readings (Y, or the change
// of chromaticity) against the time since the first reading, its scale
// taken from a first pass over the log and its trace from a second.
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/plot/plot_geometry.h"

namespace zel::tools::plot {

// A value at a time; no value for a failed reading, which leaves a gap.
struct TimePoint {
  double seconds;
  std::optional<double> value;
};

// The extent of a panel's points: its latest time and its least and
// greatest value.
struct SeriesRange {
  double t1 = 0;
  double v0 = HUGE_VAL;
  double v1 = -HUGE_VAL;
  size_t values = 0;
  void add(const TimePoint& p);
};

// A panel at `top` of the page over `range`; nonNegative values leave no
// room below 0. It keeps the points themselves up to kMostSeriesPoints
// values, else the least and the greatest value of each pixel column, so
// that it takes the same memory for a log of any length.
class SeriesPanel {
 public:
  SeriesPanel(const SeriesRange& range, double top, bool nonNegative);

  // The points of the range, in their order.
  void add(const TimePoint& p);

  // The panel `id`, titled `title`, its values in `unit`; the time axis
  // counts from `start`, which its label names.
  void write(std::ostringstream& svg, const char* id, const char* title, const char* unit, const char* colour,
             const std::string& start) const;

 private:
  void writeTrace(std::ostringstream& svg, const char* colour) const;

  size_t values_;
  double stepT_;
  double stepV_;
  double timeUnitSeconds_;
  const char* timeUnitName_;
  Frame frame_;
  // A gap is kept once however many readings in a row failed: it only
  // breaks the line.
  std::vector<TimePoint> points_;
  std::vector<double> low_;
  std::vector<double> high_;
};

}  // namespace zel::tools::plot
