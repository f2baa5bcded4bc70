// Monotone cubic (Fritsch-Carlson) interpolation of a tone curve's points.
#include "tools/display/profile/tone_curve_table.h"

#include <algorithm>
#include <cmath>

namespace zel::display {

namespace {

std::vector<CurvePoint> cleanPoints(std::vector<CurvePoint> points) {
  points.push_back({0.0, 0.0});
  points.push_back({1.0, 1.0});
  std::sort(points.begin(), points.end(), [](const CurvePoint& a, const CurvePoint& b) { return a.input < b.input; });
  std::vector<CurvePoint> merged;
  std::size_t i = 0;
  while (i < points.size()) {
    std::size_t j = i;
    double sum = 0.0;
    for (; j < points.size() && points[j].input == points[i].input; ++j) sum += points[j].output;
    merged.push_back({points[i].input, sum / static_cast<double>(j - i)});
    i = j;
  }
  // The added ends count as one point among the measured ones at 0 and 1.
  double floor = 0.0;
  for (auto& point : merged) {
    point.output = std::clamp(point.output, floor, 1.0);
    floor = point.output;
  }
  return merged;
}

// Fritsch and Carlson's tangents: the mean of the neighbouring secants,
// zero at a flat step or a turn, limited so that the cubic stays monotone.
std::vector<double> tangents(const std::vector<CurvePoint>& p) {
  const std::size_t n = p.size();
  std::vector<double> secant(n - 1), tangent(n, 0.0);
  for (std::size_t k = 0; k + 1 < n; ++k) secant[k] = (p[k + 1].output - p[k].output) / (p[k + 1].input - p[k].input);
  tangent[0] = secant[0];
  tangent[n - 1] = secant[n - 2];
  for (std::size_t k = 1; k + 1 < n; ++k)
    tangent[k] = (secant[k - 1] * secant[k] <= 0.0) ? 0.0 : (secant[k - 1] + secant[k]) / 2.0;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    if (secant[k] == 0.0) {
      tangent[k] = tangent[k + 1] = 0.0;
      continue;
    }
    const double alpha = tangent[k] / secant[k];
    const double beta = tangent[k + 1] / secant[k];
    const double radius = std::hypot(alpha, beta);
    if (radius > 3.0) {
      tangent[k] = 3.0 / radius * alpha * secant[k];
      tangent[k + 1] = 3.0 / radius * beta * secant[k];
    }
  }
  return tangent;
}

double hermite(const CurvePoint& a, const CurvePoint& b, double ta, double tb, double x) {
  const double h = b.input - a.input;
  const double t = (x - a.input) / h;
  const double t2 = t * t;
  const double t3 = t2 * t;
  return (2 * t3 - 3 * t2 + 1) * a.output + (t3 - 2 * t2 + t) * h * ta + (-2 * t3 + 3 * t2) * b.output +
         (t3 - t2) * h * tb;
}

}  // namespace

std::vector<double> toneCurveTable(std::vector<CurvePoint> points, std::size_t size) {
  return monotoneTable(cleanPoints(std::move(points)), size);
}

std::vector<double> monotoneTable(const std::vector<CurvePoint>& p, std::size_t size) {
  const auto tangent = tangents(p);
  std::vector<double> table(size);
  std::size_t segment = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const double x = static_cast<double>(i) / static_cast<double>(size - 1);
    while (segment + 2 < p.size() && x > p[segment + 1].input) ++segment;
    const double value = hermite(p[segment], p[segment + 1], tangent[segment], tangent[segment + 1], x);
    // The cubic is monotone; its rounding on a flat step need not be.
    table[i] = std::clamp(value, i == 0 ? 0.0 : table[i - 1], 1.0);
  }
  return table;
}

}  // namespace zel::display
