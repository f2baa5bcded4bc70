#include "tools/display/calibration/adjustment.h"

#include <cmath>

#include "tools/display/common/matrix3.h"

namespace zel::display {

namespace {

using colorimetry::Chromaticity;
using colorimetry::Xyz;

double adjustmentComponent(const Xyz& v, int c) { return c == 0 ? v.X : c == 1 ? v.Y : v.Z; }

// The primaries' amounts that make the reading, and those that make the
// target at the same Y: each channel's gain is their ratio.
std::optional<std::array<double, 3>> gainsOf(const Xyz& reading, const Xyz& target, const DisplayPrimaries& p) {
  Matrix3 primaries;
  primaries.m = {{{p.red.X, p.green.X, p.blue.X}, {p.red.Y, p.green.Y, p.blue.Y}, {p.red.Z, p.green.Z, p.blue.Z}}};
  const std::optional<Matrix3> toAmounts = inverse(primaries);
  if (!toAmounts) return std::nullopt;
  const Xyz now = multiply(*toAmounts, reading);
  const Xyz aimed = multiply(*toAmounts, target);
  std::array<double, 3> gains{};
  for (int c = 0; c < 3; ++c) {
    const double have = adjustmentComponent(now, c);
    const double want = adjustmentComponent(aimed, c);
    if (!(have > 0.0) || !(want > 0.0)) return std::nullopt;
    gains[static_cast<std::size_t>(c)] = 100.0 * (want / have - 1.0);
  }
  return gains;
}

}  // namespace

std::optional<Adjustment> adjustmentOf(const Xyz& reading, const AdjustmentAim& aim,
                                       const std::optional<DisplayPrimaries>& primaries) {
  if (!(reading.X >= 0.0 && reading.Y > 0.0 && reading.Z >= 0.0)) return std::nullopt;
  const std::optional<Chromaticity> xy = colorimetry::xyOf(reading);
  const std::optional<Chromaticity> uv = colorimetry::uvPrimeOf(reading);
  if (!xy || !uv) return std::nullopt;
  Adjustment figures;
  if (aim.luminance && *aim.luminance > 0.0) figures.luminancePercent = 100.0 * reading.Y / *aim.luminance;
  if (!aim.white) return figures;
  const Xyz target = colorimetry::xyzOfXy(*aim.white, reading.Y);
  const std::optional<Chromaticity> targetUv = colorimetry::uvPrimeOf(target);
  const std::optional<colorimetry::Lab> lab = colorimetry::labOf(reading, target);
  if (!targetUv || !lab) return figures;
  figures.deltaUv = std::hypot(uv->first - targetUv->first, uv->second - targetUv->second);
  figures.deltaXy = Chromaticity{xy->first - aim.white->first, xy->second - aim.white->second};
  figures.deltaE2000 = colorimetry::deltaE2000(colorimetry::Lab{100.0, 0.0, 0.0}, *lab);
  if (primaries) figures.gainPercent = gainsOf(reading, target, *primaries);
  return figures;
}

}  // namespace zel::display
