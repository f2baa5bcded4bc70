// How much of a reference gamut a display's primaries cover, as monitor
// reports quote it: the share of the reference triangle's area on the CIE
// 1976 u'v' diagram that lies inside the display's triangle.
#pragma once

#include <array>

#include "colorimetry/colorimetry.h"

namespace zel::colorimetry {

// The chromaticities (CIE 1931 x, y) of three primaries.
struct Primaries {
  Chromaticity red;
  Chromaticity green;
  Chromaticity blue;
};

struct ReferenceGamut {
  const char* name;
  Primaries xy;
};

// sRGB (IEC 61966-2-1, the primaries of ITU-R BT.709), Adobe RGB (1998),
// DCI-P3 (SMPTE RP 431-2) and Rec. 2020 (ITU-R BT.2020), in that order.
extern const std::array<ReferenceGamut, 4> kReferenceGamuts;

// The area of the primaries' triangle on the u'v' diagram.
double uvPrimeArea(const Primaries& xy);

// The share (0 to 1) of `reference`'s u'v' area that `display` covers; 0
// when either triangle has no area or a primary has no u'v'.
double gamutCoverage(const Primaries& display, const Primaries& reference);

// An additive RGB display or colour space: its primaries and white (CIE
// 1931 x, y), and its black as a share of the white's luminance, at the
// white's chromaticity (0 for the reference spaces).
struct AdditiveGamut {
  Primaries primaries;
  Chromaticity white;
  double blackShare;
};

// The reference spaces' own whites: D65 for all four (DCI-P3 as monitors
// quote it, with the D65 white of its display form).
constexpr Chromaticity kReferenceWhite{0.3127, 0.3290};

// The volume of the gamut's solid in CIELAB (D50, each white adapted to D50
// by the Bradford transform, relative colorimetry as an ICC profile's):
// the image of the RGB cube's surface, cut into `steps` by `steps` squares
// a face, as a closed triangulated surface. 0 when the primaries do not
// make up the white.
double labGamutVolume(const AdditiveGamut& gamut, int steps = 96);

}  // namespace zel::colorimetry
