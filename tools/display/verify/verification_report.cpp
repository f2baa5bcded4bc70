// Formatting the verification; fixed decimals, the C locale's point.
#include "tools/display/verify/verification_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "text/printable_text.h"
#include "tools/display/verify/gamut_report.h"

namespace zel::display {

namespace {

// "%f" writes no thousands separators, so any comma in the text is the decimal mark. snprintf cuts
// a number too long for the buffer instead of writing past it.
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

// Signed, two decimals; a difference that rounds to nothing is +0.00.
std::string percentOf(std::optional<double> value) {
  if (!value) return "-";
  const double shown = std::round(*value * 100.0) / 100.0;
  return (shown < 0.0 ? "" : "+") + fixed(shown == 0.0 ? 0.0 : shown, 2) + " %";
}

std::string targetsLine(const CalibrationVerification& v, const TargetTexts& given, const std::string& source) {
  std::string text =
      "Calibration targets" + (source.empty() ? std::string() : " (from " + source + ")") + ": white " + given.white;
  if (!v.targets.white.native)
    text += " (x " + fixed(v.targetWhite.first, 4) + ", y " + fixed(v.targetWhite.second, 4) + ")";
  text += ", tone curve " + given.curve + ", luminance " + given.luminance +
          (v.targets.luminance ? std::string(" cd/m2") : std::string()) + "\n";
  return text;
}

std::string whiteLine(const CalibrationVerification& v) {
  std::string text = "White: ";
  if (v.targets.white.native) {
    text += "native (the greys' balance is from the measured white, x " + fixed(v.targetWhite.first, 4) + ", y " +
            fixed(v.targetWhite.second, 4) + ")";
  } else {
    text += "Delta E 2000 " + fixed(v.whiteDeltaE, 2) + ", Delta u'v' " + fixed(v.whiteDeltaUv, 4) + " from the target";
  }
  if (!v.luminanceKnown) return text + "; luminance unknown (the measurement holds relative values only)\n";
  text += "; " + fixed(v.whiteLuminance, 1) + " cd/m2";
  if (!v.targets.luminance) return text + " (luminance target native)\n";
  return text + ", " + percentOf(v.luminanceDeviation) + " from the target's " + fixed(*v.targets.luminance, 1) +
         " cd/m2\n";
}

std::string blackLine(const CalibrationVerification& v) {
  if (!v.blackMeasured) return "Black: not measured (taken as 0)\n";
  return "Black: " + (v.luminanceKnown ? fixed(v.blackShare * v.whiteLuminance, 3) + " cd/m2, " : std::string()) +
         fixed(100.0 * v.blackShare, 3) + " % of the white\n";
}

std::string greyRow(const CalibratedGrey& grey) {
  char row[160];
  std::snprintf(row, sizeof row, "  %6s%%  %8s  %8s  %10s  %5s  %10s\n", fixed(grey.level, 1).c_str(),
                fixed(grey.luminance, 5).c_str(), grey.target ? fixed(*grey.target, 5).c_str() : "native",
                percentOf(grey.deviation).c_str(), grey.gamma ? fixed(*grey.gamma, 2).c_str() : "-",
                grey.deltaUv ? fixed(*grey.deltaUv, 4).c_str() : "-");
  return row;
}

std::string worstLine(const CalibrationVerification& v) {
  std::string text = "Worst from " + fixed(100.0 * kGreysJudgedFrom, 0) + " % up: grey balance ";
  text += v.worstBalance
              ? "Delta u'v' " + fixed(*v.worstBalance->deltaUv, 4) + " at " + fixed(v.worstBalance->level, 1) + " %"
              : std::string("unknown");
  text += ", tone ";
  if (v.targets.curve.kind == ToneCurveKind::Native) return text + "native (no target curve)\n";
  return text +
         (v.worstTone ? percentOf(v.worstTone->deviation) + " at " + fixed(v.worstTone->level, 1) + " %"
                      : std::string("unknown")) +
         "\n";
}

}  // namespace

std::string calibrationReport(const CalibrationVerification& v, const TargetTexts& given, const std::string& source) {
  std::string text = targetsLine(v, given, source) + whiteLine(v) + blackLine(v);
  text +=
      "Greys: Y relative to the white, the tone curve's, their difference, the step's gamma, Delta u'v' from "
      "the target white\n";
  text += "    level  measured    target  difference  gamma  Delta u'v'\n";
  for (const CalibratedGrey& grey : v.greys) text += greyRow(grey);
  return text + worstLine(v);
}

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
