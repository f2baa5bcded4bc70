// The correction matrix between two instruments from their measurements of
// the same chart on one display, and its use on a reading.
#pragma once

#include <string>
#include <vector>

#include "tools/common/outcome.h"
#include "tools/display/common/matrix3.h"
#include "tools/display/common/patches.h"

namespace zel::display {

struct PatchResidual {
  std::string id;
  colorimetry::Xyz difference;  // corrected minus reference, cd/m²
  double deltaE;                // CIEDE2000, both relative to the reference's white
};

struct CorrectionFit {
  Matrix3 matrix;                        // reference ≈ matrix · measured, least squares over the patches
  std::vector<PatchResidual> residuals;  // in the reference's order
};

// Patches are paired by SAMPLE_ID. Refused: a patch of one that the other
// lacks or shows at another RGB (named); fewer than 3 patches; colours that
// do not determine a matrix (all on a plane); a reference without a white
// (RGB 100 100 100) with positive X, Y and Z.
tools::Outcome<CorrectionFit> fitCorrection(const Measurement& reference, const Measurement& measured);

// A reading corrected: matrix · xyz.
colorimetry::Xyz applyCorrection(const Matrix3& matrix, const colorimetry::Xyz& xyz);

}  // namespace zel::display
