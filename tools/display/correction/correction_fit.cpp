// Least squares for the 3x3 correction: M = (Σ r mᵀ)(Σ m mᵀ)⁻¹ over the
// paired patches, then each patch's residual.
#include "tools/display/correction/correction_fit.h"

#include <map>

namespace zel::display {

using tools::failure;
using tools::Outcome;
using tools::success;

namespace {

using colorimetry::Xyz;

// Fits the matrix that brings measured colours closest to the reference. Patches are first paired
// by id, then two sums over the pairs are accumulated, one inverted and multiplied by the other,
// and the result is applied back to each measured colour to get its residual. The pairs point into
// the two measurements, which therefore have to stay alive and unchanged during the fit.
double at(const Xyz& xyz, int i) { return i == 0 ? xyz.X : i == 1 ? xyz.Y : xyz.Z; }

using Pairs = std::vector<std::pair<const MeasuredPatch*, const MeasuredPatch*>>;

Outcome<Pairs> pairById(const Measurement& reference, const Measurement& measured) {
  std::map<std::string, const MeasuredPatch*> byId;
  for (const auto& patch : measured.patches) byId[patch.id] = &patch;
  // Equal counts, together with finding each reference id below, rule out extra samples in the
  // measurement that the loop would not notice.
  if (byId.size() != reference.patches.size())
    return failure<Pairs>("the two measurements have " + std::to_string(reference.patches.size()) + " and " +
                          std::to_string(measured.patches.size()) + " patches: not the same chart");
  Pairs pairs;
  for (const auto& patch : reference.patches) {
    const auto found = byId.find(patch.id);
    if (found == byId.end()) return failure<Pairs>("sample '" + patch.id + "' is missing from the measurement");
    const Rgb& other = found->second->rgb;
    // An exact comparison: the same id with a slightly different RGB is already another chart.
    if (other.r != patch.rgb.r || other.g != patch.rgb.g || other.b != patch.rgb.b)
      return failure<Pairs>("sample '" + patch.id + "' has another RGB in the measurement: not the same chart");
    pairs.emplace_back(&patch, found->second);
  }
  return success(std::move(pairs));
}

}  // namespace

Outcome<CorrectionFit> fitCorrection(const Measurement& reference, const Measurement& measured) {
  const auto pairs = pairById(reference, measured);
  if (!pairs) return failure<CorrectionFit>(pairs.error);
  if (pairs->size() < 3) return failure<CorrectionFit>("fewer than 3 patches cannot determine a 3x3 matrix");
  const auto white = findPatch(reference, {100, 100, 100});
  // The white is the reference point for Lab, which divides by each of its components, so all
  // three must be positive.
  if (!white || white->xyz.X <= 0.0 || white->xyz.Y <= 0.0 || white->xyz.Z <= 0.0)
    return failure<CorrectionFit>("the reference has no white (RGB 100 100 100) with positive X, Y and Z");

  Matrix3 crossed{};  // Σ r mᵀ
  Matrix3 squared{};  // Σ m mᵀ
  for (const auto& [ref, meas] : *pairs)
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 3; ++column) {
        crossed.m[row][column] += at(ref->xyz, row) * at(meas->xyz, column);
        squared.m[row][column] += at(meas->xyz, row) * at(meas->xyz, column);
      }
  // Invertible only when the measured colours span three dimensions. Three greys that are
  // multiples of one colour pass the count above but fail here.
  const auto squaredInverse = inverse(squared);
  if (!squaredInverse) return failure<CorrectionFit>("the measured colours do not determine a matrix (all on a plane)");

  // The sum of products stands on the left, since the matrix multiplies colours from the left. If
  // each reference were twice its measured colour, crossed would be twice squared and the result
  // twice the identity, with residuals near zero.
  CorrectionFit fit{multiply(crossed, *squaredInverse), {}};
  for (const auto& [ref, meas] : *pairs) {
    const Xyz corrected = applyCorrection(fit.matrix, meas->xyz);
    // Corrected minus reference, so a positive Y means the corrected colour is still too bright.
    const Xyz difference{corrected.X - ref->xyz.X, corrected.Y - ref->xyz.Y, corrected.Z - ref->xyz.Z};
    const auto correctedLab = colorimetry::labOf(corrected, white->xyz);
    const auto referenceLab = colorimetry::labOf(ref->xyz, white->xyz);
    fit.residuals.push_back({ref->id, difference, colorimetry::deltaE2000(*correctedLab, *referenceLab)});
  }
  return success(std::move(fit));
}

Xyz applyCorrection(const Matrix3& matrix, const Xyz& xyz) { return multiply(matrix, xyz); }

}  // namespace zel::display
