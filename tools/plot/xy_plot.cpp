#include "tools/plot/xy_plot.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "colorimetry/cie1931_observer.h"
#include "colorimetry/colorimetry.h"
#include "tools/plot/plot_labels.h"
#include "tools/plot/plot_png.h"
#include "tools/reading/reading.h"

namespace zel::tools {

namespace {

// Page layout in SVG user units (pixels at 100 %).
constexpr double kPageWidth = 1160.0;
constexpr double kMargin = 60.0;
// The full diagram: x 0 to 0.8, y 0 to 0.9 at one scale for both axes.
constexpr double kDiagramScale = 760.0;
constexpr double kDiagramXMax = 0.8;
constexpr double kDiagramYMax = 0.9;
constexpr double kDiagramLeft = kMargin + 10.0;
constexpr double kDiagramTop = 50.0;
// The detail beside it.
constexpr double kDetailLeft = kDiagramLeft + kDiagramScale * kDiagramXMax + 70.0;
constexpr double kDetailTop = kDiagramTop;
constexpr double kDetailSize = 380.0;
constexpr double kDetailMinSpan = 0.01;
// The least distance between two temperature marks in the detail, in pixels.
constexpr double kDetailMarkSpacing = 40.0;
// The panels over time below.
constexpr double kSeriesTop = kDiagramTop + kDiagramScale * kDiagramYMax + 80.0;
constexpr double kSeriesHeight = 200.0;
constexpr double kSeriesGap = 70.0;
constexpr double kSeriesLeft = kMargin + 30.0;
constexpr double kSeriesWidth = kPageWidth - kSeriesLeft - kMargin;

struct Primaries {
  const char* name;
  const char* colour;
  double xy[3][2];
};

// Red, green and blue primaries of the standard gamuts (IEC 61966-2-1,
// SMPTE EG 432-1, ITU-R BT.2020).
constexpr Primaries kGamuts[] = {
    {"sRGB", "#d62728", {{0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}}},
    {"Display P3", "#2ca02c", {{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}}},
    {"BT.2020", "#1f77b4", {{0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}}},
};
constexpr double kD65[2] = {0.3127, 0.3290};
constexpr double kPlanckMarks[] = {1000, 1500, 2000, 3000, 4000, 6500, 10000, 20000};
constexpr int kLabelledWavelengths[] = {460, 470, 480, 490, 500, 510, 520, 540, 560, 580, 600, 620, 700};

// Past this many readings the diagrams show a thinned set (one reading per
// cell of the page) and the panels over time a min/max envelope per pixel
// column, so that the picture keeps a usable size for any log.
constexpr size_t kMostDrawnReadings = 2000;
constexpr size_t kMostSeriesPoints = 2000;
// No axis gets more grid lines than this, whatever its numbers.
constexpr int kMostGridLines = 60;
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
constexpr Plane kXyPlane{Diagram::Xy,
                         "xy",
                         kDiagramXMax,
                         kDiagramYMax,
                         "x",
                         "y",
                         "CIE 1931 xy chromaticity diagram (2\xC2\xB0 observer)",
                         "Detail around the readings (x, y)"};
constexpr Plane kUvPlane{Diagram::UvPrime,
                         "uv",
                         0.64,
                         0.72,
                         "u\xE2\x80\xB2",
                         "v\xE2\x80\xB2",
                         "CIE 1976 u\xE2\x80\xB2v\xE2\x80\xB2 chromaticity diagram (2\xC2\xB0 observer)",
                         "Detail around the readings (u\xE2\x80\xB2, v\xE2\x80\xB2)"};

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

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

// The frame's rectangle with its data range, so that a reader of the file
// (or a test) can map every point back.
void frameRect(std::ostringstream& svg, const char* id, const Frame& f) {
  svg << "<rect id=\"" << id << "\" class=\"frame\" x=\"" << number(f.left) << "\" y=\"" << number(f.top)
      << "\" width=\"" << number(f.width) << "\" height=\"" << number(f.height) << "\" data-x-range=\"" << f.x0 << " "
      << f.x1 << "\" data-y-range=\"" << f.y0 << " " << f.y1 << "\" fill=\"white\" stroke=\"#444\"/>\n";
}

// Everything drawn inside the frame is cut at its edges.
void openClip(std::ostringstream& svg, const char* id, const Frame& f) {
  svg << "<clipPath id=\"" << id << "\"><rect x=\"" << number(f.left) << "\" y=\"" << number(f.top) << "\" width=\""
      << number(f.width) << "\" height=\"" << number(f.height) << "\"/></clipPath>\n<g clip-path=\"url(#" << id
      << ")\">\n";
}

std::string polyline(const Frame& f, const std::vector<Chromaticity>& points) {
  std::string text;
  for (const Chromaticity& p : points) {
    if (!text.empty()) text += " ";
    text += number(f.px(p.first)) + "," + number(f.py(p.second));
  }
  return text;
}

double niceStep(double span, int wanted) {
  if (!(span > 0) || !std::isfinite(span)) return 1.0;
  const double raw = span / wanted;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    if (raw <= m * power) return m * power;
  }
  return 10.0 * power;
}

// Enough decimals to tell ticks one step apart (0.05 needs two).
int decimalsFor(double step) { return std::max(0, static_cast<int>(-std::floor(std::log10(step)))); }

// The values of the grid lines from `from` to `to`, `step` apart: counted,
// so that no range or step can make it run on.
std::vector<double> gridValues(double from, double to, double step) {
  std::vector<double> values;
  const double first = std::ceil(from / step) * step;
  const double lines = std::floor((to - first) / step + 1e-6) + 1;
  if (!(lines >= 1)) return values;
  const int count = static_cast<int>(std::min(lines, static_cast<double>(kMostGridLines)));
  for (int i = 0; i < count; ++i) values.push_back(first + step * i);
  return values;
}

// `scale` divides the x values for their labels (seconds shown as minutes).
void grid(std::ostringstream& svg, const Frame& f, double stepX, double stepY, int decimalsX, int decimalsY,
          double scale = 1.0) {
  const std::vector<double> xs = gridValues(f.x0, f.x1, stepX);
  const std::vector<double> ys = gridValues(f.y0, f.y1, stepY);
  svg << "<g class=\"grid\" stroke=\"#e4e4e4\" stroke-width=\"1\">\n";
  for (const double x : xs) {
    svg << "<line x1=\"" << number(f.px(x)) << "\" y1=\"" << number(f.top) << "\" x2=\"" << number(f.px(x))
        << "\" y2=\"" << number(f.top + f.height) << "\"/>\n";
  }
  for (const double y : ys) {
    svg << "<line x1=\"" << number(f.left) << "\" y1=\"" << number(f.py(y)) << "\" x2=\"" << number(f.left + f.width)
        << "\" y2=\"" << number(f.py(y)) << "\"/>\n";
  }
  svg << "</g>\n<g class=\"ticks\" font-size=\"12\" fill=\"#333\">\n";
  char tick[48];
  for (const double x : xs) {
    std::snprintf(tick, sizeof tick, "%.*f", decimalsX, std::fabs(x) < stepX * 1e-6 ? 0.0 : x / scale);
    svg << "<text x=\"" << number(f.px(x)) << "\" y=\"" << number(f.top + f.height + 16) << "\" text-anchor=\"middle\">"
        << tick << "</text>\n";
  }
  for (const double y : ys) {
    std::snprintf(tick, sizeof tick, "%.*f", decimalsY, std::fabs(y) < stepY * 1e-6 ? 0.0 : y);
    svg << "<text x=\"" << number(f.left - 6) << "\" y=\"" << number(f.py(y) + 4) << "\" text-anchor=\"end\">" << tick
        << "</text>\n";
  }
  svg << "</g>\n";
}

// The spectral locus in x, y.
std::vector<Chromaticity> spectralLocus() {
  std::vector<Chromaticity> points;
  for (const ColourMatchingRow& row : kCie1931Observer) {
    const std::optional<Chromaticity> xy = xyOf({row.xBar, row.yBar, row.zBar});
    // The table's far red has rows that round to the same point.
    if (xy &&
        (points.empty() || std::hypot(xy->first - points.back().first, xy->second - points.back().second) > 1e-5)) {
      points.push_back(*xy);
    }
  }
  return points;
}

std::vector<Chromaticity> planckianLocus(double fromKelvin, double toKelvin) {
  std::vector<Chromaticity> points;
  // Even steps in mired: even steps along the locus.
  const int steps = 200;
  for (int i = 0; i <= steps; ++i) {
    const double mired = 1e6 / fromKelvin + (1e6 / toKelvin - 1e6 / fromKelvin) * i / steps;
    points.push_back(planckianXy(1e6 / mired));
  }
  return points;
}

std::vector<Chromaticity> onPlane(const Plane& plane, const std::vector<Chromaticity>& xy) {
  std::vector<Chromaticity> out;
  for (const Chromaticity& p : xy) out.push_back(plane.of(p));
  return out;
}

std::vector<Chromaticity> gamutCorners(const Plane& plane, const Primaries& g) {
  return onPlane(plane, {{g.xy[0][0], g.xy[0][1]}, {g.xy[1][0], g.xy[1][1]}, {g.xy[2][0], g.xy[2][1]}});
}

std::vector<PagePoint> onPage(const Frame& f, const std::vector<Chromaticity>& points) {
  std::vector<PagePoint> out;
  for (const Chromaticity& p : points) out.push_back({f.px(p.first), f.py(p.second)});
  return out;
}

Box boxOfFrame(const Frame& f) { return {f.left, f.top, f.left + f.width, f.top + f.height}; }

void label(std::ostringstream& svg, const std::string& text, double fontSize, const PagePoint& centre,
           const char* cssClass) {
  svg << "<text class=\"" << cssClass << "\" x=\"" << number(centre.x) << "\" y=\""
      << number(Labels::baselineOf(centre, fontSize)) << "\" font-size=\"" << fontSize << "\" text-anchor=\"middle\">"
      << escaped(text) << "</text>\n";
}

double labelHalfWidth(const std::string& text, double fontSize) {
  const Box b = Labels::boxOf(text, fontSize, {0, 0});
  return (b.right - b.left) / 2;
}

// The direction across the Planckian locus at `kelvin` on the page, below
// the locus.
Chromaticity acrossLocus(const Plane& plane, const Frame& f, double kelvin) {
  const Chromaticity a = plane.of(planckianXy(kelvin * 0.98));
  const Chromaticity b = plane.of(planckianXy(kelvin * 1.02));
  double nx = -(f.py(b.second) - f.py(a.second));
  double ny = f.px(b.first) - f.px(a.first);
  const double length = std::hypot(nx, ny);
  nx /= length;
  ny /= length;
  if (ny < 0) return {-nx, -ny};
  return {nx, ny};
}

void planckianMarks(std::ostringstream& svg, const Plane& plane, const Frame& f, const std::vector<double>& kelvins,
                    double tickLength, double fontSize, Labels& labels) {
  svg << "<g class=\"planckian-marks\" font-size=\"" << fontSize << "\" fill=\"#222\">\n";
  for (const double kelvin : kelvins) {
    const Chromaticity here = plane.of(planckianXy(kelvin));
    if (!f.contains(here)) continue;
    const Chromaticity n = acrossLocus(plane, f, kelvin);
    const double x = f.px(here.first);
    const double y = f.py(here.second);
    char text[32];
    std::snprintf(text, sizeof text, "%.0f K", kelvin);
    const std::optional<PagePoint> at =
        labels.place(text, fontSize,
                     centresAround({x + n.first * tickLength, y + n.second * tickLength}, n.first, n.second,
                                   labelHalfWidth(text, fontSize), fontSize));
    // A mark whose label finds no room is left out with it.
    if (!at) continue;
    svg << "<circle cx=\"" << number(x) << "\" cy=\"" << number(y) << "\" r=\"1.5\"/><line x1=\"" << number(x)
        << "\" y1=\"" << number(y) << "\" x2=\"" << number(x + n.first * tickLength) << "\" y2=\""
        << number(y + n.second * tickLength) << "\" stroke=\"#222\" stroke-width=\"1\"/>\n";
    label(svg, text, fontSize, *at, "planckian-label");
  }
  svg << "</g>\n";
}

// D65 and its label, drawn over the readings with a halo so that both stay
// readable among them.
void d65Mark(std::ostringstream& svg, const Plane& plane, const Frame& f, double fontSize, Labels& labels) {
  const Chromaticity d65 = plane.of({kD65[0], kD65[1]});
  if (!f.contains(d65)) return;
  const double x = f.px(d65.first);
  const double y = f.py(d65.second);
  const double half = labelHalfWidth("D65", fontSize);
  std::vector<PagePoint> centres = centresAround({x, y}, -0.7071, -0.7071, half, fontSize);
  const std::vector<PagePoint> more = centresAround({x, y}, 0.7071, -0.7071, half, fontSize);
  centres.insert(centres.begin() + 1, more.begin(), more.end());
  std::optional<PagePoint> at = labels.place("D65", fontSize, centres);
  if (!at) at = labels.place("D65", fontSize, centres, true);
  svg << "<g class=\"d65\"><path d=\"M " << number(x - 5) << " " << number(y) << " L " << number(x + 5) << " "
      << number(y) << " M " << number(x) << " " << number(y - 5) << " L " << number(x) << " " << number(y + 5)
      << "\" stroke=\"#000\" stroke-width=\"1.5\"/>";
  if (at) {
    svg << "<text class=\"label\" x=\"" << number(at->x) << "\" y=\"" << number(Labels::baselineOf(*at, fontSize))
        << "\" font-size=\"" << fontSize
        << "\" text-anchor=\"middle\" stroke=\"#fff\" stroke-width=\"3\" paint-order=\"stroke\">D65</text>";
  }
  svg << "</g>\n";
}

void readingPoints(std::ostringstream& svg, const Frame& f, const std::vector<Chromaticity>& points, double radius,
                   const char* cssClass) {
  svg << "<g class=\"" << cssClass
      << "\" fill=\"#ff7f0e\" fill-opacity=\"0.75\" stroke=\"#000\" stroke-width=\"0.6\">\n";
  for (const Chromaticity& p : points) {
    if (!f.contains(p)) continue;
    svg << "<circle class=\"reading\" cx=\"" << number(f.px(p.first)) << "\" cy=\"" << number(f.py(p.second))
        << "\" r=\"" << radius << "\"/>\n";
  }
  svg << "</g>\n";
}

// The readings to draw in the frame: all when there are few; else one per
// cell of the page, the cells grown until no more than kMostDrawnReadings
// are left, so that outliers stay while a cloud is thinned.
std::vector<Chromaticity> drawnReadings(const Frame& f, const std::vector<Chromaticity>& readings) {
  std::vector<Chromaticity> inside;
  for (const Chromaticity& p : readings) {
    if (f.contains(p)) inside.push_back(p);
  }
  if (inside.size() <= kMostDrawnReadings) return inside;
  // Cells of 1, 2, 4 ... pixels: the last holds the whole frame in one.
  const int sizes = static_cast<int>(std::ceil(std::log2(std::max({f.width, f.height, 1.0})))) + 1;
  for (int i = 0;; ++i) {
    const double cell = std::ldexp(1.0, i);
    std::set<std::pair<long, long>> seen;
    std::vector<Chromaticity> kept;
    for (const Chromaticity& p : inside) {
      const long col = static_cast<long>((f.px(p.first) - f.left) / cell);
      const long row = static_cast<long>((f.py(p.second) - f.top) / cell);
      if (seen.insert({col, row}).second) kept.push_back(p);
    }
    if (kept.size() <= kMostDrawnReadings || i >= sizes) return kept;
  }
}

struct DiagramReadings {
  std::vector<Chromaticity> all;    // on the plane
  std::vector<Chromaticity> drawn;  // the ones drawn in the frame
};

void gamutPolygons(std::ostringstream& svg, const Plane& plane, const Frame& f, Labels* labels) {
  for (const Primaries& g : kGamuts) {
    const std::vector<Chromaticity> corners = gamutCorners(plane, g);
    svg << "<polygon class=\"gamut\" data-name=\"" << g.name << "\" points=\"" << polyline(f, corners)
        << "\" fill=\"none\" stroke=\"" << g.colour << "\" stroke-width=\"1.5\"/>\n";
    if (labels != nullptr) labels->keepOff(onPage(f, corners), true);
  }
}

void wavelengthLabels(std::ostringstream& svg, const Plane& plane, const Frame& f, Labels& labels) {
  const Chromaticity white = plane.of({1.0 / 3, 1.0 / 3});
  svg << "<g class=\"wavelengths\" font-size=\"11\" fill=\"#555\">\n";
  for (const int nm : kLabelledWavelengths) {
    const ColourMatchingRow& row = kCie1931Observer[(nm - kObserverFirstNm) / kObserverStepNm];
    const Chromaticity p = plane.of(*xyOf({row.xBar, row.yBar, row.zBar}));
    // Labels sit outside the locus, away from the white point.
    const double dx = f.px(p.first) - f.px(white.first);
    const double dy = f.py(p.second) - f.py(white.second);
    const double length = std::hypot(dx, dy);
    const std::string text = std::to_string(nm);
    const double x = f.px(p.first);
    const double y = f.py(p.second);
    const std::optional<PagePoint> at =
        labels.place(text, 11, centresAround({x, y}, dx / length, dy / length, labelHalfWidth(text, 11), 11));
    svg << "<circle cx=\"" << number(x) << "\" cy=\"" << number(y) << "\" r=\"1.8\"/>\n";
    if (at) label(svg, text, 11, *at, "wavelength-label");
  }
  svg << "</g>\n";
}

void fullDiagram(std::ostringstream& svg, const Plane& plane, const std::vector<Chromaticity>& readings) {
  const double scale = kDiagramScale * kDiagramXMax / plane.xMax;
  const Frame f{kDiagramLeft, kDiagramTop, scale * plane.xMax, scale * plane.yMax, 0.0, plane.xMax, 0.0, plane.yMax};
  const std::vector<Chromaticity> drawn = drawnReadings(f, readings);
  Labels labels(boxOfFrame(f));
  const std::string id = plane.id;
  svg << "<g id=\"" << id << "-diagram\">\n";
  frameRect(svg, (id + "-frame").c_str(), f);
  grid(svg, f, 0.1, 0.1, 1, 1);
  // The legend of the gamuts, top right.
  double y = f.top + 20;
  const double legendLeft = f.left + f.width - 150;
  labels.keepOff(Box{legendLeft - 6, f.top + 4, f.left + f.width - 4, f.top + 20 + 18 * 3 + 8});
  openClip(svg, (id + "-clip").c_str(), f);
  const std::vector<Chromaticity> locus = onPlane(plane, spectralLocus());
  svg << "<polygon class=\"spectral-locus\" points=\"" << polyline(f, locus)
      << "\" fill=\"#f3f0ff\" stroke=\"#333\" stroke-width=\"1.5\"/>\n";
  labels.keepOff(onPage(f, locus), true);
  gamutPolygons(svg, plane, f, &labels);
  const std::vector<Chromaticity> planck = onPlane(plane, planckianLocus(1000, 20000));
  svg << "<polyline class=\"planckian-locus\" points=\"" << polyline(f, planck)
      << "\" fill=\"none\" stroke=\"#222\" stroke-width=\"1.2\"/>\n";
  labels.keepOff(onPage(f, planck), false);
  labels.keepOffReadings(onPage(f, drawn));
  svg << "</g>\n";
  readingPoints(svg, f, drawn, 3.5, "readings");
  // Over the readings, so that it stays visible among them.
  d65Mark(svg, plane, f, 12, labels);
  wavelengthLabels(svg, plane, f, labels);
  planckianMarks(svg, plane, f, std::vector<double>(std::begin(kPlanckMarks), std::end(kPlanckMarks)), 6, 10, labels);
  svg << "<g class=\"legend\" font-size=\"13\">\n";
  for (const Primaries& g : kGamuts) {
    svg << "<line x1=\"" << number(legendLeft) << "\" y1=\"" << number(y - 4) << "\" x2=\"" << number(legendLeft + 25)
        << "\" y2=\"" << number(y - 4) << "\" stroke=\"" << g.colour << "\" stroke-width=\"2\"/><text x=\""
        << number(legendLeft + 32) << "\" y=\"" << number(y) << "\">" << g.name << "</text>\n";
    y += 18;
  }
  svg << "<circle cx=\"" << number(legendLeft + 12) << "\" cy=\"" << number(y - 4)
      << "\" r=\"3.5\" fill=\"#ff7f0e\" stroke=\"#000\" stroke-width=\"0.6\"/><text x=\"" << number(legendLeft + 32)
      << "\" y=\"" << number(y) << "\">reading</text>\n</g>\n";
  svg << "<text x=\"" << number(f.left + f.width / 2) << "\" y=\"" << number(f.top + f.height + 36)
      << "\" font-size=\"14\" text-anchor=\"middle\">" << plane.xName << "</text>\n";
  svg << "<text x=\"" << number(f.left - 36) << "\" y=\"" << number(f.top + f.height / 2)
      << "\" font-size=\"14\" text-anchor=\"middle\">" << plane.yName << "</text>\n";
  svg << "<text x=\"" << number(f.left) << "\" y=\"" << number(f.top - 12) << "\" font-size=\"15\">" << plane.title
      << "</text>\n";
  svg << "</g>\n";
}

// The square data range of the detail: the readings with a margin, on round
// numbers, never more than the diagram itself.
Frame detailFrame(const Plane& plane, const std::vector<Chromaticity>& readings, double& step) {
  double x0 = readings.front().first;
  double x1 = x0;
  double y0 = readings.front().second;
  double y1 = y0;
  for (const Chromaticity& p : readings) {
    x0 = std::min(x0, p.first);
    x1 = std::max(x1, p.first);
    y0 = std::min(y0, p.second);
    y1 = std::max(y1, p.second);
  }
  const double largest = std::min(plane.xMax, plane.yMax);
  const double span = std::min(std::max({x1 - x0, y1 - y0, kDetailMinSpan}) * 1.3, largest);
  step = niceStep(span, 5);
  const double side = std::min(std::ceil(span / step + 1) * step, largest);
  const double left = std::clamp(std::floor(((x0 + x1) / 2 - span / 2) / step) * step, 0.0, plane.xMax - side);
  const double bottom = std::clamp(std::floor(((y0 + y1) / 2 - span / 2) / step) * step, 0.0, plane.yMax - side);
  return Frame{kDetailLeft, kDetailTop, kDetailSize, kDetailSize, left, left + side, bottom, bottom + side};
}

// Temperatures every so often along the locus, dense enough that a small
// detail still shows several; the labeller keeps them apart.
std::vector<double> detailTemperatures() {
  std::vector<double> kelvins;
  for (int i = 0; i < 500; ++i) {
    const double kelvin = i < 20 ? 1000 + 100 * i : i < 40 ? 3000 + 250 * (i - 20) : 8000 + 1000 * (i - 40);
    if (kelvin > 20000) break;
    kelvins.push_back(kelvin);
  }
  return kelvins;
}

void detailDiagram(std::ostringstream& svg, const Plane& plane, const std::vector<Chromaticity>& readings) {
  double step = 0;
  const Frame frame = detailFrame(plane, readings, step);
  const std::vector<Chromaticity> drawn = drawnReadings(frame, readings);
  const int decimals = decimalsFor(step);
  Labels labels(boxOfFrame(frame));
  const std::string id = plane.id;
  svg << "<g id=\"" << id << "-detail\">\n";
  frameRect(svg, (id + "-detail-frame").c_str(), frame);
  grid(svg, frame, step, step, decimals, decimals);
  openClip(svg, (id + "-detail-clip").c_str(), frame);
  const std::vector<Chromaticity> locus = onPlane(plane, spectralLocus());
  svg << "<polygon class=\"spectral-locus\" points=\"" << polyline(frame, locus)
      << "\" fill=\"none\" stroke=\"#333\" stroke-width=\"1.5\"/>\n";
  labels.keepOff(onPage(frame, locus), true);
  gamutPolygons(svg, plane, frame, &labels);
  const std::vector<Chromaticity> planck = onPlane(plane, planckianLocus(1000, 25000));
  svg << "<polyline class=\"planckian-locus\" points=\"" << polyline(frame, planck)
      << "\" fill=\"none\" stroke=\"#222\" stroke-width=\"1.2\"/>\n";
  labels.keepOff(onPage(frame, planck), false);
  labels.keepOffReadings(onPage(frame, drawn));
  svg << "</g>\n";
  // Spread along the locus: a mark closer than this to the last is skipped.
  std::vector<double> spaced;
  std::optional<Chromaticity> last;
  for (const double kelvin : detailTemperatures()) {
    const Chromaticity p = plane.of(planckianXy(kelvin));
    if (!frame.contains(p)) continue;
    if (last && std::hypot(frame.px(p.first) - frame.px(last->first), frame.py(p.second) - frame.py(last->second)) <
                    kDetailMarkSpacing) {
      continue;
    }
    last = p;
    spaced.push_back(kelvin);
  }
  readingPoints(svg, frame, drawn, 4, "readings-detail");
  d65Mark(svg, plane, frame, 11, labels);
  planckianMarks(svg, plane, frame, spaced, 5, 11, labels);
  svg << "<text x=\"" << number(frame.left) << "\" y=\"" << number(frame.top - 12) << "\" font-size=\"15\">"
      << plane.detailTitle << "</text>\n";
  svg << "</g>\n";
}

// A value at a time; no value for a failed reading, which leaves a gap.
struct TimePoint {
  double seconds;
  std::optional<double> value;
};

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

// A reading as the plot uses it: its point on the plane and its u', v';
// nothing when it has no chromaticity in both diagrams.
struct PlotPoint {
  Chromaticity onPlane;
  Chromaticity uv;
};

std::optional<PlotPoint> plotPointOf(const Plane& plane, const LoggedReading& r) {
  if (!r.xyz) return std::nullopt;
  const std::optional<Chromaticity> xy = xyOf(*r.xyz);
  const std::optional<Chromaticity> uv = uvPrimeOf(*r.xyz);
  if (!xy || !uv) return std::nullopt;
  return PlotPoint{plane.kind == Diagram::Xy ? *xy : *uv, *uv};
}

}  // namespace

