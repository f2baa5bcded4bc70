#include "colorimetry/gamut.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace zel::colorimetry {

const std::array<ReferenceGamut, 4> kReferenceGamuts{{
    {"sRGB", {{0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}}},
    {"Adobe RGB", {{0.640, 0.330}, {0.210, 0.710}, {0.150, 0.060}}},
    {"DCI-P3", {{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}}},
    {"Rec. 2020", {{0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}}},
}};

namespace {

struct Point {
  double u;
  double v;
};

// A convex polygon: a triangle clipped by at most three half-planes has at
// most six corners.
constexpr std::size_t kMaxCorners = 6;
struct Polygon {
  std::array<Point, kMaxCorners + 3> corners{};
  std::size_t count = 0;
};

bool uvPrimeOfXy(const Chromaticity& xy, Point& out) {
  const double denominator = -2.0 * xy.first + 12.0 * xy.second + 3.0;
  if (!(denominator > 0.0) || !std::isfinite(denominator)) return false;
  out = {4.0 * xy.first / denominator, 9.0 * xy.second / denominator};
  return true;
}

bool triangleOf(const Primaries& xy, Polygon& out) {
  out.count = 3;
  return uvPrimeOfXy(xy.red, out.corners[0]) && uvPrimeOfXy(xy.green, out.corners[1]) &&
         uvPrimeOfXy(xy.blue, out.corners[2]);
}

// Twice the signed area: positive when the corners run counter-clockwise.
double signedArea2(const Polygon& polygon) {
  double sum = 0.0;
  for (std::size_t i = 0; i < polygon.count; ++i) {
    const Point& a = polygon.corners[i];
    const Point& b = polygon.corners[(i + 1) % polygon.count];
    sum += a.u * b.v - b.u * a.v;
  }
  return sum;
}

// Which side of the edge a to b the point lies on: positive on the left.
double side(const Point& a, const Point& b, const Point& p) {
  return (b.u - a.u) * (p.v - a.v) - (b.v - a.v) * (p.u - a.u);
}

Point crossing(const Point& a, const Point& b, const Point& p, const Point& q) {
  const double sp = side(a, b, p);
  const double sq = side(a, b, q);
  const double t = sp / (sp - sq);
  return {p.u + t * (q.u - p.u), p.v + t * (q.v - p.v)};
}

// Keeps the part of `subject` on the left of the edge a to b
// (Sutherland-Hodgman, one edge).
Polygon clippedBy(const Polygon& subject, const Point& a, const Point& b) {
  Polygon kept;
  for (std::size_t i = 0; i < subject.count; ++i) {
    const Point& current = subject.corners[i];
    const Point& next = subject.corners[(i + 1) % subject.count];
    const bool currentIn = side(a, b, current) >= 0.0;
    const bool nextIn = side(a, b, next) >= 0.0;
    if (currentIn && kept.count < kept.corners.size()) kept.corners[kept.count++] = current;
    if (currentIn != nextIn && kept.count < kept.corners.size()) {
      kept.corners[kept.count++] = crossing(a, b, current, next);
    }
  }
  return kept;
}

}  // namespace

double uvPrimeArea(const Primaries& xy) {
  Polygon triangle;
  if (!triangleOf(xy, triangle)) return 0.0;
  return std::fabs(signedArea2(triangle)) / 2.0;
}

double gamutCoverage(const Primaries& display, const Primaries& reference) {
  Polygon clip;
  Polygon subject;
  if (!triangleOf(display, clip) || !triangleOf(reference, subject)) return 0.0;
  const double clipArea = signedArea2(clip);
  const double referenceArea = std::fabs(signedArea2(subject));
  if (clipArea == 0.0 || referenceArea == 0.0) return 0.0;
  // The clipping keeps what lies left of each edge: the display's corners
  // counter-clockwise.
  if (clipArea < 0.0) std::swap(clip.corners[1], clip.corners[2]);
  for (std::size_t i = 0; i < 3 && subject.count > 0; ++i) {
    subject = clippedBy(subject, clip.corners[i], clip.corners[(i + 1) % 3]);
  }
  if (subject.count < 3) return 0.0;
  const double covered = std::fabs(signedArea2(subject)) / referenceArea;
  return covered > 1.0 ? 1.0 : covered;
}

}  // namespace zel::colorimetry
