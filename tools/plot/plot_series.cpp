// The plot's panels over time: the frame and axes of a series, and its
// trace, or past kMostSeriesPoints the envelope of each pixel column.
#include "tools/plot/plot_series.h"

#include <algorithm>
#include <cmath>

#include "tools/plot/plot_geometry.h"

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

// Up to kMostSeriesPoints the points joined by a line, broken at failed
// readings; beyond, the least and the greatest value of each pixel column.
void seriesTrace(std::ostringstream& svg, const Frame& f, const std::vector<TimePoint>& points, const char* colour,
                 size_t values) {
  if (values <= kMostSeriesPoints) {
    std::string path;
    bool joined = false;
    for (const TimePoint& p : points) {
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
    for (const TimePoint& p : points) {
      if (!p.value) continue;
      svg << "<circle class=\"point\" cx=\"" << number(f.px(p.seconds)) << "\" cy=\"" << number(f.py(*p.value))
          << "\" r=\"2.5\"/>\n";
    }
    svg << "</g>\n";
    return;
  }
  const size_t columns = static_cast<size_t>(std::ceil(f.width)) + 1;
  std::vector<double> low(columns, HUGE_VAL);
  std::vector<double> high(columns, -HUGE_VAL);
  for (const TimePoint& p : points) {
    if (!p.value) continue;
    const size_t c = std::min(columns - 1, static_cast<size_t>(std::max(0.0, f.px(p.seconds) - f.left)));
    low[c] = std::min(low[c], *p.value);
    high[c] = std::max(high[c], *p.value);
  }
  std::string path;
  for (size_t c = 0; c < columns; ++c) {
    if (low[c] > high[c]) continue;
    const double x = f.left + static_cast<double>(c) + 0.5;
    // At least a pixel tall, so that a steady value stays visible.
    const double top = std::min(f.py(high[c]), f.py(low[c]) - 1.0);
    path +=
        (path.empty() ? "" : " ") + std::string("M ") + number(x) + " " + number(top) + " V " + number(f.py(low[c]));
  }
  svg << "<path class=\"envelope\" d=\"" << path << "\" fill=\"none\" stroke=\"" << colour
      << "\" stroke-width=\"1\"/>\n";
}

}  // namespace

void timeSeries(std::ostringstream& svg, const char* id, const char* title, const char* unit, double top,
                const std::vector<TimePoint>& points, const char* colour, bool nonNegative, const std::string& start) {
  double t1 = 0;
  double v0 = HUGE_VAL;
  double v1 = -HUGE_VAL;
  size_t values = 0;
  for (const TimePoint& p : points) {
    t1 = std::max(t1, p.seconds);
    if (!p.value) continue;
    ++values;
    v0 = std::min(v0, *p.value);
    v1 = std::max(v1, *p.value);
  }
  if (t1 <= 0) t1 = 1;
  double pad = (v1 - v0) * 0.1;
  if (pad <= 0) pad = std::max(std::fabs(v0) * 0.01, 1e-4);
  const double stepV = niceStep(v1 - v0 + 2 * pad, 4);
  const TimeUnit timeUnit = timeUnitFor(t1);
  const double stepT = niceStep(t1 / timeUnit.seconds, 8) * timeUnit.seconds;
  // Values that are never below 0 leave no room below it.
  const double low = nonNegative ? std::max(0.0, v0 - pad) : v0 - pad;
  const Frame f{kSeriesLeft,
                top,
                kSeriesWidth,
                kSeriesHeight,
                0.0,
                std::ceil(t1 / stepT) * stepT,
                std::floor(low / stepV) * stepV,
                std::ceil((v1 + pad) / stepV) * stepV};
  svg << "<g id=\"" << id << "\">\n";
  frameRect(svg, (std::string(id) + "-frame").c_str(), f);
  grid(svg, f, stepT, stepV, decimalsFor(stepT / timeUnit.seconds), decimalsFor(stepV), timeUnit.seconds);
  seriesTrace(svg, f, points, colour, values);
  svg << "<text x=\"" << number(f.left) << "\" y=\"" << number(f.top - 10) << "\" font-size=\"15\">" << title
      << "</text>\n<text class=\"time-axis\" x=\"" << number(f.left + f.width) << "\" y=\""
      << number(f.top + f.height + 34) << "\" font-size=\"13\" text-anchor=\"end\">" << timeUnit.name << " since "
      << escaped(start) << "</text>\n<text x=\"" << number(f.left - 10) << "\" y=\"" << number(f.top - 10)
      << "\" font-size=\"12\" text-anchor=\"end\">" << unit << "</text>\n</g>\n";
}

}  // namespace zel::tools::plot
