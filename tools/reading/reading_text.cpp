// What zel-read shows a person: a block per reading, or one line.
#include "tools/reading/reading_text.h"

#include <cmath>
#include <cstdio>

#include "tools/reading/read_format.h"

namespace zel::tools {

// Turns a Reading into text for people: a labelled block, a bare X, Y, Z line, or a timestamped
// line built on that one. The raw thousandths come first; without derived quantities a short
// reason follows and the text ends there. After that the optionals in Derived decide which parts
// appear, so a reading derived only up to the chromaticities gives shorter text. None of these
// functions looks at Reading::failure.
const char kNotAvailableText[] = "not available: a value was not a number or out of range";

std::string noChromaticityText(const Derived& derived) {
  if (nonPhysical(derived)) return "no chromaticity: not physical (X, Y or Z is negative)";
  return "no chromaticity: no light";
}

std::string cctText(const Cct& cct) {
  switch (cct.status) {
    case CctStatus::Found:
      return fixedText(cct.kelvin, kCctDecimals) + " K   Duv " + fixedText(cct.duv, kDuvDecimals, true);
    // Duv is signed by the side of the locus, so the distance is shown as its magnitude.
    case CctStatus::OffLocus:
      return "not shown: " + fixedText(std::fabs(cct.duv), 4) + " from the Planckian locus (more than 0.05)";
    case CctStatus::OutOfRange:
      return "not shown: outside 1000 K to 20000 K";
    case CctStatus::NoChromaticity:
      break;
  }
  return "not shown: no chromaticity";
}

std::string readingBlock(const Reading& reading, const std::optional<Xyz>& white) {
  std::string text = "X, Y, Z         " + formatThousandths(reading.raw[0]) + "  " + formatThousandths(reading.raw[1]) +
                     "  " + formatThousandths(reading.raw[2]) + "\n";
  if (!reading.derived) return text + "                " + kNotAvailableText + "\n";
  const Derived& d = *reading.derived;
  const std::string none = noChromaticityText(d);
  text += "luminance       " + fixedText(d.xyz.Y, 3) + " cd/m2\n";
  text += "CIE 1931 x, y   " + (d.xy ? fixedText(d.xy->first, 5) + "  " + fixedText(d.xy->second, 5) : none) + "\n";
  text += "CIE 1976 u' v'  " +
          (d.uvPrime ? fixedText(d.uvPrime->first, 5) + "  " + fixedText(d.uvPrime->second, 5) : none) + "\n";
  if (d.cct) text += "CCT             " + (d.cct->status == CctStatus::NoChromaticity ? none : cctText(*d.cct)) + "\n";
  if (white) {
    const bool targetIsWhite =
        d.target && d.target->X == white->X && d.target->Y == white->Y && d.target->Z == white->Z;
    if (targetIsWhite) {
      text += "reference       " + fixedText(white->X, 3) + "  " + fixedText(white->Y, 3) + "  " +
              fixedText(white->Z, 3) + "\n";
    } else {
      text += "white           " + fixedText(white->X, 3) + "  " + fixedText(white->Y, 3) + "  " +
              fixedText(white->Z, 3) + "\n";
      if (d.target) {
        text += "target          " + fixedText(d.target->X, 3) + "  " + fixedText(d.target->Y, 3) + "  " +
                fixedText(d.target->Z, 3) + "\n";
      }
    }
    if (d.lab) {
      text += "CIELAB          L* " + fixedText(d.lab->L, 2) + "  a* " + fixedText(d.lab->a, 2) + "  b* " +
              fixedText(d.lab->b, 2) + "\n";
    }
    if (d.brighterThanWhite) {
      text += "                brighter than the white: Y " + fixedText(d.xyz.Y, 3) + " above " +
              fixedText(white->Y, 3) + "\n";
    }
    if (d.deltaE2000) text += "dE2000          " + fixedText(*d.deltaE2000, 2) + "\n";
  }
  return text;
}

std::string quietLine(const Reading& reading) {
  return "X=" + formatThousandths(reading.raw[0]) + " Y=" + formatThousandths(reading.raw[1]) +
         " Z=" + formatThousandths(reading.raw[2]);
}

std::string watchLine(const Reading& reading) {
  if (reading.ambient) return reading.timestamp + " ambient=" + std::to_string(*reading.ambient);
  std::string text = reading.timestamp + " " + quietLine(reading);
  if (!reading.derived) return text + " (" + kNotAvailableText + ")";
  const Derived& d = *reading.derived;
  if (d.xy) {
    text += " x=" + fixedText(d.xy->first, 5) + " y=" + fixedText(d.xy->second, 5);
  } else {
    text += " (" + noChromaticityText(d) + ")";
  }
  if (const std::optional<Cct> cct = shownCct(d)) {
    text += " CCT=" + fixedText(cct->kelvin, kCctDecimals) + " Duv=" + fixedText(cct->duv, kDuvDecimals, true);
  }
  if (d.lab) {
    text += " L*=" + fixedText(d.lab->L, 2) + " a*=" + fixedText(d.lab->a, 2) + " b*=" + fixedText(d.lab->b, 2);
  }
  if (d.deltaE2000) text += " dE2000=" + fixedText(*d.deltaE2000, 2);
  return text;
}

}  // namespace zel::tools
