// The smoothing spline in the basis that splits off its linear part: with
// Q = [Q1 Q2] from the QR factors of the linear terms at the points, the
// bending weights are w = Q2 z, (Q2ᵀ Φ Q2 + λ I) z = Q2ᵀ y, and the
// cross-validation score follows from the Cholesky factors of that matrix
// for each trial λ.
#include "tools/display/profile/smoothing_spline.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace zel::display {

namespace {

constexpr std::size_t kTerms = 4;  // 1, x, y, z
// Trial smoothings: whole decades over this range, then thirds of a decade
// either side of the best.
constexpr int kLeastDecade = -8;
constexpr int kLargestDecade = 0;

double distanceBetween(const Point3& a, const Point3& b) {
  const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

double cubedDistance(const Point3& a, const Point3& b) {
  const double r = distanceBetween(a, b);
  return r * r * r;
}

double termOf(const Point3& point, std::size_t term) { return term == 0 ? 1.0 : point[term - 1]; }

// A square matrix, row by row.
struct Square {
  std::size_t n;
  std::vector<double> a;
  explicit Square(std::size_t size) : n(size), a(size * size, 0.0) {}
  double& at(std::size_t row, std::size_t column) { return a[row * n + column]; }
  double at(std::size_t row, std::size_t column) const { return a[row * n + column]; }
};

// The reflection I - scale · v vᵀ.
struct Reflection {
  std::vector<double> v;
  double scale;
};

void reflect(const Reflection& h, std::vector<double>& x) {
  double dot = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) dot += h.v[i] * x[i];
  for (std::size_t i = 0; i < x.size(); ++i) x[i] -= h.scale * dot * h.v[i];
}

// m becomes H m H.
void reflectBothSides(const Reflection& h, Square& m) {
  const std::size_t n = m.n;
  std::vector<double> dots(n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    if (h.v[i] != 0.0)
      for (std::size_t j = 0; j < n; ++j) dots[j] += h.v[i] * m.at(i, j);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) m.at(i, j) -= h.scale * h.v[i] * dots[j];
  for (std::size_t i = 0; i < n; ++i) {
    double dot = 0.0;
    for (std::size_t j = 0; j < n; ++j) dot += m.at(i, j) * h.v[j];
    for (std::size_t j = 0; j < n; ++j) m.at(i, j) -= h.scale * dot * h.v[j];
  }
}

// The lower Cholesky factor of block + λ I, in place; false when it is not
// positive definite (as rounding leaves it for the least λ).
bool cholesky(Square& l, double smoothing) {
  for (std::size_t i = 0; i < l.n; ++i) l.at(i, i) += smoothing;
  for (std::size_t j = 0; j < l.n; ++j) {
    double diagonal = l.at(j, j);
    for (std::size_t k = 0; k < j; ++k) diagonal -= l.at(j, k) * l.at(j, k);
    if (!(diagonal > 0.0)) return false;
    const double root = std::sqrt(diagonal);
    l.at(j, j) = root;
    for (std::size_t i = j + 1; i < l.n; ++i) {
      double sum = l.at(i, j);
      for (std::size_t k = 0; k < j; ++k) sum -= l.at(i, k) * l.at(j, k);
      l.at(i, j) = sum / root;
    }
  }
  return true;
}

// L Lᵀ x = b.
std::vector<double> choleskySolve(const Square& l, std::vector<double> b) {
  for (std::size_t i = 0; i < l.n; ++i) {
    for (std::size_t k = 0; k < i; ++k) b[i] -= l.at(i, k) * b[k];
    b[i] /= l.at(i, i);
  }
  for (std::size_t i = l.n; i-- > 0;) {
    for (std::size_t k = i + 1; k < l.n; ++k) b[i] -= l.at(k, i) * b[k];
    b[i] /= l.at(i, i);
  }
  return b;
}

// The trace of (L Lᵀ)⁻¹: the sum of the squares of L⁻¹'s entries, column
// by column of L⁻¹.
double inverseTrace(const Square& l) {
  double sum = 0.0;
  std::vector<double> x(l.n);
  for (std::size_t j = 0; j < l.n; ++j) {
    for (std::size_t i = j; i < l.n; ++i) {
      double v = i == j ? 1.0 : 0.0;
      for (std::size_t k = j; k < i; ++k) v -= l.at(i, k) * x[k];
      x[i] = v / l.at(i, i);
      sum += x[i] * x[i];
    }
  }
  return sum;
}

struct Split {
  std::vector<Reflection> reflections;           // Q = H0 H1 H2 H3
  double r[kTerms][kTerms];                      // the linear terms' R
  Square rotated;                                // Qᵀ Φ Q
  std::array<std::vector<double>, 3> projected;  // Qᵀ y, per value
};

std::optional<Split> splitOff(const std::vector<Point3>& points, const std::vector<Point3>& values) {
  const std::size_t n = points.size();
  Split split{{}, {}, Square(n), {}};
  std::array<std::vector<double>, kTerms> columns;
  for (std::size_t t = 0; t < kTerms; ++t)
    for (std::size_t i = 0; i < n; ++i) columns[t].push_back(termOf(points[i], t));
  for (std::size_t k = 0; k < kTerms; ++k) {
    double norm = 0.0;
    for (std::size_t i = k; i < n; ++i) norm += columns[k][i] * columns[k][i];
    norm = std::sqrt(norm);
    if (!(norm > 1e-9)) return std::nullopt;
    const double alpha = columns[k][k] > 0.0 ? -norm : norm;
    Reflection h{std::vector<double>(n, 0.0), 0.0};
    for (std::size_t i = k; i < n; ++i) h.v[i] = columns[k][i];
    h.v[k] -= alpha;
    double length = 0.0;
    for (double v : h.v) length += v * v;
    // The terms left below the diagonal must not vanish: points spanning a
    // plane only leave a column of zeros here.
    if (!(length > 1e-18)) return std::nullopt;
    h.scale = 2.0 / length;
    for (std::size_t t = k; t < kTerms; ++t) reflect(h, columns[t]);
    if (std::fabs(columns[k][k]) < 1e-9 * (1.0 + norm)) return std::nullopt;
    split.reflections.push_back(std::move(h));
  }
  for (std::size_t i = 0; i < kTerms; ++i)
    for (std::size_t j = 0; j < kTerms; ++j) split.r[i][j] = j >= i ? columns[j][i] : 0.0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) split.rotated.at(i, j) = cubedDistance(points[i], points[j]);
  for (const Reflection& h : split.reflections) reflectBothSides(h, split.rotated);
  for (std::size_t c = 0; c < 3; ++c) {
    for (std::size_t i = 0; i < n; ++i) split.projected[c].push_back(values[i][c]);
    for (const Reflection& h : split.reflections) reflect(h, split.projected[c]);
  }
  return split;
}

