// The plot's panels over time: the frame and axes of a series, and its
// trace, or past kMostSeriesPoints the envelope of each pixel column.
#include "tools/plot/plot_series.h"

#include <algorithm>
#include <cmath>

namespace zel::tools::plot {

namespace {

// Past this many values a panel draws a min/max envelope per pixel column,
// so that the picture keeps a usable size for any log.
constexpr size_t kMostSeriesPoints = 2000;

// How the time axis counts: seconds for up to an hour, then minutes, then
// hours.
struct TimeUnit {
  double seconds;
  const char* name;
};

TimeUnit timeUnitFor(double spanSeconds) {
  if (spanSeconds <= 3600) return {1, "seconds"};
  if (spanSeconds <= 10 * 3600) return {60, "minutes"};
  return {3600, "hours"};
}

}  // namespace

void SeriesRange::add(const TimePoint& p) {
  t1 = std::max(t1, p.seconds);
  if (!p.value) return;
  ++values;
  v0 = std::min(v0, *p.value);
  v1 = std::max(v1, *p.value);
}

SeriesPanel::SeriesPanel(const SeriesRange& range, double top, bool nonNegative) : values_(range.values) {
  const double t1 = range.t1 <= 0 ? 1 : range.t1;
  const double v0 = range.v0;
  const double v1 = range.v1;
  double pad = (v1 - v0) * 0.1;
  if (pad <= 0) pad = std::max(std::fabs(v0) * 0.01, 1e-4);
  stepV_ = niceStep(v1 - v0 + 2 * pad, 4);
  const TimeUnit timeUnit = timeUnitFor(t1);
  timeUnitSeconds_ = timeUnit.seconds;
  timeUnitName_ = timeUnit.name;
  stepT_ = niceStep(t1 / timeUnit.seconds, 8) * timeUnit.seconds;
  // Values that are never below 0 leave no room below it.
  const double low = nonNegative ? std::max(0.0, v0 - pad) : v0 - pad;
  frame_ = Frame{kSeriesLeft,
                 top,
                 kSeriesWidth,
                 kSeriesHeight,
                 0.0,
                 std::ceil(t1 / stepT_) * stepT_,
                 std::floor(low / stepV_) * stepV_,
                 std::ceil((v1 + pad) / stepV_) * stepV_};
  if (values_ > kMostSeriesPoints) {
    const size_t columns = static_cast<size_t>(std::ceil(frame_.width)) + 1;
    low_.assign(columns, HUGE_VAL);
    high_.assign(columns, -HUGE_VAL);
  }
}

void SeriesPanel::add(const TimePoint& p) {
  if (values_ <= kMostSeriesPoints) {
    if (p.value || points_.empty() || points_.back().value) points_.push_back(p);
    return;
  }
  if (!p.value) return;
  const size_t c = std::min(low_.size() - 1, static_cast<size_t>(std::max(0.0, frame_.px(p.seconds) - frame_.left)));
  low_[c] = std::min(low_[c], *p.value);
  high_[c] = std::max(high_[c], *p.value);
}

// Up to kMostSeriesPoints the points joined by a line, broken at failed
// readings; beyond, the least and the greatest value of each pixel column.
void SeriesPanel::writeTrace(std::ostringstream& svg, const char* colour) const {
  const Frame& f = frame_;
  if (values_ <= kMostSeriesPoints) {
    std::string path;
    bool joined = false;
    for (const TimePoint& p : points_) {
      if (!p.value) {
        joined = false;
        continue;
      }
      path += (path.empty() ? "" : " ") + std::string(joined ? "L " : "M ") + number(f.px(p.seconds)) + " " +
              number(f.py(*p.value));
      joined = true;
    }
    svg << "<path class=\"trace\" d=\"" << path << "\" fill=\"none\" stroke=\"" << colour
        << "\" stroke-width=\"1.2\"/>\n<g fill=\"" << colour << "\">\n";
    for (const TimePoint& p : points_) {
      if (!p.value) continue;
      svg << "<circle class=\"point\" cx=\"" << number(f.px(p.seconds)) << "\" cy=\"" << number(f.py(*p.value))
          << "\" r=\"2.5\"/>\n";
    }
    svg << "</g>\n";
    return;
  }
  std::string path;
  for (size_t c = 0; c < low_.size(); ++c) {
    if (low_[c] > high_[c]) continue;
    const double x = f.left + static_cast<double>(c) + 0.5;
    // At least a pixel tall, so that a steady value stays visible.
    const double top = std::min(f.py(high_[c]), f.py(low_[c]) - 1.0);
    path +=
        (path.empty() ? "" : " ") + std::string("M ") + number(x) + " " + number(top) + " V " + number(f.py(low_[c]));
  }
  svg << "<path class=\"envelope\" d=\"" << path << "\" fill=\"none\" stroke=\"" << colour
      << "\" stroke-width=\"1\"/>\n";
}

void SeriesPanel::write(std::ostringstream& svg, const char* id, const char* title, const char* unit,
                        const char* colour, const std::string& start) const {
  const Frame& f = frame_;
  svg << "<g id=\"" << id << "\">\n";
  frameRect(svg, (std::string(id) + "-frame").c_str(), f);
  grid(svg, f, stepT_, stepV_, decimalsFor(stepT_ / timeUnitSeconds_), decimalsFor(stepV_), timeUnitSeconds_);
  writeTrace(svg, colour);
  svg << "<text x=\"" << number(f.left) << "\" y=\"" << number(f.top - 10) << "\" font-size=\"15\">" << title
      << "</text>\n<text class=\"time-axis\" x=\"" << number(f.left + f.width) << "\" y=\""
      << number(f.top + f.height + 34) << "\" font-size=\"13\" text-anchor=\"end\">" << timeUnitName_ << " since "
      << escaped(start) << "</text>\n<text x=\"" << number(f.left - 10) << "\" y=\"" << number(f.top - 10)
      << "\" font-size=\"12\" text-anchor=\"end\">" << unit << "</text>\n</g>\n";
}

}  // namespace zel::tools::plot
