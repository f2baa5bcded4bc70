#include "tools/display/profile/curve_fit.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace zel::display {

namespace {

using colorimetry::Xyz;

// Lightness weighs a luminance error by Y^(-2/3); below this share of the
// white the weight no longer grows (the instrument's own noise floor).
constexpr double kWeightFloor = 0.003;
// The shape's offset and exponent are searched over these ranges.
constexpr double kMaxOffset = 0.2;
constexpr double kMinExponent = 1.0;
constexpr double kMaxExponent = 4.0;
constexpr int kCoarseSteps = 8;  // each way from the centre
constexpr int kSimplexIterations = 200;
constexpr int kShapeRounds = 2;
// The correction's knots, even in the square root of the input (crowded
// towards black), and how strongly it is kept smooth and near 1.
constexpr int kKnots = 17;
constexpr double kSmoothing = 1e-2;
constexpr double kRidge = 1e-2;

double xyzComponent(const Xyz& v, int i) { return i == 0 ? v.X : i == 1 ? v.Y : v.Z; }

double weightOf(const FitPatch& p) { return std::pow(std::max(p.xyz.Y, kWeightFloor), -2.0 / 3.0); }

// The gain-offset-gamma shape, 0 at 0 and 1 at 1.
double shape(double x, double offset, double exponent) {
  const double base = std::pow(offset / (1.0 + offset), exponent);
  const double value = std::pow((std::clamp(x, 0.0, 1.0) + offset) / (1.0 + offset), exponent);
  return (value - base) / (1.0 - base);
}

struct Shape {
  double offset = 0.0;
  double exponent = 2.2;
};

// The correction's hat functions at x: the knot below and the share of the
// one above.
void hatOf(double x, int& knot, double& share) {
  const double t = std::sqrt(std::clamp(x, 0.0, 1.0)) * (kKnots - 1);
  knot = std::min(static_cast<int>(t), kKnots - 2);
  share = t - knot;
}

// The error of channel c's shape when the other channels' light is
// already taken from each patch's XYZ (`rest`).
double shapeError(const std::vector<FitPatch>& patches, const std::vector<Xyz>& rest, const Matrix3& m, int c,
                  const Shape& trial) {
  double sum = 0.0;
  for (std::size_t i = 0; i < patches.size(); ++i) {
    const double f = shape(patches[i].rgb[static_cast<std::size_t>(c)], trial.offset, trial.exponent);
    const double w = weightOf(patches[i]);
    const double dx = (rest[i].X - m.m[0][c] * f) * w;
    const double dy = (rest[i].Y - m.m[1][c] * f) * w;
    const double dz = (rest[i].Z - m.m[2][c] * f) * w;
    sum += dx * dx + dy * dy + dz * dz;
  }
  return sum;
}

// The best shape on a grid of offsets and exponents around `centre`.
Shape bestOnGrid(const std::vector<FitPatch>& patches, const std::vector<Xyz>& rest, const Matrix3& m, int c,
                 const Shape& centre, double offsetSpan, double exponentSpan, int steps) {
  Shape best = centre;
  double bestError = shapeError(patches, rest, m, c, centre);
  for (int i = -steps; i <= steps; ++i) {
    for (int j = -steps; j <= steps; ++j) {
      const Shape trial{std::clamp(centre.offset + offsetSpan * i / steps, 0.0, kMaxOffset),
                        std::clamp(centre.exponent + exponentSpan * j / steps, kMinExponent, kMaxExponent)};
      const double e = shapeError(patches, rest, m, c, trial);
      if (e < bestError) {
        bestError = e;
        best = trial;
      }
    }
  }
  return best;
}

Shape clamped(const Shape& s) {
  return {std::clamp(s.offset, 0.0, kMaxOffset), std::clamp(s.exponent, kMinExponent, kMaxExponent)};
}

// Nelder and Mead's simplex (1965) in the two parameters, kept inside
// their ranges, from `start` with steps `size`.
template <typename Error>
Shape simplexDown(const Error& error, const Shape& start, const Shape& size) {
  std::array<Shape, 3> corner{start, clamped({start.offset + size.offset, start.exponent}),
                              clamped({start.offset, start.exponent + size.exponent})};
  std::array<double, 3> value{error(corner[0]), error(corner[1]), error(corner[2])};
  for (int iteration = 0; iteration < kSimplexIterations; ++iteration) {
    std::array<int, 3> order{0, 1, 2};
    std::sort(order.begin(), order.end(), [&](int a, int b) { return value[a] < value[b]; });
    const int best = order[0], middle = order[1], worst = order[2];
    if (value[worst] - value[best] <= 1e-15 * (1.0 + value[best])) break;
    const Shape centre{(corner[best].offset + corner[middle].offset) / 2,
                       (corner[best].exponent + corner[middle].exponent) / 2};
    const auto toward = [&](double t) {
      return clamped({centre.offset + t * (corner[worst].offset - centre.offset),
                      centre.exponent + t * (corner[worst].exponent - centre.exponent)});
    };
    const Shape reflected = toward(-1.0);
    const double reflectedValue = error(reflected);
    if (reflectedValue < value[best]) {
      const Shape expanded = toward(-2.0);
      const double expandedValue = error(expanded);
      corner[worst] = expandedValue < reflectedValue ? expanded : reflected;
      value[worst] = std::min(expandedValue, reflectedValue);
    } else if (reflectedValue < value[middle]) {
      corner[worst] = reflected;
      value[worst] = reflectedValue;
    } else {
      const Shape contracted = toward(reflectedValue < value[worst] ? -0.5 : 0.5);
      const double contractedValue = error(contracted);
      if (contractedValue < std::min(value[worst], reflectedValue)) {
        corner[worst] = contracted;
        value[worst] = contractedValue;
      } else {
        for (int i : {middle, worst}) {
          corner[i] =
              clamped({(corner[i].offset + corner[best].offset) / 2, (corner[i].exponent + corner[best].exponent) / 2});
          value[i] = error(corner[i]);
        }
      }
    }
  }
  return corner[static_cast<std::size_t>(std::min_element(value.begin(), value.end()) - value.begin())];
}

std::array<Shape, 3> fitShapes(const std::vector<FitPatch>& patches, const Matrix3& m, const Xyz& black) {
  std::array<Shape, 3> shapes{};
  std::vector<Xyz> rest(patches.size());
  for (int round = 0; round < kShapeRounds; ++round) {
    for (int c = 0; c < 3; ++c) {
      for (std::size_t i = 0; i < patches.size(); ++i) {
        Xyz r{patches[i].xyz.X - black.X, patches[i].xyz.Y - black.Y, patches[i].xyz.Z - black.Z};
        for (int other = 0; other < 3; ++other) {
          if (other == c) continue;
          const Shape& s = shapes[static_cast<std::size_t>(other)];
          const double f = shape(patches[i].rgb[static_cast<std::size_t>(other)], s.offset, s.exponent);
          r = {r.X - m.m[0][other] * f, r.Y - m.m[1][other] * f, r.Z - m.m[2][other] * f};
        }
        rest[i] = r;
      }
      // Coarse over the whole range, then down the valley from the best:
      // offset and exponent trade off against each other, which a grid
      // alone does not follow.
      const Shape start = bestOnGrid(patches, rest, m, c, {kMaxOffset / 2, (kMinExponent + kMaxExponent) / 2},
                                     kMaxOffset / 2, (kMaxExponent - kMinExponent) / 2, kCoarseSteps);
      shapes[static_cast<std::size_t>(c)] =
          simplexDown([&](const Shape& trial) { return shapeError(patches, rest, m, c, trial); }, start,
                      {kMaxOffset / kCoarseSteps, (kMaxExponent - kMinExponent) / kCoarseSteps / 2});
    }
  }
  return shapes;
}

// Solves a (symmetric, positive definite) by Gaussian elimination with
// partial pivoting; false when it is singular.
bool solve(std::vector<std::vector<double>>& a, std::vector<double>& b) {
  const std::size_t n = b.size();
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < n; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    if (std::fabs(a[pivot][col]) < 1e-300) return false;
    std::swap(a[pivot], a[col]);
    std::swap(b[pivot], b[col]);
    for (std::size_t r = col + 1; r < n; ++r) {
      const double f = a[r][col] / a[col][col];
      if (f == 0.0) continue;
      for (std::size_t k = col; k < n; ++k) a[r][k] -= f * a[col][k];
      b[r] -= f * b[col];
    }
  }
  for (std::size_t i = n; i-- > 0;) {
    double sum = b[i];
    for (std::size_t k = i + 1; k < n; ++k) sum -= a[i][k] * b[k];
    b[i] = sum / a[i][i];
  }
  return true;
}

}  // namespace

