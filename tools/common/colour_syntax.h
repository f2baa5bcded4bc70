// A colour as people type it: "X,Y,Z", three decimal numbers, no sign, all
// positive; a white (--white, --reference) or a target (--target, serve's
// target control).
#pragma once

#include <optional>
#include <string>

#include "colorimetry/colorimetry.h"

namespace zel::tools {

// The colour, or nothing when the text is not three such numbers.
std::optional<zel::colorimetry::Xyz> parseReferenceWhite(const std::string& text);

}  // namespace zel::tools
