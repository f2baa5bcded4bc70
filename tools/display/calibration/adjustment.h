// What the person adjusting a display's own controls (brightness, contrast,
// the red, green and blue gains) is shown about a reading of its white: how
// far its chromaticity is from the target white's, its CIEDE2000 from the
// target white at the reading's own luminance, its luminance against the
// target's, and which way each gain should go. No instrument and no I/O
// here: the caller reads.
#pragma once

#include <array>
#include <optional>

#include "colorimetry/colorimetry.h"

namespace zel::display {

// The display's red, green and blue at full drive, on any one scale
// (cd/m2, or relative to the white): only their chromaticities and
// proportions matter to the gains.
struct DisplayPrimaries {
  colorimetry::Xyz red;
  colorimetry::Xyz green;
  colorimetry::Xyz blue;
};

struct AdjustmentAim {
  std::optional<colorimetry::Chromaticity> white;  // x, y; nothing: the display's own
  std::optional<double> luminance;                 // cd/m2; nothing: none aimed at
};

struct Adjustment {
  // Of the reading from the target white; nothing without one.
  std::optional<double> deltaUv;                     // CIE 1976 u'v' distance
  std::optional<colorimetry::Chromaticity> deltaXy;  // reading x - target x, reading y - target y
  // CIEDE2000 from the target white scaled to the reading's Y, as CIELAB
  // under that white: the colour's difference alone, not its brightness.
  std::optional<double> deltaE2000;
  // 100 · reading Y / target luminance; nothing without a target luminance.
  std::optional<double> luminancePercent;
  // Per channel (red, green, blue), the change of its linear light in
  // percent (+ up, - down) that brings the white onto the target white's
  // chromaticity at the same Y; nothing without primaries, or where the
  // target lies outside them.
  std::optional<std::array<double, 3>> gainPercent;
};

// The figures of `reading` (X, Y, Z in cd/m2); nothing when it has no
// chromaticity (no light, or a negative component).
std::optional<Adjustment> adjustmentOf(const colorimetry::Xyz& reading, const AdjustmentAim& aim,
                                       const std::optional<DisplayPrimaries>& primaries);

}  // namespace zel::display
