// The 3x3 arithmetic: inverse against the identity, and singular matrices
// refused whatever the scale of their entries.
#include "tools/display/common/matrix3.h"

#include <gtest/gtest.h>

namespace zel::display {
namespace {

TEST(Matrix3, InverseTimesMatrixIsTheIdentity) {
  const Matrix3 a{{{{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}}}};
  const auto inv = inverse(a);
  ASSERT_TRUE(inv.has_value());
  EXPECT_LT(maxAbsDifference(multiply(a, *inv), identityMatrix()), 1e-14);
  EXPECT_LT(maxAbsDifference(multiply(*inv, a), identityMatrix()), 1e-14);
}

TEST(Matrix3, DeterminantOfAKnownMatrix) {
  // 2 * (3*4 - 0) - 1 * (0 - 0) + 0 = 24, by cofactors along the first row.
  const Matrix3 a{{{{2, 1, 0}, {0, 3, 0}, {0, 5, 4}}}};
  EXPECT_DOUBLE_EQ(determinant(a), 24.0);
}

TEST(Matrix3, AppliedToXyzIsRowTimesColumn) {
  const Matrix3 a{{{{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}}};
  const auto xyz = multiply(a, colorimetry::Xyz{1, -1, 2});
  EXPECT_DOUBLE_EQ(xyz.X, 1 - 2 + 6);
  EXPECT_DOUBLE_EQ(xyz.Y, 4 - 5 + 12);
  EXPECT_DOUBLE_EQ(xyz.Z, 7 - 8 + 20);
}

TEST(Matrix3, BadlyConditionedButRegularMatrixHasAnInverse) {
  const Matrix3 a{{{{1e-9, 0, 0}, {0, 1, 0}, {0, 0, 1}}}};
  const auto inv = inverse(a);
  ASSERT_TRUE(inv.has_value());
  EXPECT_DOUBLE_EQ(inv->m[0][0], 1e9);
}

TEST(Matrix3, SingularMatricesHaveNoInverse) {
  const Matrix3 cases[] = {
      {{{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}},
      {{{{1, 2, 3}, {2, 4, 6}, {0, 1, 1}}}},                    // a row twice another
      {{{{1e6, 2e6, 3e6}, {4e6, 5e6, 6e6}, {7e6, 8e6, 9e6}}}},  // dependent rows, large entries
      {{{{1, 2, 3}, {1, 2, 3 + 1e-14}, {0, 1, 1}}}},            // rows equal to rounding
  };
  for (const auto& matrix : cases) EXPECT_FALSE(inverse(matrix).has_value()) << matrix.m[0][0];
}

}  // namespace
}  // namespace zel::display
