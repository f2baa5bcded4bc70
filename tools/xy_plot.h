// zel-read plot: a log drawn as an SVG picture with no dependency: the CIE
// 1931 xy diagram with every reading, a detail around the readings, and for
// a log over time Y and the chromaticity change against time.
#pragma once

#include <string>

#include "tools/reading_log_reader.h"

namespace zel::tools {

// The SVG text for the readings of `log`; `title` is shown as it stands.
std::string renderReadingsSvg(const ReadingLog& log, const std::string& title);

// Reads the log at logPath and writes the SVG to svgPath; the exit status
// (0, or 1 with the reason on standard error).
int runPlot(const std::string& logPath, const std::string& svgPath);

}  // namespace zel::tools
