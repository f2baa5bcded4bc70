// zel-read plot's PNG and PDF: the SVG rendered by rsvg-convert (librsvg),
// run as a child process with fixed arguments; the picture goes in on its
// standard input and the rendering comes out on its standard output, into
// a file beside the one named that takes its place when whole.
#pragma once

#include <string>

#include "tools/common/outcome.h"

namespace zel::tools {

enum class RenderedFormat { Png, Pdf };

// Writes `svg` rendered as `format` to `path`. Refused, and what was at
// `path` left as it was, when the file cannot be written (the system's
// reason), rsvg-convert cannot be started (or this build has no way to
// start it) or it fails.
Outcome<void> writeRenderedSvg(const std::string& path, const std::string& svg, RenderedFormat format);

}  // namespace zel::tools