std::string renderReadingsSvg(const ReadingLog& log, const std::string& title, Diagram diagram) {
  const Plane& plane = diagram == Diagram::Xy ? kXyPlane : kUvPlane;
  std::vector<Chromaticity> chromaticities;
  std::vector<TimePoint> luminance;
  std::vector<TimePoint> drift;
  std::optional<int64_t> firstMs;
  std::optional<Chromaticity> firstUv;
  bool luminanceNonNegative = true;
  size_t failed = 0;
  for (const LoggedReading& r : log.readings) {
    const std::optional<PlotPoint> point = plotPointOf(plane, r);
    if (point) {
      chromaticities.push_back(point->onPlane);
    } else {
      ++failed;
    }
    if (!r.millisecondsSinceEpoch) continue;
    if (!firstMs) firstMs = r.millisecondsSinceEpoch;
    const double seconds = static_cast<double>(*r.millisecondsSinceEpoch - *firstMs) / 1000.0;
    if (!point) {
      luminance.push_back({seconds, std::nullopt});
      drift.push_back({seconds, std::nullopt});
      continue;
    }
    luminance.push_back({seconds, r.xyz->Y});
    luminanceNonNegative = luminanceNonNegative && r.xyz->Y >= 0;
    if (!firstUv) firstUv = point->uv;
    drift.push_back({seconds, std::hypot(point->uv.first - firstUv->first, point->uv.second - firstUv->second)});
  }
  double span = 0;
  size_t timed = 0;
  for (const TimePoint& p : luminance) {
    span = std::max(span, p.seconds);
    timed += p.value ? 1 : 0;
  }
  const bool overTime = timed >= 2 && span > 0;
  const double height = overTime ? kSeriesTop + 2 * kSeriesHeight + kSeriesGap + 60 : kSeriesTop - 20;

  std::ostringstream svg;
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\""
      << number(kPageWidth) << "\" height=\"" << number(height) << "\" viewBox=\"0 0 " << number(kPageWidth) << " "
      << number(height) << "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n";
  svg << "<rect width=\"100%\" height=\"100%\" fill=\"#fafafa\"/>\n";
  svg << "<title>" << escaped(title) << "</title>\n";
  std::string summary = std::to_string(chromaticities.size()) + " readings";
  if (failed > 0) summary += ", " + std::to_string(failed) + " failed or without chromaticity";
  svg << "<text x=\"" << number(kDetailLeft) << "\" y=\"" << number(kDetailTop + kDetailSize + 50)
      << "\" font-size=\"14\">" << escaped(title) << "</text>\n";
  svg << "<text class=\"summary\" x=\"" << number(kDetailLeft) << "\" y=\"" << number(kDetailTop + kDetailSize + 70)
      << "\" font-size=\"13\" fill=\"#444\">" << summary << "</text>\n";
  const double scale = kDiagramScale * kDiagramXMax / plane.xMax;
  const Frame diagramRange{0, 0, scale * plane.xMax, scale * plane.yMax, 0.0, plane.xMax, 0.0, plane.yMax};
  const size_t outside = static_cast<size_t>(std::count_if(
      chromaticities.begin(), chromaticities.end(), [&](const Chromaticity& p) { return !diagramRange.contains(p); }));
  std::vector<std::string> notes;
  if (outside > 0) notes.push_back(std::to_string(outside) + " outside the diagram, not drawn");
  if (chromaticities.size() - outside > kMostDrawnReadings) {
    notes.push_back(std::to_string(drawnReadings(diagramRange, chromaticities).size()) + " of " +
                    std::to_string(chromaticities.size()) + " readings drawn in the diagram");
  }
  for (size_t i = 0; i < notes.size(); ++i) {
    svg << "<text class=\"summary\" x=\"" << number(kDetailLeft) << "\" y=\""
        << number(kDetailTop + kDetailSize + 90 + 20 * static_cast<double>(i)) << "\" font-size=\"13\" fill=\"#444\">"
        << notes[i] << "</text>\n";
  }
  fullDiagram(svg, plane, chromaticities);
  if (!chromaticities.empty()) detailDiagram(svg, plane, chromaticities);
  if (overTime) {
    const std::string start = "the first reading, " + isoTimestamp(*firstMs);
    timeSeries(svg, "luminance-series", "Luminance Y against time", "cd/m\xC2\xB2", kSeriesTop, luminance, "#1f77b4",
               luminanceNonNegative, start);
    timeSeries(
        svg, "chromaticity-series", "Chromaticity change from the first reading, \xCE\x94u\xE2\x80\xB2v\xE2\x80\xB2",
        "\xCE\x94u\xE2\x80\xB2v\xE2\x80\xB2", kSeriesTop + kSeriesHeight + kSeriesGap, drift, "#9467bd", true, start);
  }
  svg << "</svg>\n";
  return svg.str();
}

