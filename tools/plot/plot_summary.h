// What the plot takes from a log, read as a stream: each reading's point
// and the values of its panels over time, and the first pass over the log
// that finds the scales of the picture before the second draws it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tools/log/reading_log_reader.h"
#include "tools/plot/plot_geometry.h"
#include "tools/plot/plot_series.h"

namespace zel::tools::plot {

// One reading as the plot uses it.
struct PlotStep {
  std::optional<Chromaticity> point;  // on the plane; nothing without a chromaticity
  // The panels' values, for a reading with a time: Y, and the distance in
  // u'v' from the first reading with a chromaticity.
  std::optional<TimePoint> luminance;
  std::optional<TimePoint> drift;
};

// Turns a log's readings, in order, into the plot's; times count from the
// first reading with one.
class PlotStream {
 public:
  explicit PlotStream(const Plane& plane) : plane_(plane) {}
  PlotStep take(const LoggedReading& r);
  const std::optional<int64_t>& firstMs() const { return firstMs_; }

 private:
  const Plane& plane_;
  std::optional<int64_t> firstMs_;
  std::optional<Chromaticity> firstUv_;
};

// The first pass: how many readings there are and where they lie.
class PlotSummary {
 public:
  explicit PlotSummary(Diagram diagram);
  void add(const LoggedReading& r);

  const Plane& plane() const { return plane_; }
  size_t readings() const { return readings_; }
  // Readings with a chromaticity, and those of them outside the diagram.
  size_t points() const { return points_; }
  size_t outside() const { return outside_; }
  size_t failed() const { return readings_ - points_; }
  double xMin() const { return x0_; }
  double xMax() const { return x1_; }
  double yMin() const { return y0_; }
  double yMax() const { return y1_; }
  const SeriesRange& luminance() const { return luminance_; }
  const SeriesRange& drift() const { return drift_; }
  bool luminanceNonNegative() const { return luminanceNonNegative_; }
  const std::optional<int64_t>& firstMs() const { return stream_.firstMs(); }
  // Two readings with a value at different times make panels over time.
  bool overTime() const { return luminance_.values >= 2 && luminance_.t1 > 0; }

 private:
  const Plane& plane_;
  PlotStream stream_;
  size_t readings_ = 0;
  size_t points_ = 0;
  size_t outside_ = 0;
  double x0_ = 0;
  double x1_ = 0;
  double y0_ = 0;
  double y1_ = 0;
  SeriesRange luminance_;
  SeriesRange drift_;
  bool luminanceNonNegative_ = true;
};

// Hands the log's readings out again, in the same order, to the visitor;
// false when they could not all be read again.
using ReadingsAgain = std::function<bool(const ReadingVisitor& each)>;

// The page's SVG for a log: `summary` from the first pass, `again` for the
// second; nothing when the second pass did not see what the first did.
std::optional<std::string> renderLogSvg(const PlotSummary& summary, const ReadingsAgain& again,
                                        const std::string& title);

}  // namespace zel::tools::plot
