#include "colorimetry/gamut.h"

#include <cmath>
#include <cstddef>
#include <optional>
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

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;
using Vector = std::array<double, 3>;

Vector times(const Matrix& m, const Vector& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

Matrix times(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t k = 0; k < 3; ++k) m[r][c] += a[r][k] * b[k][c];
  return m;
}

double determinant(const Matrix& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

bool inverted(const Matrix& m, Matrix& out) {
  const double d = determinant(m);
  if (d == 0.0 || !std::isfinite(d)) return false;
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t c = 0; c < 3; ++c) {
      const std::size_t r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      out[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / d;
    }
  }
  return true;
}

Vector vectorOfXy(const Chromaticity& xy) {
  const Xyz xyz = colorimetry::xyzOfXy(xy);
  return {xyz.X, xyz.Y, xyz.Z};
}

// Bradford's cone response matrix (Lam 1985, as ICC.1 annex E gives it).
constexpr Matrix kBradford{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
constexpr Vector kD50{0.9642, 1.0, 0.8249};

// Linear RGB to XYZ relative to the white (Y 1), adapted to D50.
bool toD50(const AdditiveGamut& gamut, Matrix& out) {
  Matrix primaries{};
  const Chromaticity* corners[3] = {&gamut.primaries.red, &gamut.primaries.green, &gamut.primaries.blue};
  for (std::size_t c = 0; c < 3; ++c) {
    const Vector p = vectorOfXy(*corners[c]);
    for (std::size_t r = 0; r < 3; ++r) primaries[r][c] = p[r];
  }
  Matrix inverse{};
  if (!inverted(primaries, inverse)) return false;
  const Vector white = vectorOfXy(gamut.white);
  const Vector scale = times(inverse, white);
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t c = 0; c < 3; ++c) primaries[r][c] *= scale[c];
  Matrix bradfordInverse{};
  inverted(kBradford, bradfordInverse);
  const Vector from = times(kBradford, white);
  const Vector to = times(kBradford, kD50);
  Matrix gain{};
  for (std::size_t i = 0; i < 3; ++i) gain[i][i] = to[i] / from[i];
  out = times(times(bradfordInverse, times(gain, kBradford)), primaries);
  return true;
}

// CIELAB relative to D50, by the colorimetry's own conversion.
Vector labOfD50(const Vector& xyz) {
  const std::optional<Lab> lab = labOf({xyz[0], xyz[1], xyz[2]}, {kD50[0], kD50[1], kD50[2]});
  return {lab->L, lab->a, lab->b};
}

}  // namespace

double labGamutVolume(const AdditiveGamut& gamut, int steps) {
  Matrix matrix{};
  if (steps < 1 || !toD50(gamut, matrix)) return 0.0;
  const double black = gamut.blackShare;
  const Vector blackXyz = times(matrix, Vector{black, black, black});  // the white's chromaticity, at that share
  const auto lab = [&](const Vector& rgb) {
    const Vector lit = times(matrix, Vector{rgb[0] * (1.0 - black), rgb[1] * (1.0 - black), rgb[2] * (1.0 - black)});
    return labOfD50({lit[0] + blackXyz[0], lit[1] + blackXyz[1], lit[2] + blackXyz[2]});
  };
  // Each face of the cube, walked so that its triangles face outwards;
  // the volume is the sum of the tetrahedra from the origin to them.
  double volume = 0.0;
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = 0; side < 2; ++side) {
      const int u = (axis + 1) % 3;
      const int v = (axis + 2) % 3;
      for (int i = 0; i < steps; ++i) {
        for (int j = 0; j < steps; ++j) {
          const auto corner = [&](int a, int b) {
            Vector rgb{};
            rgb[static_cast<std::size_t>(axis)] = side;
            rgb[static_cast<std::size_t>(u)] = static_cast<double>(a) / steps;
            rgb[static_cast<std::size_t>(v)] = static_cast<double>(b) / steps;
            return lab(rgb);
          };
          const Vector p00 = corner(i, j), p10 = corner(i + 1, j), p11 = corner(i + 1, j + 1), p01 = corner(i, j + 1);
          const auto tetrahedron = [](const Vector& a, const Vector& b, const Vector& c) {
            return (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                    a[2] * (b[0] * c[1] - b[1] * c[0])) /
                   6.0;
          };
          const double sign = side == 1 ? 1.0 : -1.0;
          volume += sign * (tetrahedron(p00, p10, p11) + tetrahedron(p00, p11, p01));
        }
      }
    }
  }
  return std::fabs(volume);
}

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
