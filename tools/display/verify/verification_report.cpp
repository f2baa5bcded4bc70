// Formatting the verification; fixed decimals, the C locale's point.
#include "tools/display/verify/verification_report.h"

#include <algorithm>
#include <cstdio>

#include "text/printable_text.h"
#include "tools/display/verify/gamut_report.h"

namespace zel::display {

namespace {

std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text(buffer);
  // A locale with a decimal comma must not change what the report says.
  std::replace(text.begin(), text.end(), ',', '.');
  return text;
}

// Duv as zel-read's readings give it: signed, five decimals.
std::string signedDuv(double duv) { return (duv >= 0.0 ? "+" : "") + fixed(duv, 5); }

std::string cctText(const colorimetry::Cct& cct) {
  switch (cct.status) {
    case colorimetry::CctStatus::Found:
      return fixed(cct.kelvin, 0) + " K, Duv " + signedDuv(cct.duv);
    case colorimetry::CctStatus::OffLocus:
      return "none (Duv " + signedDuv(cct.duv) + " is off the Planckian locus)";
    case colorimetry::CctStatus::OutOfRange:
      return "none (outside 1000 K to 20000 K)";
    case colorimetry::CctStatus::NoChromaticity:
      return "none (no chromaticity)";
  }
  return "none";
}

}  // namespace

std::string verificationReport(const Verification& v, std::size_t worst) {
  std::string text;
  text += "Patches: " + std::to_string(v.patches.size()) + "\n";
  text += "Delta E 2000: average " + fixed(v.averageDeltaE, 2) + ", 95th percentile " + fixed(v.percentile95DeltaE, 2) +
          ", maximum " + fixed(v.maximumDeltaE, 2) + "\n";
  if (v.whiteDeltaE > kMovedWhiteDeltaE) {
    text += "The white is not the profile's: Delta E 2000 " + fixed(v.whiteDeltaE, 2) +
            " from it, which the patches' figures leave out (each is compared with its own side's white)\n";
  }
  text += "White: " + cctText(v.whiteCct) + ", " +
          (v.luminanceKnown ? fixed(v.whiteLuminance, 1) + " cd/m2" : std::string("luminance unknown")) +
          ", Delta E 2000 " + fixed(v.whiteDeltaE, 2) + " from the profile's white\n";
  if (v.gamut) text += gamutReport(*v.gamut);
  text += "Contrast: " + (v.contrast ? fixed(*v.contrast, 0) + ":1" : std::string("unknown (no black above 0)")) + "\n";
  text += "Gamma of the greys: " + (v.gamma ? fixed(*v.gamma, 2) + " at 50 %" : std::string("unknown")) + "\n";
  text += "Grey balance (C*ab from the white) and each step's gamma:\n";
  for (const auto& grey : v.greys) {
    text += "  " + fixed(grey.level, 1) + "%  " + fixed(grey.chroma, 2) +
            (grey.gamma ? "  gamma " + fixed(*grey.gamma, 2) : std::string()) + "\n";
  }
  auto sorted = v.patches;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const PatchDeltaE& a, const PatchDeltaE& b) { return a.deltaE > b.deltaE; });
  sorted.resize(std::min(worst, sorted.size()));
  text += "Largest differences:\n";
  for (const auto& patch : sorted)
    text += "  " + text::printableText(patch.id) + "  RGB " + fixed(patch.rgb.r, 1) + " " + fixed(patch.rgb.g, 1) +
            " " + fixed(patch.rgb.b, 1) + "  " + fixed(patch.deltaE, 2) + "\n";
  return text;
}

}  // namespace zel::display
