// 3x3 matrix arithmetic in double precision.
#include "tools/display/common/matrix3.h"

#include <algorithm>
#include <cmath>

namespace zel::display {

// Plain functions without shared state that take their matrices by reference and return new
// values. The inverse builds on the determinant and on the size of the largest entry, which
// together decide whether dividing is meaningful at all.
Matrix3 identityMatrix() { return Matrix3{{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}}; }

// The order matters: applied to a colour, the product acts as right first and then left.
Matrix3 multiply(const Matrix3& left, const Matrix3& right) {
  Matrix3 product{};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += left.m[row][k] * right.m[k][column];
      product.m[row][column] = sum;
    }
  }
  return product;
}

colorimetry::Xyz multiply(const Matrix3& matrix, const colorimetry::Xyz& xyz) {
  const auto& m = matrix.m;
  return {m[0][0] * xyz.X + m[0][1] * xyz.Y + m[0][2] * xyz.Z, m[1][0] * xyz.X + m[1][1] * xyz.Y + m[1][2] * xyz.Z,
          m[2][0] * xyz.X + m[2][1] * xyz.Y + m[2][2] * xyz.Z};
}

// Expands along the first row; a diagonal of 2, 3, 4 gives 2 * (3 * 4) = 24.
double determinant(const Matrix3& matrix) {
  const auto& m = matrix.m;
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

namespace {

double largestEntry(const Matrix3& matrix) {
  double largest = 0.0;
  for (const auto& row : matrix.m)
    for (double value : row) largest = std::max(largest, std::fabs(value));
  return largest;
}

}  // namespace

std::optional<Matrix3> inverse(const Matrix3& matrix) {
  // A NaN entry makes the determinant NaN and is caught by the finiteness test, even though
  // largestEntry passes over it.
  const double det = determinant(matrix);
  const double scale = largestEntry(matrix);
  // A determinant tiny next to the cube of the entries means rows that are
  // (numerically) dependent, whatever units the entries are in.
  if (scale == 0.0 || !std::isfinite(det) || std::fabs(det) <= 1e-12 * scale * scale * scale) return std::nullopt;
  // Each entry is a cofactor of the transposed position divided by the determinant, so inv[0][1]
  // is built without row 1 and column 0 of the input. The swapped signs are folded into the order
  // of the subtractions.
  const auto& m = matrix.m;
  Matrix3 inv{};
  inv.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  inv.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  inv.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  inv.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  inv.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  inv.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  inv.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  inv.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  inv.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  return inv;
}

double maxAbsDifference(const Matrix3& first, const Matrix3& second) {
  double largest = 0.0;
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      largest = std::max(largest, std::fabs(first.m[row][column] - second.m[row][column]));
  return largest;
}

}  // namespace zel::display