std::array<std::vector<double>, 3> fitToneCurves(const std::vector<FitPatch>& patches, const Matrix3& m,
                                                 const Xyz& black, std::size_t size) {
  const std::array<Shape, 3> shapes = fitShapes(patches, m, black);
  // The correction (1 + delta) at the knots 0 .. kKnots - 2 of each channel
  // (the last knot, at 1, keeps the curve's end at 1): linear least squares.
  constexpr int kPerChannel = kKnots - 1;
  const std::size_t n = 3 * kPerChannel;
  std::vector<std::vector<double>> a(n, std::vector<double>(n, 0.0));
  std::vector<double> b(n, 0.0);
  double diagonal = 0.0;
  for (const FitPatch& p : patches) {
    const double w = weightOf(p);
    double base[3];
    int knot[3];
    double share[3];
    for (int c = 0; c < 3; ++c) {
      const Shape& s = shapes[static_cast<std::size_t>(c)];
      base[c] = shape(p.rgb[static_cast<std::size_t>(c)], s.offset, s.exponent);
      hatOf(p.rgb[static_cast<std::size_t>(c)], knot[c], share[c]);
    }
    for (int row = 0; row < 3; ++row) {
      // The row's residual with no correction, and each unknown's part in it.
      double residual = xyzComponent(p.xyz, row) - xyzComponent(black, row);
      std::vector<std::pair<std::size_t, double>> terms;
      for (int c = 0; c < 3; ++c) {
        const double lit = m.m[row][c] * base[c];
        residual -= lit;
        const std::size_t first = static_cast<std::size_t>(c * kPerChannel + knot[c]);
        terms.push_back({first, lit * (1.0 - share[c])});
        if (knot[c] + 1 < kPerChannel) terms.push_back({first + 1, lit * share[c]});
      }
      for (const auto& [i, vi] : terms) {
        b[i] += w * w * vi * residual;
        for (const auto& [j, vj] : terms) a[i][j] += w * w * vi * vj;
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) diagonal += a[i][i];
  const double scale = diagonal / static_cast<double>(n) + 1e-12;
  // Second differences along each channel's knots (the fixed 0 at the last
  // knot included), and a little pull towards no correction.
  for (int c = 0; c < 3; ++c) {
    for (int k = 1; k < kKnots - 1; ++k) {
      const int idx[3] = {k - 1, k, k + 1};
      const double coef[3] = {1.0, -2.0, 1.0};
      for (int u = 0; u < 3; ++u) {
        if (idx[u] >= kPerChannel) continue;
        for (int v = 0; v < 3; ++v) {
          if (idx[v] >= kPerChannel) continue;
          a[static_cast<std::size_t>(c * kPerChannel + idx[u])][static_cast<std::size_t>(c * kPerChannel + idx[v])] +=
              kSmoothing * scale * coef[u] * coef[v];
        }
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) a[i][i] += kRidge * scale;
  if (!solve(a, b)) std::fill(b.begin(), b.end(), 0.0);

  std::array<std::vector<double>, 3> curves;
  for (int c = 0; c < 3; ++c) {
    std::vector<double>& curve = curves[static_cast<std::size_t>(c)];
    curve.resize(size);
    const Shape& s = shapes[static_cast<std::size_t>(c)];
    for (std::size_t i = 0; i < size; ++i) {
      const double x = static_cast<double>(i) / static_cast<double>(size - 1);
      int knot = 0;
      double share = 0.0;
      hatOf(x, knot, share);
      const double below = b[static_cast<std::size_t>(c * kPerChannel + knot)];
      const double above = knot + 1 < kPerChannel ? b[static_cast<std::size_t>(c * kPerChannel + knot + 1)] : 0.0;
      const double value = shape(x, s.offset, s.exponent) * (1.0 + below * (1.0 - share) + above * share);
      curve[i] = std::clamp(value, i == 0 ? 0.0 : curve[i - 1], 1.0);
    }
    curve.front() = 0.0;
    curve.back() = 1.0;
  }
  return curves;
}

std::optional<Matrix3> fitMatrix(const std::vector<FitPatch>& patches, const std::array<std::vector<double>, 3>& curves,
                                 const Xyz& black) {
  const auto valueOf = [&](int c, double x) {
    const std::vector<double>& curve = curves[static_cast<std::size_t>(c)];
    const double position = std::clamp(x, 0.0, 1.0) * static_cast<double>(curve.size() - 1);
    const std::size_t below = std::min(static_cast<std::size_t>(position), curve.size() - 2);
    const double t = position - static_cast<double>(below);
    return curve[below] + t * (curve[below + 1] - curve[below]);
  };
  Matrix3 normal{};
  std::array<Xyz, 3> rhs{};
  for (const FitPatch& p : patches) {
    const double w = weightOf(p);
    const double f[3] = {valueOf(0, p.rgb[0]), valueOf(1, p.rgb[1]), valueOf(2, p.rgb[2])};
    const Xyz above{p.xyz.X - black.X, p.xyz.Y - black.Y, p.xyz.Z - black.Z};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) normal.m[i][j] += w * w * f[i] * f[j];
      rhs[static_cast<std::size_t>(i)] = {rhs[static_cast<std::size_t>(i)].X + w * w * f[i] * above.X,
                                          rhs[static_cast<std::size_t>(i)].Y + w * w * f[i] * above.Y,
                                          rhs[static_cast<std::size_t>(i)].Z + w * w * f[i] * above.Z};
    }
  }
  const std::optional<Matrix3> inverted = inverse(normal);
  if (!inverted) return std::nullopt;
  // Row r of the matrix: inverse · (sums of f_i times component r).
  Matrix3 fitted{};
  for (int row = 0; row < 3; ++row) {
    const Xyz column{xyzComponent(rhs[0], row), xyzComponent(rhs[1], row), xyzComponent(rhs[2], row)};
    const Xyz solved = multiply(*inverted, column);
    fitted.m[row] = {solved.X, solved.Y, solved.Z};
  }
  return fitted;
}

}  // namespace zel::display
