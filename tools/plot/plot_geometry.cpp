// The plot's geometry: readings placed on a plane, frames that map data to
// page pixels, and the grid and ticks of their axes, written as SVG.
#include "tools/plot/plot_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/reading/reading.h"

namespace zel::tools::plot {

namespace {

// No axis gets more grid lines than this, whatever its numbers.
constexpr int kMostGridLines = 60;

// The values of the grid lines from `from` to `to`, `step` apart: counted,
// so that no range or step can make it run on.
std::vector<double> gridValues(double from, double to, double step) {
  std::vector<double> values;
  // The first multiple of `step` at or above `from`: from 0.13 with step 0.05, ceil(2.6) is 3 and
  // the first line is at 0.15.
  const double first = std::ceil(from / step) * step;
  // The 1e-6 keeps a last line that rounding puts a hair past `to`: 0 to 0.8 by 0.1 must give 9
  // lines, not 8.
  const double lines = std::floor((to - first) / step + 1e-6) + 1;
  // Written as a negation so that NaN also ends here, before the conversion to int.
  if (!(lines >= 1)) return values;
  // Capped while still a double, since converting a double too large for int is undefined.
  const int count = static_cast<int>(std::min(lines, static_cast<double>(kMostGridLines)));
  // Multiplied from the first line rather than added up, so rounding errors do not accumulate.
  for (int i = 0; i < count; ++i) values.push_back(first + step * i);
  return values;
}

}  // namespace

std::optional<PlotPoint> plotPointOf(const Plane& plane, const LoggedReading& r) {
  if (!r.xyz) return std::nullopt;
  // The log's word where it has one: a corrected value a hair below zero
  // may lie within the correction's rounding, which the log alone knows.
  if (r.nonPhysical ? *r.nonPhysical : !physical(*r.xyz)) return std::nullopt;
  const Xyz colour = belowZeroAsZero(*r.xyz);
  const std::optional<Chromaticity> xy = xyOf(colour);
  const std::optional<Chromaticity> uv = uvPrimeOf(colour);
  if (!xy || !uv) return std::nullopt;
  return PlotPoint{plane.kind == Diagram::Xy ? *xy : *uv, *uv};
}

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
        // XML 1.0 has no way to write most control characters, not even as
        // references: shown as \xNN, as the terminal messages show them.
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) {
          // Room for the backslash, the x, two hex digits and the terminator: byte 0x1b becomes
          // \x1b.
          char code[5];
          std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned char>(c));
          out += code;
        } else {
          // Bytes from 0x80 up, the parts of UTF-8 characters, pass unchanged; the unsigned cast
          // in the test keeps them from counting as below 0x20 where char is signed.
          out += c;
        }
    }
  }
  return out;
}

void frameRect(std::ostringstream& svg, const char* id, const Frame& f) {
  // The data range goes through the stream's own formatting, not number(), which would cut 0.3127
  // to 0.31 and spoil the mapping back.
  svg << "<rect id=\"" << id << "\" class=\"frame\" x=\"" << number(f.left) << "\" y=\"" << number(f.top)
      << "\" width=\"" << number(f.width) << "\" height=\"" << number(f.height) << "\" data-x-range=\"" << f.x0 << " "
      << f.x1 << "\" data-y-range=\"" << f.y0 << " " << f.y1 << "\" fill=\"white\" stroke=\"#444\"/>\n";
}

void openClip(std::ostringstream& svg, const char* id, const Frame& f) {
  // The group is left open on purpose: the caller writes the closing tag after its drawing. The id
  // must be unique in the document, since the group finds its clip path by it.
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

std::vector<Chromaticity> onPlane(const Plane& plane, const std::vector<Chromaticity>& xy) {
  std::vector<Chromaticity> out;
  for (const Chromaticity& p : xy) out.push_back(plane.of(p));
  return out;
}

std::vector<PagePoint> onPage(const Frame& f, const std::vector<Chromaticity>& points) {
  std::vector<PagePoint> out;
  for (const Chromaticity& p : points) out.push_back({f.px(p.first), f.py(p.second)});
  return out;
}

Box boxOfFrame(const Frame& f) { return {f.left, f.top, f.left + f.width, f.top + f.height}; }

double niceStep(double span, int wanted) {
  // No usable range (zero, negative, NaN or infinite) gets step 1, so that the logarithm below is
  // defined and callers can divide by the result.
  if (!(span > 0) || !std::isfinite(span)) return 1.0;
  const double raw = span / wanted;
  // The power of ten at or below the raw step. Span 0.8 in 10 parts gives raw 0.08 and power 0.01;
  // 0.01, 0.02 and 0.05 are too small, so the step is 0.1.
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    if (raw <= m * power) return m * power;
  }
  // Raw lies below ten times the power, so for a positive `wanted` only rounding in the logarithm
  // could lead here.
  return 10.0 * power;
}

// For 0.05 the logarithm is about -1.3, its floor -2, so two decimals; for 20 the floor is 1 and
// the negative result is raised to 0. The step must be above zero.
int decimalsFor(double step) { return std::max(0, static_cast<int>(-std::floor(std::log10(step)))); }

void grid(std::ostringstream& svg, const Frame& f, double stepX, double stepY, int decimalsX, int decimalsY,
          double scale) {
  // Computed once for both the lines and the labels, so each number stands at its own line.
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
    // A value within rounding of zero is printed as plain 0, or it could show as -0.00. Others are
    // divided for the label only: 120 at scale 60 stands at 120 but reads 2, so `decimalsX` has to
    // suit the divided values.
    std::snprintf(tick, sizeof tick, "%.*f", decimalsX, std::fabs(x) < stepX * 1e-6 ? 0.0 : x / scale);
    svg << "<text x=\"" << number(f.px(x)) << "\" y=\"" << number(f.top + f.height + 16) << "\" text-anchor=\"middle\">"
        << tick << "</text>\n";
  }
  for (const double y : ys) {
    std::snprintf(tick, sizeof tick, "%.*f", decimalsY, std::fabs(y) < stepY * 1e-6 ? 0.0 : y);
    // SVG places text by its baseline; 4 pixels down roughly centres the 12 pixel digits on their
    // line.
    svg << "<text x=\"" << number(f.left - 6) << "\" y=\"" << number(f.py(y) + 4) << "\" text-anchor=\"end\">" << tick
        << "</text>\n";
  }
  svg << "</g>\n";
}

}  // namespace zel::tools::plot
