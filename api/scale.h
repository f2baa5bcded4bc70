// How readings leave the library.
#pragma once

#include <cstdint>

namespace zel {

constexpr double ZEL_XYZ_SCALE = 1000.0;

// value × 1000 in double precision, truncated toward zero; INT32_MIN when
// the product is not a number or its truncation does not fit in 32 bits.
int32_t toThousandths(double value);

}  // namespace zel