// Q2ᵀ Φ Q2: the lower right block.
Square bendingBlock(const Split& split) {
  const std::size_t m = split.rotated.n - kTerms;
  Square block(m);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < m; ++j) block.at(i, j) = split.rotated.at(kTerms + i, kTerms + j);
  return block;
}

std::vector<double> lowerPart(const std::vector<double>& x) {
  return std::vector<double>(x.begin() + static_cast<std::ptrdiff_t>(kTerms), x.end());
}

// Generalised cross-validation's score for λ (lower is better); nothing
// where the factors fail.
std::optional<double> crossValidation(const Split& split, const Square& block, double smoothing) {
  Square l = block;
  if (!cholesky(l, smoothing)) return std::nullopt;
  double residual = 0.0;
  for (const auto& projected : split.projected) {
    const std::vector<double> z = choleskySolve(l, lowerPart(projected));
    for (double v : z) residual += smoothing * smoothing * v * v;
  }
  const double trace = smoothing * inverseTrace(l);
  if (!(trace > 0.0)) return std::nullopt;
  return static_cast<double>(split.rotated.n) * residual / (trace * trace);
}

std::optional<double> bestSmoothing(const Split& split, const Square& block) {
  std::optional<double> best;
  double bestScore = 0.0;
  const auto tryOne = [&](double exponent) {
    const double smoothing = std::pow(10.0, exponent);
    const std::optional<double> score = crossValidation(split, block, smoothing);
    if (score && (!best || *score < bestScore)) {
      best = smoothing;
      bestScore = *score;
    }
  };
  for (int decade = kLeastDecade; decade <= kLargestDecade; ++decade) tryOne(decade);
  if (!best) return std::nullopt;
  const double centre = std::log10(*best);
  tryOne(centre - 1.0 / 3.0);
  tryOne(centre + 1.0 / 3.0);
  return best;
}

}  // namespace

std::optional<SmoothingSpline> SmoothingSpline::fit(const std::vector<Point3>& points,
                                                    const std::vector<Point3>& values) {
  if (points.size() <= kTerms || values.size() != points.size()) return std::nullopt;
  const std::optional<Split> split = splitOff(points, values);
  if (!split) return std::nullopt;
  const Square block = bendingBlock(*split);
  const std::optional<double> smoothing = bestSmoothing(*split, block);
  if (!smoothing) return std::nullopt;
  Square l = block;
  if (!cholesky(l, *smoothing)) return std::nullopt;
  SmoothingSpline spline;
  spline.centres_ = points;
  spline.smoothing_ = *smoothing;
  spline.weights_.assign(points.size(), Point3{});
  const std::size_t n = points.size();
  for (std::size_t c = 0; c < 3; ++c) {
    const std::vector<double> z = choleskySolve(l, lowerPart(split->projected[c]));
    // The linear part: R c = (Qᵀ y)₁ - (Qᵀ Φ Q)₁₂ z.
    double rhs[kTerms];
    for (std::size_t t = 0; t < kTerms; ++t) {
      rhs[t] = split->projected[c][t];
      for (std::size_t j = 0; j < z.size(); ++j) rhs[t] -= split->rotated.at(t, kTerms + j) * z[j];
    }
    for (std::size_t t = kTerms; t-- > 0;) {
      for (std::size_t k = t + 1; k < kTerms; ++k) rhs[t] -= split->r[t][k] * rhs[k];
      rhs[t] /= split->r[t][t];
      spline.linear_[t][c] = rhs[t];
    }
    // w = Q (0, z).
    std::vector<double> w(n, 0.0);
    for (std::size_t j = 0; j < z.size(); ++j) w[kTerms + j] = z[j];
    for (std::size_t k = kTerms; k-- > 0;) reflect(split->reflections[k], w);
    for (std::size_t i = 0; i < n; ++i) spline.weights_[i][c] = w[i];
  }
  return spline;
}

Point3 SmoothingSpline::at(const Point3& point) const {
  Point3 sum{};
  for (std::size_t t = 0; t < kTerms; ++t)
    for (std::size_t c = 0; c < 3; ++c) sum[c] += linear_[t][c] * termOf(point, t);
  for (std::size_t i = 0; i < centres_.size(); ++i) {
    const double phi = cubedDistance(point, centres_[i]);
    for (std::size_t c = 0; c < 3; ++c) sum[c] += weights_[i][c] * phi;
  }
  return sum;
}

double SmoothingSpline::distanceToNearest(const Point3& point) const {
  double nearest = HUGE_VAL;
  for (const Point3& centre : centres_) nearest = std::min(nearest, distanceBetween(point, centre));
  return nearest;
}

}  // namespace zel::display
