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

}  // namespace zel::colorimetry
