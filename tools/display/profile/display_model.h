// The display as a matrix and three tone curves, fitted to a measurement:
// the model a matrix/TRC ICC profile can hold.
#pragma once

#include <array>
#include <vector>

#include "tools/common/outcome.h"
#include "tools/display/common/matrix3.h"
#include "tools/display/common/patches.h"

namespace zel::display {

struct DisplayModel {
  // Linear RGB (the curves' outputs) to XYZ relative to the white (Y = 1);
  // matrix · (1, 1, 1) is the white.
  Matrix3 matrix;
  // Each channel's curve at kCurveSize even steps of its input, 0 to 1.
  std::array<std::vector<double>, 3> curves;
  colorimetry::Xyz white;  // as measured (cd/m² when the measurement knows it)
  colorimetry::Xyz black;  // as measured; zero when the chart has no black
};

constexpr std::size_t kCurveSize = 1024;

// Fits the model: the primaries from the patches at full red, green and
// blue (less the black), scaled so that they add up to the measured white;
// the curves from the ramps of one channel and from the greys. The black
// is carried by the curves' starting points, so that RGB 0 gives the black
// measured when it is a mix of the primaries (otherwise as near as the
// model can). Refused: no white, red, green or blue patch at 100 (the
// missing one named); a white without luminance; primaries that are not
// independent.
tools::Outcome<DisplayModel> fitDisplayModel(const Measurement& measurement);

}  // namespace zel::display
