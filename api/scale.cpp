// Readings leave the library as thousandths, truncated toward zero.
#include "api/scale.h"

namespace zel {

int32_t toThousandths(double value) {
  const double product = value * ZEL_XYZ_SCALE;
  // Every double strictly between these bounds truncates into int32 range;
  // NaN fails both comparisons. Converting anything else would be undefined.
  constexpr double kAboveMax = 2147483648.0;
  constexpr double kBelowMin = -2147483649.0;
  if (!(product < kAboveMax && product > kBelowMin)) {
    return INT32_MIN;
  }
  return static_cast<int32_t>(product);
}

}  // namespace zel
