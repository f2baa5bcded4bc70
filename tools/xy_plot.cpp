/*
 * Turns a log of X, Y, Z readings into one SVG page and writes it to disk. runPlot reads and
 * parses the log, passes it to renderReadingsSvg and writes the string it returns.
 * renderReadingsSvg sorts the readings into chromaticities and values over time, then has
 * fullDiagram, detailDiagram and timeSeries append to one shared stream. Each of these sets up a
 * Frame, which maps data to page coordinates, and draws through it with common helpers. Later
 * output is painted over earlier output, so the order of calls is also the drawing order.
 */
#include "tools/xy_plot.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "tools/cie1931_observer.h"
#include "tools/colour.h"

namespace zel::tools {

namespace {

// Page layout in SVG user units (pixels at 100 %).
constexpr double kPageWidth = 1160.0;
constexpr double kMargin = 60.0;
// The full diagram: x 0 to 0.8, y 0 to 0.9 at one scale for both axes.
constexpr double kDiagramScale = 760.0;
// At 760 pixels per unit the diagram is 608 by 684 pixels. Its size and its data range both follow
// from these two limits, so changing one keeps the scale equal on both axes.
constexpr double kDiagramXMax = 0.8;
constexpr double kDiagramYMax = 0.9;
constexpr double kDiagramLeft = kMargin + 10.0;
constexpr double kDiagramTop = 50.0;
// The detail beside it.
constexpr double kDetailLeft = kDiagramLeft + kDiagramScale * kDiagramXMax + 70.0;
constexpr double kDetailTop = kDiagramTop;
// The detail reaches from 748 to 1128 across the page, which is 1160 wide, so there is little room
// to enlarge it.
constexpr double kDetailSize = 380.0;
// Least data range of the detail before its margin is added. One reading, or several at the same
// point, would otherwise give a range of 0, and Frame divides by the range.
constexpr double kDetailMinSpan = 0.01;
// The least distance between two temperature marks in the detail, in pixels.
constexpr double kDetailMarkSpacing = 40.0;
// The panels over time below.
constexpr double kSeriesTop = kDiagramTop + kDiagramScale * kDiagramYMax + 80.0;
// The first panel starts at 50 + 684 + 80 = 814 from the top, the second 200 + 70 further down at
// 1084.
constexpr double kSeriesHeight = 200.0;
constexpr double kSeriesGap = 70.0;
constexpr double kSeriesLeft = kMargin + 30.0;
constexpr double kSeriesWidth = kPageWidth - kSeriesLeft - kMargin;

struct Primaries {
  const char* name;
  const char* colour;
  // One x, y pair each for red, green and blue, in that order.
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
// Each entry has to lie on the wavelength grid of the observer table. fullDiagram computes the row
// by integer division, so a value between two rows would be drawn at the lower one but labelled
// with its own number.
constexpr int kLabelledWavelengths[] = {460, 470, 480, 490, 500, 510, 520, 540, 560, 580, 600, 620, 700};

// Two decimals suit page coordinates, where they are hundredths of a pixel. Chromaticities would
// lose too much: 0.3127 would become 0.31.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// Each input character is looked at once, so the ampersand of an inserted entity is not escaped
// again: "a<b&c" becomes "a&lt;b&amp;c".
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
  // Needs x1 to differ from x0. In the full diagram x = 0.4 is half of the range, so it lands at
  // 70 + 0.5 * 608 = 374.
  double px(double x) const { return left + (x - x0) / (x1 - x0) * width; }
  // SVG counts y downwards while the data axis goes up, hence y1 - y: the top value 0.9 maps to 50
  // and 0 maps to 734.
  double py(double y) const { return top + (y1 - y) / (y1 - y0) * height; }
  bool contains(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// The frame's rectangle with its data range, so that a reader of the file
// (or a test) can map every point back.
void frameRect(std::ostringstream& svg, const char* id, const Frame& f) {
  // The data range is streamed directly and not through number(), which would round a limit such
  // as 0.305 to two decimals.
  svg << "<rect id=\"" << id << "\" class=\"frame\" x=\"" << number(f.left) << "\" y=\"" << number(f.top)
      << "\" width=\"" << number(f.width) << "\" height=\"" << number(f.height) << "\" data-x-range=\"" << f.x0 << " "
      << f.x1 << "\" data-y-range=\"" << f.y0 << " " << f.y1 << "\" fill=\"white\" stroke=\"#444\"/>\n";
}

// The result serves both polyline and polygon elements, whose points attributes have the same
// form. Points outside the frame are kept, so a caller that needs them hidden has to clip.
std::string polyline(const Frame& f, const std::vector<Chromaticity>& points) {
  std::string text;
  for (const Chromaticity& p : points) {
    if (!text.empty()) text += " ";
    text += number(f.px(p.first)) + "," + number(f.py(p.second));
  }
  return text;
}

// Rounds span / wanted up to 1, 2, 5 or 10 times a power of ten, so there are about as many steps
// as wanted, or fewer. A span of 0.013 in 5 steps gives 0.0026, which becomes 0.005. The span has
// to be above 0 because of the logarithm.
double niceStep(double span, int wanted) {
  const double raw = span / wanted;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    if (raw <= m * power) return m * power;
  }
  return 10.0 * power;
}

// Enough decimals to tell ticks one step apart (0.05 needs two).
int decimalsFor(double step) { return std::max(0, static_cast<int>(-std::floor(std::log10(step)))); }

// Lines and labels go into separate groups so that each group carries its style once. Both pairs
// of loops compute the same positions, so a change to the tick placement belongs in both.
void grid(std::ostringstream& svg, const Frame& f, double stepX, double stepY, int decimalsX, int decimalsY) {
  svg << "<g class=\"grid\" stroke=\"#e4e4e4\" stroke-width=\"1\">\n";
  for (double x = std::ceil(f.x0 / stepX) * stepX; x <= f.x1 + stepX * 1e-6; x += stepX) {
    svg << "<line x1=\"" << number(f.px(x)) << "\" y1=\"" << number(f.top) << "\" x2=\"" << number(f.px(x))
        << "\" y2=\"" << number(f.top + f.height) << "\"/>\n";
  }
  for (double y = std::ceil(f.y0 / stepY) * stepY; y <= f.y1 + stepY * 1e-6; y += stepY) {
    svg << "<line x1=\"" << number(f.left) << "\" y1=\"" << number(f.py(y)) << "\" x2=\"" << number(f.left + f.width)
        << "\" y2=\"" << number(f.py(y)) << "\"/>\n";
  }
  svg << "</g>\n<g class=\"ticks\" font-size=\"12\" fill=\"#333\">\n";
  char label[32];
  for (double x = std::ceil(f.x0 / stepX) * stepX; x <= f.x1 + stepX * 1e-6; x += stepX) {
    // A tick at zero can come out as -0.0, for instance from ceil(-0.5), or as a tiny remainder of
    // the additions. Printing a plain 0.0 instead avoids a label such as "-0.0".
    std::snprintf(label, sizeof label, "%.*f", decimalsX, std::fabs(x) < stepX * 1e-6 ? 0.0 : x);
    svg << "<text x=\"" << number(f.px(x)) << "\" y=\"" << number(f.top + f.height + 16) << "\" text-anchor=\"middle\">"
        << label << "</text>\n";
  }
  for (double y = std::ceil(f.y0 / stepY) * stepY; y <= f.y1 + stepY * 1e-6; y += stepY) {
    std::snprintf(label, sizeof label, "%.*f", decimalsY, std::fabs(y) < stepY * 1e-6 ? 0.0 : y);
    svg << "<text x=\"" << number(f.left - 6) << "\" y=\"" << number(f.py(y) + 4) << "\" text-anchor=\"end\">" << label
        << "</text>\n";
  }
  svg << "</g>\n";
}

// The outline is left open: it runs from one end of the table to the other. fullDiagram draws it
// as a polygon, and the edge that closes the polygon is the straight line between the two ends of
// the spectrum.
std::vector<Chromaticity> spectralLocus() {
  std::vector<Chromaticity> points;
  for (const ColourMatchingRow& row : kCie1931Observer) {
    // The matching values of one wavelength are used as its X, Y, Z. Rows that yield no
    // chromaticity are skipped.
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
    // Mired is a million divided by kelvin. From 1000 K to 20000 K it runs from 1000 down to 50 in
    // steps of 4.75, so the middle point i = 100 lies at 525 mired, about 1905 K. Both ends are
    // included, which makes 201 points.
    const double mired = 1e6 / fromKelvin + (1e6 / toKelvin - 1e6 / fromKelvin) * i / steps;
    points.push_back(planckianXy(1e6 / mired));
  }
  return points;
}

// Draws the fixed list of temperatures, leaving out those outside the frame. The neighbours 2 % to
// either side are evaluated too, so planckianXy has to cope with 980 K and 20400 K.
void planckianMarks(std::ostringstream& svg, const Frame& f, double tickLength, int fontSize) {
  svg << "<g class=\"planckian-marks\" font-size=\"" << fontSize << "\" fill=\"#222\">\n";
  for (const double kelvin : kPlanckMarks) {
    const Chromaticity here = planckianXy(kelvin);
    if (!f.contains(here.first, here.second)) continue;
    // A short tick across the locus, below it.
    const Chromaticity a = planckianXy(kelvin * 0.98);
    const Chromaticity b = planckianXy(kelvin * 1.02);
    // The difference of the two neighbours gives the direction of the locus, and swapping its
    // components with one sign changed turns it by 90 degrees. This is done in page coordinates so
    // that the tick looks perpendicular on the page.
    double nx = -(f.py(b.second) - f.py(a.second));
    double ny = f.px(b.first) - f.px(a.first);
    const double length = std::hypot(nx, ny);
    nx /= length;
    ny /= length;
    // The perpendicular can point either way. A positive y is downwards on the page, so this flip
    // puts every tick and label on the lower side.
    if (ny < 0) {
      nx = -nx;
      ny = -ny;
    }
    const double x = f.px(here.first);
    const double y = f.py(here.second);
    svg << "<line x1=\"" << number(x) << "\" y1=\"" << number(y) << "\" x2=\"" << number(x + nx * tickLength)
        << "\" y2=\"" << number(y + ny * tickLength) << "\" stroke=\"#222\" stroke-width=\"1\"/>\n";
    char label[32];
    std::snprintf(label, sizeof label, "%.0f K", kelvin);
    // The label is centred 3 pixels beyond the end of the tick, with 4 more downwards because SVG
    // places text by its baseline.
    svg << "<text x=\"" << number(x + nx * (tickLength + 3)) << "\" y=\"" << number(y + ny * (tickLength + 3) + 4)
        << "\" text-anchor=\"middle\">" << label << "</text>\n";
  }
  svg << "</g>\n";
}

void d65Mark(std::ostringstream& svg, const Frame& f, int fontSize) {
  // A mark outside the frame is left out altogether, which can happen in the detail when the
  // readings are far from D65.
  if (!f.contains(kD65[0], kD65[1])) return;
  const double x = f.px(kD65[0]);
  const double y = f.py(kD65[1]);
  svg << "<g class=\"d65\"><path d=\"M " << number(x - 5) << " " << number(y) << " L " << number(x + 5) << " "
      << number(y) << " M " << number(x) << " " << number(y - 5) << " L " << number(x) << " " << number(y + 5)
      << "\" stroke=\"#000\" stroke-width=\"1.5\"/><text x=\"" << number(x - 8) << "\" y=\"" << number(y - 6)
      << "\" font-size=\"" << fontSize << "\" text-anchor=\"end\">D65</text></g>\n";
}

// The group takes the caller's class and each circle has the class "reading". A reading is drawn
// in the full diagram and again in the detail, so counting circles gives twice the number of
// readings.
void readingPoints(std::ostringstream& svg, const Frame& f, const std::vector<Chromaticity>& points, double radius,
                   const char* cssClass) {
  svg << "<g class=\"" << cssClass
      << "\" fill=\"#ff7f0e\" fill-opacity=\"0.75\" stroke=\"#000\" stroke-width=\"0.6\">\n";
  for (const Chromaticity& p : points) {
    svg << "<circle class=\"reading\" cx=\"" << number(f.px(p.first)) << "\" cy=\"" << number(f.py(p.second))
        << "\" r=\"" << radius << "\"/>\n";
  }
  svg << "</g>\n";
}

void fullDiagram(std::ostringstream& svg, const std::vector<Chromaticity>& readings) {
  const Frame f{
      kDiagramLeft, kDiagramTop, kDiagramScale * kDiagramXMax, kDiagramScale * kDiagramYMax, 0.0, kDiagramXMax,
      0.0,          kDiagramYMax};
  svg << "<g id=\"xy-diagram\">\n";
  frameRect(svg, "xy-frame", f);
  grid(svg, f, 0.1, 0.1, 1, 1);
  const std::vector<Chromaticity> locus = spectralLocus();
  svg << "<polygon class=\"spectral-locus\" points=\"" << polyline(f, locus)
      << "\" fill=\"#f3f0ff\" stroke=\"#333\" stroke-width=\"1.5\"/>\n";
  svg << "<g class=\"wavelengths\" font-size=\"11\" fill=\"#555\">\n";
  for (const int nm : kLabelledWavelengths) {
    // Turns the wavelength into a row index of the table. The chromaticity below is dereferenced
    // unchecked, so the labelled rows must have one.
    const ColourMatchingRow& row = kCie1931Observer[(nm - kObserverFirstNm) / kObserverStepNm];
    const Chromaticity xy = *xyOf({row.xBar, row.yBar, row.zBar});
    // Labels sit outside the locus, away from the white point.
    const double dx = xy.first - 0.3333;
    // The point 0.3333, 0.3333 serves as the centre from which the labels are pushed outwards.
    const double dy = xy.second - 0.3333;
    const double length = std::hypot(dx, dy);
    const double lx = f.px(xy.first) + dx / length * 16;
    // The direction is measured in data units, where y goes up, so its y part is subtracted on the
    // page. The label ends up 16 pixels from its dot.
    const double ly = f.py(xy.second) - dy / length * 16;
    svg << "<circle cx=\"" << number(f.px(xy.first)) << "\" cy=\"" << number(f.py(xy.second)) << "\" r=\"1.8\"/>"
        << "<text x=\"" << number(lx) << "\" y=\"" << number(ly + 4) << "\" text-anchor=\"middle\">" << nm
        << "</text>\n";
  }
  svg << "</g>\n";
  for (const Primaries& g : kGamuts) {
    const std::vector<Chromaticity> corners = {
        {g.xy[0][0], g.xy[0][1]}, {g.xy[1][0], g.xy[1][1]}, {g.xy[2][0], g.xy[2][1]}};
    svg << "<polygon class=\"gamut\" data-name=\"" << g.name << "\" points=\"" << polyline(f, corners)
        << "\" fill=\"none\" stroke=\"" << g.colour << "\" stroke-width=\"1.5\"/>\n";
  }
  svg << "<polyline class=\"planckian-locus\" points=\"" << polyline(f, planckianLocus(1000, 20000))
      << "\" fill=\"none\" stroke=\"#222\" stroke-width=\"1.2\"/>\n";
  planckianMarks(svg, f, 6, 10);
  d65Mark(svg, f, 12);
  readingPoints(svg, f, readings, 3.5, "readings");
  // Legend of the gamuts.
  double y = f.top + 20;
  svg << "<g class=\"legend\" font-size=\"13\">\n";
  for (const Primaries& g : kGamuts) {
    svg << "<line x1=\"" << number(f.left + f.width - 150) << "\" y1=\"" << number(y - 4) << "\" x2=\""
        << number(f.left + f.width - 125) << "\" y2=\"" << number(y - 4) << "\" stroke=\"" << g.colour
        << "\" stroke-width=\"2\"/><text x=\"" << number(f.left + f.width - 118) << "\" y=\"" << number(y) << "\">"
        << g.name << "</text>\n";
    // After the three gamuts at 70, 88 and 106, y is 124, and the entry for the readings below
    // uses that value.
    y += 18;
  }
  svg << "<circle cx=\"" << number(f.left + f.width - 138) << "\" cy=\"" << number(y - 4)
      << "\" r=\"3.5\" fill=\"#ff7f0e\" stroke=\"#000\" stroke-width=\"0.6\"/><text x=\""
      << number(f.left + f.width - 118) << "\" y=\"" << number(y) << "\">reading</text>\n</g>\n";
  svg << "<text x=\"" << number(f.left + f.width / 2) << "\" y=\"" << number(f.top + f.height + 36)
      << "\" font-size=\"14\" text-anchor=\"middle\">x</text>\n";
  svg << "<text x=\"" << number(f.left - 36) << "\" y=\"" << number(f.top + f.height / 2)
      << "\" font-size=\"14\" text-anchor=\"middle\">y</text>\n";
  svg << "<text x=\"" << number(f.left) << "\" y=\"" << number(f.top - 12)
      << "\" font-size=\"15\">CIE 1931 xy chromaticity diagram (2\xC2\xB0 observer)</text>\n";
  svg << "</g>\n";
}

// Needs at least one reading, because front() is taken before the loop; renderReadingsSvg skips
// the call for an empty list.
void detailDiagram(std::ostringstream& svg, const std::vector<Chromaticity>& readings) {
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
  // The wider of the two extents sets the range for both axes, which keeps the detail square at
  // one scale. The factor 1.3 leaves 15 % of the extent free on each side.
  const double span = std::max({x1 - x0, y1 - y0, kDetailMinSpan}) * 1.3;
  const double cx = (x0 + x1) / 2;
  const double cy = (y0 + y1) / 2;
  const double step = niceStep(span, 5);
  // Square, on round numbers, so that its ticks read well.
  const Frame f{kDetailLeft,
                kDetailTop,
                kDetailSize,
                kDetailSize,
                std::floor((cx - span / 2) / step) * step,
                0,
                std::floor((cy - span / 2) / step) * step,
                0};
  // The upper ends of f are only placeholders of 0. They depend on the rounded lower ends, so this
  // copy is completed first and is the one used for drawing.
  Frame frame = f;
  // Rounding the lower end down can shift the frame by almost a whole step, and the extra step
  // makes up for it. For one reading at x = 0.3127 the span is 0.013 and the step 0.005: x0
  // becomes 0.305, the side ceil(3.6) = 4 steps or 0.02, and x1 0.325, past the 0.3192 that is
  // needed.
  const double side = std::ceil(span / step + 1) * step;
  frame.x1 = frame.x0 + side;
  frame.y1 = frame.y0 + side;
  const int decimals = decimalsFor(step);
  svg << "<g id=\"xy-detail\">\n";
  frameRect(svg, "xy-detail-frame", frame);
  grid(svg, frame, step, step, decimals, decimals);
  svg << "<clipPath id=\"detail-clip\"><rect x=\"" << number(frame.left) << "\" y=\"" << number(frame.top)
      << "\" width=\"" << number(frame.width) << "\" height=\"" << number(frame.height) << "\"/></clipPath>\n";
  // The locus is computed for its full temperature range, far beyond what the detail usually
  // shows, so what lies outside the frame has to be cut off.
  svg << "<g clip-path=\"url(#detail-clip)\">\n";
  svg << "<polyline class=\"planckian-locus\" points=\"" << polyline(frame, planckianLocus(1000, 25000))
      << "\" fill=\"none\" stroke=\"#222\" stroke-width=\"1.2\"/>\n";
  // Temperatures every so often along the visible stretch of the locus,
  // far enough apart on the page that their labels stay readable however
  // much of the locus the detail shows.
  svg << "<g class=\"planckian-marks\" font-size=\"11\" fill=\"#222\">\n";
  std::optional<Chromaticity> lastMark;
  // Candidates are 100 K apart up to 3000 K, 250 K up to 8000 K and 1000 K from there on, because
  // the same difference in kelvin moves the point less at high temperatures.
  for (double kelvin = 1000; kelvin <= 20000; kelvin += kelvin < 3000 ? 100 : kelvin < 8000 ? 250 : 1000) {
    const Chromaticity p = planckianXy(kelvin);
    if (!frame.contains(p.first, p.second)) continue;
    if (lastMark && std::hypot(frame.px(p.first) - frame.px(lastMark->first),
                               frame.py(p.second) - frame.py(lastMark->second)) < kDetailMarkSpacing) {
      continue;
    }
    // Updated only when a mark is drawn, so the spacing is measured from the last visible mark and
    // not from a skipped one.
    lastMark = p;
    // Near the right edge the label runs leftwards, so that it stays whole.
    const bool nearRight = frame.px(p.first) > frame.left + frame.width - 60;
    svg << "<circle cx=\"" << number(frame.px(p.first)) << "\" cy=\"" << number(frame.py(p.second))
        << "\" r=\"2\"/><text x=\"" << number(frame.px(p.first) + (nearRight ? -4 : 4)) << "\" y=\""
        << number(frame.py(p.second) + 14) << "\"" << (nearRight ? " text-anchor=\"end\"" : "") << ">" << kelvin
        << " K</text>\n";
  }
  svg << "</g>\n";
  d65Mark(svg, frame, 11);
  readingPoints(svg, frame, readings, 4, "readings-detail");
  svg << "</g>\n";
  svg << "<text x=\"" << number(frame.left) << "\" y=\"" << number(frame.top - 12)
      << "\" font-size=\"15\">Detail around the readings (x, y)</text>\n";
  svg << "</g>\n";
}

struct TimePoint {
  double seconds;
  double value;
};

// Draws one panel from a list that must not be empty, as its first value starts the search for the
// range. The caller places the panel through top, and the id also names its frame.
void timeSeries(std::ostringstream& svg, const char* id, const char* title, const char* unit, double top,
                const std::vector<TimePoint>& points, const char* colour, bool nonNegative) {
  double t1 = 0;
  double v0 = points.front().value;
  double v1 = v0;
  for (const TimePoint& p : points) {
    t1 = std::max(t1, p.seconds);
    v0 = std::min(v0, p.value);
    v1 = std::max(v1, p.value);
  }
  // Without this a series with no time above 0 would reach niceStep with a span of 0.
  if (t1 <= 0) t1 = 1;
  double pad = (v1 - v0) * 0.1;
  // A flat series has no extent to take 10 % of, so 1 % of its value is used, or 0.0001 if that is
  // larger. A constant 100 gets a pad of 1, a step of 0.5 and an axis from 99 to 101.
  if (pad <= 0) pad = std::max(std::fabs(v0) * 0.01, 1e-4);
  const double stepV = niceStep(v1 - v0 + 2 * pad, 4);
  // For 120 s this gives 120 / 8 = 15, rounded up to a step of 20, and the axis ends at 120.
  const double stepT = niceStep(t1, 8);
  // A distance has no values below 0 to leave room for.
  const double low = nonNegative ? std::max(0.0, v0 - pad) : v0 - pad;
  Frame f{kSeriesLeft,
          top,
          kSeriesWidth,
          kSeriesHeight,
          0.0,
          std::ceil(t1 / stepT) * stepT,
          std::floor(low / stepV) * stepV,
          std::ceil((v1 + pad) / stepV) * stepV};
  const int decimals = decimalsFor(stepV);
  svg << "<g id=\"" << id << "\">\n";
  // The temporary string lives until the call returns, which is long enough for frameRect to
  // stream it.
  frameRect(svg, (std::string(id) + "-frame").c_str(), f);
  grid(svg, f, stepT, stepV, decimalsFor(stepT), decimals);
  // The pairs hold seconds and value here, not a chromaticity; the type is borrowed so that
  // polyline can be reused.
  std::vector<Chromaticity> line;
  for (const TimePoint& p : points) line.push_back({p.seconds, p.value});
  svg << "<polyline points=\"" << polyline(f, line) << "\" fill=\"none\" stroke=\"" << colour
      << "\" stroke-width=\"1.2\"/>\n<g fill=\"" << colour << "\">\n";
  for (const TimePoint& p : points) {
    svg << "<circle class=\"point\" cx=\"" << number(f.px(p.seconds)) << "\" cy=\"" << number(f.py(p.value))
        << "\" r=\"2.5\"/>\n";
  }
  svg << "</g>\n<text x=\"" << number(f.left) << "\" y=\"" << number(f.top - 10) << "\" font-size=\"15\">" << title
      << "</text>\n<text x=\"" << number(f.left + f.width) << "\" y=\"" << number(f.top + f.height + 34)
      << "\" font-size=\"13\" text-anchor=\"end\">seconds since the first reading</text>\n<text x=\""
      << number(f.left - 10) << "\" y=\"" << number(f.top - 10) << "\" font-size=\"12\" text-anchor=\"end\">" << unit
      << "</text>\n</g>\n";
}

}  // namespace

std::string renderReadingsSvg(const ReadingLog& log, const std::string& title) {
  std::vector<Chromaticity> chromaticities;
  // This list and drift are filled side by side with the same times, so the later check of the
  // size and span of one covers both.
  std::vector<TimePoint> luminance;
  std::vector<TimePoint> drift;
  std::optional<int64_t> firstMs;
  std::optional<Chromaticity> firstUv;
  int failed = 0;
  for (const LoggedReading& r : log.readings) {
    const std::optional<Chromaticity> xy = r.xyz ? xyOf(*r.xyz) : std::nullopt;
    // Counts readings without X, Y, Z as well as those whose values give no x, y. They appear in
    // the summary but are not drawn.
    if (!xy) {
      ++failed;
      continue;
    }
    chromaticities.push_back(*xy);
    // A reading without a time still belongs in the diagrams, so it is skipped only for the panels
    // and not counted as failed.
    if (!r.millisecondsSinceEpoch) continue;
    // Time zero is the first reading that has both a chromaticity and a time, which need not be
    // the first entry of the log.
    if (!firstMs) firstMs = r.millisecondsSinceEpoch;
    const double seconds = static_cast<double>(*r.millisecondsSinceEpoch - *firstMs) / 1000.0;
    luminance.push_back({seconds, r.xyz->Y});
    const Chromaticity uv = *uvPrimeOf(*r.xyz);
    if (!firstUv) firstUv = uv;
    drift.push_back({seconds, std::hypot(uv.first - firstUv->first, uv.second - firstUv->second)});
  }
  double span = 0;
  for (const TimePoint& p : luminance) span = std::max(span, p.seconds);
  // A panel needs two points that differ in time. Otherwise both panels are left out and the page
  // is 794 high instead of 1344.
  const bool overTime = luminance.size() >= 2 && span > 0;
  const double height = overTime ? kSeriesTop + 2 * kSeriesHeight + kSeriesGap + 60 : kSeriesTop - 20;

  std::ostringstream svg;
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\""
      << number(kPageWidth) << "\" height=\"" << number(height) << "\" viewBox=\"0 0 " << number(kPageWidth) << " "
      << number(height) << "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n";
  svg << "<rect width=\"100%\" height=\"100%\" fill=\"#fafafa\"/>\n";
  svg << "<title>" << escaped(title) << "</title>\n";
  char summary[160];
  // The number of readings covers only those with a chromaticity. With two of these and one
  // failed, the text is "2 readings, 1 failed or without chromaticity".
  std::snprintf(summary, sizeof summary, "%zu readings%s", chromaticities.size(),
                failed > 0 ? (", " + std::to_string(failed) + " failed or without chromaticity").c_str() : "");
  svg << "<text x=\"" << number(kDetailLeft) << "\" y=\"" << number(kDetailTop + kDetailSize + 50)
      << "\" font-size=\"14\">" << escaped(title) << "</text>\n";
  svg << "<text x=\"" << number(kDetailLeft) << "\" y=\"" << number(kDetailTop + kDetailSize + 70)
      << "\" font-size=\"13\" fill=\"#444\">" << summary << "</text>\n";
  fullDiagram(svg, chromaticities);
  // The full diagram is still worth drawing without readings, as its outlines do not depend on
  // them. The detail takes its range from the readings and cannot be.
  if (!chromaticities.empty()) detailDiagram(svg, chromaticities);
  if (overTime) {
    timeSeries(svg, "luminance-series", "Luminance Y against time", "cd/m\xC2\xB2", kSeriesTop, luminance, "#1f77b4",
               false);
    timeSeries(svg, "chromaticity-series",
               "Chromaticity change from the first reading, \xCE\x94u\xE2\x80\xB2v\xE2\x80\xB2",
               "\xCE\x94u\xE2\x80\xB2v\xE2\x80\xB2", kSeriesTop + kSeriesHeight + kSeriesGap, drift, "#9467bd", true);
  }
  svg << "</svg>\n";
  return svg.str();
}

// Returns 0 on success and 1 after a message on stderr. The log is read, parsed and rendered
// before the output is opened, so an unusable log does not touch an existing SVG file.
int runPlot(const std::string& logPath, const std::string& svgPath) {
  std::ifstream in(logPath, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zel-read: cannot read %s: %s\n", logPath.c_str(), std::strerror(errno));
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string error;
  const std::optional<ReadingLog> log = parseReadingLog(text.str(), error);
  if (!log) {
    std::fprintf(stderr, "zel-read: %s: %s\n", logPath.c_str(), error.c_str());
    return 1;
  }
  if (!log->hasXyzColumns) {
    std::fprintf(stderr, "zel-read: %s holds no X, Y, Z readings (an ambient log has no chromaticity)\n",
                 logPath.c_str());
    return 1;
  }
  const std::string svg = renderReadingsSvg(*log, logPath);
  // Opening with "wb" empties an existing file, so this has to come after all checks of the log.
  std::FILE* out = std::fopen(svgPath.c_str(), "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "zel-read: cannot write %s: %s\n", svgPath.c_str(), std::strerror(errno));
    return 1;
  }
  const bool written = std::fwrite(svg.data(), 1, svg.size(), out) == svg.size();
  // fclose comes first in the condition so that the file is closed even after a short write. Its
  // result matters too: buffered data may be written only at this point, and a full disk can show
  // up here.
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "zel-read: cannot write %s\n", svgPath.c_str());
    return 1;
  }
  return 0;
}

}  // namespace zel::tools
