// The plot's geometry: where everything sits on the page, the two planes a
// diagram can show, frames that map data to page pixels, and their axes.
// Shared by the pieces of zel-read plot only.
#pragma once

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/log/reading_log_reader.h"
#include "tools/plot/plot_labels.h"
#include "tools/plot/xy_plot.h"

namespace zel::tools::plot {

// Page layout in SVG user units (pixels at 100 %).
inline constexpr double kPageWidth = 1160.0;
inline constexpr double kMargin = 60.0;
// The full diagram: x 0 to 0.8, y 0 to 0.9 at one scale for both axes.
inline constexpr double kDiagramScale = 760.0;
inline constexpr double kDiagramXMax = 0.8;
inline constexpr double kDiagramYMax = 0.9;
inline constexpr double kDiagramLeft = kMargin + 10.0;
inline constexpr double kDiagramTop = 50.0;
// The detail beside it.
inline constexpr double kDetailLeft = kDiagramLeft + kDiagramScale * kDiagramXMax + 70.0;
inline constexpr double kDetailTop = kDiagramTop;
inline constexpr double kDetailSize = 380.0;
// The panels over time below.
inline constexpr double kSeriesTop = kDiagramTop + kDiagramScale * kDiagramYMax + 80.0;
inline constexpr double kSeriesHeight = 200.0;
inline constexpr double kSeriesGap = 70.0;
inline constexpr double kSeriesLeft = kMargin + 30.0;
inline constexpr double kSeriesWidth = kPageWidth - kSeriesLeft - kMargin;

// The page's diagram: where x, y land in it, the data range it shows and
// its names.
struct Plane {
  Diagram kind;
  const char* id;  // the prefix of the ids of its elements
  double xMax;
  double yMax;
  const char* xName;
  const char* yName;
  const char* title;
  const char* detailTitle;
  Chromaticity of(const Chromaticity& xy) const {
    if (kind == Diagram::Xy) return xy;
    const double d = -2.0 * xy.first + 12.0 * xy.second + 3.0;
    return {4.0 * xy.first / d, 9.0 * xy.second / d};
  }
};

// Both fill the same 608 by 684 pixels of the page.
inline constexpr Plane kXyPlane{Diagram::Xy,
                                "xy",
                                kDiagramXMax,
                                kDiagramYMax,
                                "x",
                                "y",
                                "CIE 1931 xy chromaticity diagram (2\xC2\xB0 observer)",
                                "Detail around the readings (x, y)"};
inline constexpr Plane kUvPlane{Diagram::UvPrime,
                                "uv",
                                0.64,
                                0.72,
                                "u\xE2\x80\xB2",
                                "v\xE2\x80\xB2",
                                "CIE 1976 u\xE2\x80\xB2v\xE2\x80\xB2 chromaticity diagram (2\xC2\xB0 observer)",
                                "Detail around the readings (u\xE2\x80\xB2, v\xE2\x80\xB2)"};

// A rectangle of the page that shows the data range [x0, x1] x [y0, y1].
struct Frame {
  double left;
  double top;
  double width;
  double height;
  double x0;
  double x1;
  double y0;
  double y1;
  double px(double x) const { return left + (x - x0) / (x1 - x0) * width; }
  double py(double y) const { return top + (y1 - y) / (y1 - y0) * height; }
  bool contains(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
  bool contains(const Chromaticity& p) const { return contains(p.first, p.second); }
};

// A reading as the plot uses it: its point on the plane and its u', v'.
struct PlotPoint {
  Chromaticity onPlane;
  Chromaticity uv;
};

// Nothing when the reading has no chromaticity in both diagrams.
std::optional<PlotPoint> plotPointOf(const Plane& plane, const LoggedReading& r);

// A page coordinate as the SVG writes it, to the hundredth of a pixel.
std::string number(double value);
// `text` safe inside an element or an attribute.
std::string escaped(const std::string& text);

// The frame's rectangle with its data range, so that a reader of the file
// (or a test) can map every point back.
void frameRect(std::ostringstream& svg, const char* id, const Frame& f);
// Everything drawn inside the frame is cut at its edges, until the group
// it opens is closed.
void openClip(std::ostringstream& svg, const char* id, const Frame& f);
// The points of an SVG polyline or polygon.
std::string polyline(const Frame& f, const std::vector<Chromaticity>& points);

std::vector<Chromaticity> onPlane(const Plane& plane, const std::vector<Chromaticity>& xy);
std::vector<PagePoint> onPage(const Frame& f, const std::vector<Chromaticity>& points);
Box boxOfFrame(const Frame& f);

// A round step (1, 2 or 5 times a power of ten) that cuts `span` into
// about `wanted` parts.
double niceStep(double span, int wanted);
// Enough decimals to tell ticks one step apart (0.05 needs two).
int decimalsFor(double step);
// The grid lines and their numbered ticks; `scale` divides the x values
// for their labels (seconds shown as minutes).
void grid(std::ostringstream& svg, const Frame& f, double stepX, double stepY, int decimalsX, int decimalsY,
          double scale = 1.0);

}  // namespace zel::tools::plot
