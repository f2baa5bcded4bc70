// zel-read plot: a log drawn as an SVG (or PNG) picture: the CIE 1931 xy or
// CIE 1976 u'v' diagram with the readings, a detail around them, and for a
// log over time Y and the chromaticity change against time.
#pragma once

#include <string>

#include "tools/log/reading_log_reader.h"

namespace zel::tools {

enum class Diagram { Xy, UvPrime };

// The SVG text for the readings of `log` on `diagram`; `title` is shown as
// it stands.
std::string renderReadingsSvg(const ReadingLog& log, const std::string& title, Diagram diagram = Diagram::Xy);

// Reads the log at logPath and writes the picture to outPath, as its name
// ends: .svg, or .png or .pdf (rendered by rsvg-convert), in any case; the
// exit status (0; 1 with the reason on standard error; 2, the usage error,
// for a name with any other ending, before the log is read).
int runPlot(const std::string& logPath, const std::string& outPath, Diagram diagram = Diagram::Xy);

}  // namespace zel::tools
