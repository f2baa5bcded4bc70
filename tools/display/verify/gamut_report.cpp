#include "tools/display/verify/gamut_report.h"

#include <algorithm>
#include <cstdio>

namespace zel::display {

namespace {

std::string percent(double share) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %%", 100.0 * share);
  std::string out(text);
  std::replace(out.begin(), out.end(), ',', '.');
  return out;
}

}  // namespace

std::string gamutReport(const colorimetry::AdditiveGamut& display) {
  std::string coverage = "gamut coverage (CIE 1976 u'v' area):";
  std::string volume = "gamut volume (CIELAB D50, of each reference's):";
  const double own = colorimetry::labGamutVolume(display);
  for (std::size_t i = 0; i < colorimetry::kReferenceGamuts.size(); ++i) {
    const colorimetry::ReferenceGamut& reference = colorimetry::kReferenceGamuts[i];
    const char* separator = i == 0 ? " " : ", ";
    coverage += separator + std::string(reference.name) + " " +
                percent(colorimetry::gamutCoverage(display.primaries, reference.xy));
    const double theirs = colorimetry::labGamutVolume({reference.xy, colorimetry::kReferenceWhite, 0.0});
    volume += separator + std::string(reference.name) + " " + percent(theirs > 0.0 ? own / theirs : 0.0);
  }
  return coverage + "\n" + volume + "\n";
}

}  // namespace zel::display
