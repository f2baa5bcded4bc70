// Where the plot's labels go: the first free place of each, clear of other
// labels, readings and lines, inside its frame.
#include "tools/plot/plot_labels.h"

#include <algorithm>
#include <cmath>

namespace zel::tools {

namespace {

// A label's box: DejaVu Sans averages about 0.62 em a character, and a line
// of digits and capitals fills about 0.85 em above the baseline, 0.15 below.
constexpr double kCharWidthEm = 0.62;
constexpr double kAscentEm = 0.85;
constexpr double kDescentEm = 0.15;
// The room a label keeps from a reading's centre (its radius and a little).
constexpr double kReadingClearance = 5.0;

size_t glyphs(const std::string& text) {
  size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

}  // namespace

// Liang-Barsky: the part of the segment within each pair of box edges.
bool crosses(const Segment& s, const Box& b) {
  double t0 = 0.0;
  double t1 = 1.0;
  const double dx = s.b.x - s.a.x;
  const double dy = s.b.y - s.a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {s.a.x - b.left, b.right - s.a.x, s.a.y - b.top, b.bottom - s.a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
  }
  return true;
}

void Labels::keepOff(const std::vector<PagePoint>& line, bool closed) {
  for (size_t i = 0; i + 1 < line.size(); ++i) lines_.push_back({line[i], line[i + 1]});
  if (closed && line.size() > 2) lines_.push_back({line.back(), line.front()});
}

void Labels::keepOffReadings(const std::vector<PagePoint>& points) {
  for (const PagePoint& p : points) {
    readings_.push_back(
        {p.x - kReadingClearance, p.y - kReadingClearance, p.x + kReadingClearance, p.y + kReadingClearance});
  }
}

Box Labels::boxOf(const std::string& text, double fontSize, const PagePoint& centre) {
  const double width = kCharWidthEm * fontSize * static_cast<double>(glyphs(text));
  const double baseline = baselineOf(centre, fontSize);
  return {centre.x - width / 2, baseline - kAscentEm * fontSize, centre.x + width / 2,
          baseline + kDescentEm * fontSize};
}

double Labels::baselineOf(const PagePoint& centre, double fontSize) {
  return centre.y + (kAscentEm - kDescentEm) / 2 * fontSize;
}

std::optional<PagePoint> Labels::place(const std::string& text, double fontSize, const std::vector<PagePoint>& centres,
                                       bool overReadings) {
  for (const PagePoint& c : centres) {
    const Box box = boxOf(text, fontSize, c);
    if (!free(box, overReadings)) continue;
    taken_.push_back(box);
    return c;
  }
  return std::nullopt;
}

bool Labels::free(const Box& box, bool overReadings) const {
  if (!box.inside(area_)) return false;
  const auto hits = [&box](const Box& other) { return other.overlaps(box); };
  if (!overReadings && std::any_of(readings_.begin(), readings_.end(), hits)) return false;
  if (std::any_of(taken_.begin(), taken_.end(), hits)) return false;
  return std::none_of(lines_.begin(), lines_.end(), [&box](const Segment& s) { return crosses(s, box); });
}

std::vector<PagePoint> centresAround(const PagePoint& at, double nx, double ny, double halfWidth, double fontSize) {
  std::vector<PagePoint> centres;
  const double directions[][2] = {{nx, ny}, {-nx, -ny}, {ny, -nx}, {-ny, nx}};
  for (const double distance : {4.0, 8.0, 14.0, 22.0}) {
    for (const auto& d : directions) {
      // Far enough along the direction that the box clears the point.
      const double reach = std::fabs(d[0]) * halfWidth + std::fabs(d[1]) * fontSize / 2 + distance;
      centres.push_back({at.x + d[0] * reach, at.y + d[1] * reach});
    }
  }
  return centres;
}

}  // namespace zel::tools
