// The XYZ arithmetic built for a processor with fused multiply-add and with
// contraction asked for everywhere else: the file's own build options must
// still keep every product rounded before it is summed.
#include <gtest/gtest.h>

#include "instrument/measurement.h"

namespace {

TEST(XyzWithFusedMultiplyAddAvailable, ProductsAreStillRoundedBeforeTheSum) {
  if (!__builtin_cpu_supports("fma")) {
    GTEST_SKIP() << "this processor has no fused multiply-add";
  }
  zel::CalibrationRecord cal{};
  zel::SetupRecord setup{};
  zel::RawCounts counts{{1, 4097, 4097, 0}};
  // -4098 + 4097 × (1 + 2^-12): the product rounds to 4098; fused it would
  // leave 2^-12. Same for the third product in row Y.
  cal.matrix[0] = -4098.0f;
  cal.matrix[1] = 1.000244140625f;
  cal.matrix[3] = -4098.0f;
  cal.matrix[5] = 1.000244140625f;
  const zel::XyzTriple xyz = zel::computeXyz(counts, setup, cal);
  EXPECT_EQ(xyz.x, 0.0);
  EXPECT_EQ(xyz.y, 0.0);
}

}  // namespace
