// What serve's meter page and calibrate --adjust show a person adjusting
// the display's own controls: the aim (a white and a luminance, from the
// command line), the display's primaries (from a profile, or read), and
// each reading's figures against the aim (tools/display/calibration/
// adjustment.h) as the page's events carry them and as a line of text.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "tools/cli/core/read_options.h"
#include "tools/common/outcome.h"
#include "tools/display/calibration/adjustment.h"

namespace zel::tools {

struct MeterAim {
  display::AdjustmentAim aim;
  std::optional<display::DisplayPrimaries> primaries;
  // Red, green and blue as read on the page so far; once all three are,
  // they are the primaries.
  std::array<std::optional<colorimetry::Xyz>, 3> primariesRead;
  unsigned primariesTaken = 0;  // primary readings taken so far, for a page to see its own arrive
};

// serve's aim: --white's white (D65, D50, KELVIN, x,y, native) or else the
// chromaticity of --target; --luminance or else --target's Y; the
// primaries of --profile. Refused: a white, luminance or profile that is
// none.
Outcome<MeterAim> meterAimOf(const ReadOptions& options);

// The red, green and blue of an RGB display profile, a file or srgb
// (relative, as the display shows them), or why there are none.
Outcome<display::DisplayPrimaries> profilePrimaries(const std::string& path);

// A primary read (0 red, 1 green, 2 blue), the primaries once all three are.
void takePrimary(MeterAim& aim, int channel, const colorimetry::Xyz& reading);

// The aim with a target X, Y, Z in its place (the page's set target).
void aimAtTarget(MeterAim& aim, const colorimetry::Xyz& target);

// {"white":[x,y]|null,"white_uv":[u',v']|null,"luminance":L|null,
// "primaries":true|false,"primaries_read":["red",...],"primaries_taken":N}.
std::string meterAimJson(const MeterAim& aim);

// The figures of a reading's X, Y, Z against the aim as JSON, or null.
std::string adjustmentJson(const MeterAim& aim, const std::optional<colorimetry::Xyz>& reading);

// The same as one line of text (no newline).
std::string adjustmentLine(const display::Adjustment& figures);

}  // namespace zel::tools
