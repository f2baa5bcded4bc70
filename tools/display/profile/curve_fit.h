// The display's three tone curves fitted to every patch of a measurement
// at once, given the matrix and the black: each curve a gain-offset-gamma
// shape (what display curves are made of) times a smooth correction that
// the patches pin down where they lie, weighted as the eye sees errors
// (by lightness, so that the shadows count as much as the highlights).
// Between and below the patches the curve follows its shape, not a
// straight line.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "tools/display/common/matrix3.h"
#include "tools/display/common/patches.h"

namespace zel::display {

// A patch as the fit takes it: RGB 0 to 1, XYZ relative to the white's Y.
struct FitPatch {
  std::array<double, 3> rgb;
  colorimetry::Xyz xyz;
};

// Each channel's curve at `size` even steps from 0 (value 0) to 1 (value
// 1), non-decreasing; `matrix` takes the three curves' values to XYZ above
// `black`.
std::array<std::vector<double>, 3> fitToneCurves(const std::vector<FitPatch>& patches, const Matrix3& matrix,
                                                 const colorimetry::Xyz& black, std::size_t size);

// The matrix that best takes the curves' values at each patch to its XYZ
// above the black (weighted as fitToneCurves weighs): the white is fitted
// with every other patch, not taken from one reading; nothing when the
// patches cannot determine it.
std::optional<Matrix3> fitMatrix(const std::vector<FitPatch>& patches, const std::array<std::vector<double>, 3>& curves,
                                 const colorimetry::Xyz& black);

}  // namespace zel::display
