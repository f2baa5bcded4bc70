#include "tools/cli/display/adjustment_view.h"

#include <cstdio>

#include "tools/display/calibration/calibration_targets.h"
#include "tools/display/profile/profile_colours.h"
#include "tools/reading/read_format.h"

namespace zel::tools {

namespace {

constexpr const char* kChannelNames[3] = {"R", "G", "B"};
constexpr const char* kPrimaryWords[3] = {"red", "green", "blue"};

std::string numberOrNull(const std::optional<double>& value, int decimals) {
  return value ? fixedText(*value, decimals) : std::string("null");
}

}  // namespace

Outcome<display::DisplayPrimaries> profilePrimaries(const std::string& path) {
  const auto colours = path == "srgb" ? display::ProfileColours::sRgb() : display::ProfileColours::fromFile(path);
  if (!colours) return failure<display::DisplayPrimaries>(colours.error);
  const display::ProfileColours& profile = **colours;
  return success(display::DisplayPrimaries{profile.expected({100, 0, 0}), profile.expected({0, 100, 0}),
                                           profile.expected({0, 0, 100})});
}

Outcome<MeterAim> meterAimOf(const ReadOptions& options) {
  MeterAim aim;
  if (options.target) aimAtTarget(aim, *options.target);
  if (options.meterWhite) {
    const Outcome<display::WhiteTarget> white = display::parseWhiteTarget(options.calibrationWhite);
    if (!white) return failure<MeterAim>("--white: " + white.error);
    aim.aim.white = white->native ? std::nullopt : std::optional<colorimetry::Chromaticity>(white->xy);
  }
  const Outcome<std::optional<double>> luminance = display::parseLuminanceTarget(options.luminance);
  if (!luminance) return failure<MeterAim>("--luminance " + luminance.error);
  if (*luminance) aim.aim.luminance = *luminance;
  if (!options.profile.empty()) {
    const Outcome<display::DisplayPrimaries> primaries = profilePrimaries(options.profile);
    if (!primaries) return failure<MeterAim>("--profile: " + primaries.error);
    aim.primaries = *primaries;
  }
  return success(aim);
}

void takePrimary(MeterAim& aim, int channel, const colorimetry::Xyz& reading) {
  if (channel < 0 || channel > 2) return;
  aim.primariesRead[static_cast<std::size_t>(channel)] = reading;
  ++aim.primariesTaken;
  const auto& read = aim.primariesRead;
  if (read[0] && read[1] && read[2]) aim.primaries = display::DisplayPrimaries{*read[0], *read[1], *read[2]};
}

void aimAtTarget(MeterAim& aim, const colorimetry::Xyz& target) {
  aim.aim.white = colorimetry::xyOf(target);
  aim.aim.luminance = target.Y > 0.0 ? std::optional<double>(target.Y) : std::nullopt;
}

std::string meterAimJson(const MeterAim& aim) {
  std::string white = "null";
  std::string whiteUv = "null";
  if (aim.aim.white) {
    const colorimetry::Chromaticity& xy = *aim.aim.white;
    white = "[" + fixedText(xy.first, 5) + "," + fixedText(xy.second, 5) + "]";
    const std::optional<colorimetry::Chromaticity> uv = colorimetry::uvPrimeOf(colorimetry::xyzOfXy(xy));
    if (uv) whiteUv = "[" + fixedText(uv->first, 6) + "," + fixedText(uv->second, 6) + "]";
  }
  std::string read = "[";
  for (std::size_t c = 0; c < 3; ++c) {
    if (!aim.primariesRead[c]) continue;
    if (read.size() > 1) read += ",";
    read += std::string("\"") + kPrimaryWords[c] + "\"";
  }
  return "{\"white\":" + white + ",\"white_uv\":" + whiteUv + ",\"luminance\":" + numberOrNull(aim.aim.luminance, 3) +
         ",\"primaries\":" + (aim.primaries ? "true" : "false") + ",\"primaries_read\":" + read +
         "],\"primaries_taken\":" + std::to_string(aim.primariesTaken) + "}";
}

std::string adjustmentJson(const MeterAim& aim, const std::optional<colorimetry::Xyz>& reading) {
  if (!reading) return "null";
  const std::optional<display::Adjustment> figures = display::adjustmentOf(*reading, aim.aim, aim.primaries);
  if (!figures) return "null";
  std::string gains = "null";
  if (figures->gainPercent) {
    const auto& g = *figures->gainPercent;
    gains = "[" + fixedText(g[0], 2) + "," + fixedText(g[1], 2) + "," + fixedText(g[2], 2) + "]";
  }
  const auto& dxy = figures->deltaXy;
  return "{\"delta_uv\":" + numberOrNull(figures->deltaUv, 5) +
         ",\"delta_x\":" + numberOrNull(dxy ? std::optional<double>(dxy->first) : std::nullopt, 5) +
         ",\"delta_y\":" + numberOrNull(dxy ? std::optional<double>(dxy->second) : std::nullopt, 5) +
         ",\"delta_e2000\":" + numberOrNull(figures->deltaE2000, 2) +
         ",\"luminance_percent\":" + numberOrNull(figures->luminancePercent, 1) + ",\"gains\":" + gains + "}";
}

std::string adjustmentLine(const display::Adjustment& figures) {
  std::string line;
  if (figures.deltaUv) line += "du'v' " + fixedText(*figures.deltaUv, 4);
  if (figures.deltaXy) {
    line += "  dx " + fixedText(figures.deltaXy->first, 4, true) + " dy " + fixedText(figures.deltaXy->second, 4, true);
  }
  if (figures.deltaE2000) line += "  dE2000 " + fixedText(*figures.deltaE2000, 2);
  if (figures.luminancePercent) line += "  Y " + fixedText(*figures.luminancePercent, 1) + " % of target";
  if (figures.gainPercent) {
    line += "  gains";
    for (std::size_t c = 0; c < 3; ++c) {
      line += std::string(" ") + kChannelNames[c] + " " + fixedText((*figures.gainPercent)[c], 1, true) + " %";
    }
  }
  return line;
}

}  // namespace zel::tools
