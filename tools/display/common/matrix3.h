// 3x3 matrices over CIE XYZ: the products, determinant and inverse that the
// profile, the correction matrix and the verification need.
#pragma once

#include <array>
#include <optional>

#include "colorimetry/colorimetry.h"

namespace zel::display {

// Row-major: m[row][column]; a matrix applied to XYZ gives m · (X, Y, Z)ᵀ.
struct Matrix3 {
  std::array<std::array<double, 3>, 3> m;
};

Matrix3 identityMatrix();
Matrix3 multiply(const Matrix3& left, const Matrix3& right);
colorimetry::Xyz multiply(const Matrix3& matrix, const colorimetry::Xyz& xyz);
double determinant(const Matrix3& matrix);

// The inverse; nothing when the matrix is singular, or so near it (against
// the size of its entries) that the inverse would be noise.
std::optional<Matrix3> inverse(const Matrix3& matrix);

// The largest absolute difference between two matrices' entries.
double maxAbsDifference(const Matrix3& first, const Matrix3& second);

}  // namespace zel::display
