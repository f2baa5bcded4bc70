// A display's gamut against the reference spaces, as monitor reports give
// it: the share of each reference's u'v' area it covers, and its CIELAB
// volume against each reference's.
#pragma once

#include <string>

#include "colorimetry/gamut.h"

namespace zel::display {

// Two lines:
//   gamut coverage (CIE 1976 u'v' area): sRGB 98.5 %, Adobe RGB 85.8 %, ...
//   gamut volume (CIELAB D50, of each reference's): sRGB 131.2 %, ...
std::string gamutReport(const colorimetry::AdditiveGamut& display);

}  // namespace zel::display
