/*
 * Turns one reading into text in three shapes: a labelled block of several lines, a bare line of
 * raw values, and a timestamped line. Raw X, Y, Z are printed even when nothing could be derived
 * from them; the block and the timestamped line then end with a message instead of the derived
 * values. Past that point each optional value is tested before it is printed. Nothing is kept
 * between calls.
 */
#include "tools/reading_text.h"

#include <cmath>
#include <cstdio>

#include "tools/read_format.h"

namespace zel::tools {

namespace {

// The pattern may hold up to three conversions, all for doubles; a shorter pattern ignores the
// surplus zeros. Text beyond 159 characters is cut, not overrun.
std::string format(const char* pattern, double a, double b = 0.0, double c = 0.0) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

const char kNotANumber[] = "not available: a value was not a number or out of range";

}  // namespace

std::string cctText(const Cct& cct) {
  switch (cct.status) {
    case CctStatus::Found:
      return format("%.0f K   Duv %+.5f", cct.kelvin, cct.duv);
    case CctStatus::OffLocus:
      // Duv is signed, but a distance is not: -0.0612 is shown as 0.0612.
      return format("not shown: %.4f from the Planckian locus (more than 0.05)", std::fabs(cct.duv));
    case CctStatus::OutOfRange:
      return "not shown: outside 1000 K to 20000 K";
    case CctStatus::NoChromaticity:
      // Leaves the switch for the final return, which also gives a status outside the enum some
      // text.
      break;
  }
  return "not shown: no chromaticity";
}

std::string readingBlock(const Reading& reading, const std::optional<Xyz>& white) {
  std::string text = "X, Y, Z         " + formatThousandths(reading.raw[0]) + "  " + formatThousandths(reading.raw[1]) +
                     "  " + formatThousandths(reading.raw[2]) + "\n";
  if (!reading.derived) return text + "                " + kNotANumber + "\n";
  const Derived& d = *reading.derived;
  text += format("luminance       %.3f cd/m2\n", d.xyz.Y);
  text += d.xy ? format("CIE 1931 x, y   %.5f  %.5f\n", d.xy->first, d.xy->second)
               : std::string("CIE 1931 x, y   not available: no light\n");
  text += d.uvPrime ? format("CIE 1976 u' v'  %.5f  %.5f\n", d.uvPrime->first, d.uvPrime->second)
                    : std::string("CIE 1976 u' v'  not available: no light\n");
  text += "CCT             " + cctText(d.cct) + "\n";
  if (white) {
    // The comparison is exact, so a target 0.0001 away from the white still gets its own line,
    // even if both print the same three decimals.
    const bool targetIsWhite =
        d.target && d.target->X == white->X && d.target->Y == white->Y && d.target->Z == white->Z;
    if (targetIsWhite) {
      text += format("reference       %.3f  %.3f  %.3f\n", white->X, white->Y, white->Z);
    } else {
      text += format("white           %.3f  %.3f  %.3f\n", white->X, white->Y, white->Z);
      if (d.target) text += format("target          %.3f  %.3f  %.3f\n", d.target->X, d.target->Y, d.target->Z);
    }
    if (d.lab) {
      text += format("CIELAB          L* %.2f  a* %.2f  b* %.2f\n", d.lab->L, d.lab->a, d.lab->b);
    }
    if (d.brighterThanWhite)
      text += format("                brighter than the white: Y %.3f above %.3f\n", d.xyz.Y, white->Y);
    if (d.deltaE2000) text += format("dE2000          %.2f\n", *d.deltaE2000);
  }
  return text;
}

std::string quietLine(const Reading& reading) {
  return "X=" + formatThousandths(reading.raw[0]) + " Y=" + formatThousandths(reading.raw[1]) +
         " Z=" + formatThousandths(reading.raw[2]);
}

std::string watchLine(const Reading& reading) {
  // An ambient reading ends here, before the raw values are looked at.
  if (reading.ambient) return reading.timestamp + " ambient=" + std::to_string(*reading.ambient);
  std::string text = reading.timestamp + " " + quietLine(reading);
  if (!reading.derived) return text + " (a value was not a number or out of range)";
  const Derived& d = *reading.derived;
  if (d.xy) text += format(" x=%.5f y=%.5f", d.xy->first, d.xy->second);
  if (d.cct.status == CctStatus::Found) text += format(" CCT=%.0f Duv=%+.5f", d.cct.kelvin, d.cct.duv);
  if (d.deltaE2000) text += format(" dE2000=%.2f", *d.deltaE2000);
  return text;
}

}  // namespace zel::tools
