// The plot's panels over time: one value of the readings (Y, or the change
// of chromaticity) against the time since the first reading.
#pragma once

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zel::tools::plot {

// A value at a time; no value for a failed reading, which leaves a gap.
struct TimePoint {
  double seconds;
  std::optional<double> value;
};

// The panel `id` at `top` of the page, titled `title`, its values in
// `unit`; nonNegative values leave no room below 0. The time axis counts
// from `start`, which its label names.
void timeSeries(std::ostringstream& svg, const char* id, const char* title, const char* unit, double top,
                const std::vector<TimePoint>& points, const char* colour, bool nonNegative, const std::string& start);

}  // namespace zel::tools::plot
