// The plot's view of a log's readings, one at a time, and its first pass.
#include "tools/plot/plot_summary.h"

#include <algorithm>
#include <cmath>

namespace zel::tools::plot {

PlotStep PlotStream::take(const LoggedReading& r) {
  PlotStep step;
  const std::optional<PlotPoint> point = plotPointOf(plane_, r);
  if (point) step.point = point->onPlane;
  // A reading without a time can still be a point in the diagram, but it sets neither the zero of
  // time nor the drift reference.
  if (!r.millisecondsSinceEpoch) return step;
  if (!firstMs_) firstMs_ = r.millisecondsSinceEpoch;
  const double seconds = static_cast<double>(*r.millisecondsSinceEpoch - *firstMs_) / 1000.0;
  // The time is kept without a value, so the panel's range still reaches it and its line breaks
  // there.
  if (!point) {
    step.luminance = TimePoint{seconds, std::nullopt};
    step.drift = TimePoint{seconds, std::nullopt};
    return step;
  }
  if (!firstUv_) firstUv_ = point->uv;
  step.luminance = TimePoint{seconds, r.xyz->Y};
  // A reading (0.0003, 0.0004) from the reference drifts 0.0005, in u'v' even when the diagram is
  // x, y.
  step.drift = TimePoint{seconds, std::hypot(point->uv.first - firstUv_->first, point->uv.second - firstUv_->second)};
  return step;
}

// plane_ is declared before stream_, so it is bound before the stream takes it.
PlotSummary::PlotSummary(Diagram diagram) : plane_(diagram == Diagram::Xy ? kXyPlane : kUvPlane), stream_(plane_) {}

void PlotSummary::add(const LoggedReading& r) {
  ++readings_;
  const PlotStep step = stream_.take(r);
  if (step.point) {
    const Chromaticity& p = *step.point;
    // The first point replaces the initial zeros, which would otherwise stretch the extent to the
    // origin.
    if (points_ == 0) {
      x0_ = x1_ = p.first;
      y0_ = y1_ = p.second;
    }
    ++points_;
    x0_ = std::min(x0_, p.first);
    x1_ = std::max(x1_, p.first);
    y0_ = std::min(y0_, p.second);
    y1_ = std::max(y1_, p.second);
    // The diagram's data range; where it sits on the page does not matter.
    if (!Frame{0, 0, 1, 1, 0.0, plane_.xMax, 0.0, plane_.yMax}.contains(p)) ++outside_;
  }
  if (step.luminance) {
    luminance_.add(*step.luminance);
    // One negative value settles this for the whole log; gaps do not count.
    if (step.luminance->value) luminanceNonNegative_ = luminanceNonNegative_ && *step.luminance->value >= 0;
  }
  if (step.drift) drift_.add(*step.drift);
}

}  // namespace zel::tools::plot