namespace {

bool endsWithPng(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".png";
}

bool writeFile(const std::string& path, const std::string& data) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "zel-read: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  const bool written = std::fwrite(data.data(), 1, data.size(), out) == data.size();
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "zel-read: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int runPlot(const std::string& logPath, const std::string& outPath, Diagram diagram) {
  std::ifstream in(logPath, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zel-read: cannot read %s: %s\n", logPath.c_str(), std::strerror(errno));
    return 1;
  }
  // Read whole into one string: a copy less than through a string stream.
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string error;
  const std::optional<ReadingLog> log = parseReadingLog(text, error);
  if (!log) {
    std::fprintf(stderr, "zel-read: %s: %s\n", logPath.c_str(), error.c_str());
    return 1;
  }
  if (!log->hasXyzColumns) {
    std::fprintf(stderr, "zel-read: %s holds no X, Y, Z readings (an ambient log has no chromaticity)\n",
                 logPath.c_str());
    return 1;
  }
  const bool anyChromaticity = std::any_of(log->readings.begin(), log->readings.end(),
                                           [](const LoggedReading& r) { return plotPointOf(kXyPlane, r).has_value(); });
  if (!anyChromaticity) {
    std::fprintf(stderr, "zel-read: %s holds no reading with a chromaticity (%zu failed or without light)\n",
                 logPath.c_str(), log->readings.size());
    return 1;
  }
  const std::string svg = renderReadingsSvg(*log, logPath, diagram);
  const bool written = endsWithPng(outPath) ? writePngOfSvg(outPath, svg) : writeFile(outPath, svg);
  return written ? 0 : 1;
}

}  // namespace zel::tools
