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

// Reads the log at logPath and writes the picture to outPath: PNG when the
// name ends in .png (rendered by rsvg-convert), SVG otherwise; the exit
// status (0, or 1 with the reason on standard error).
int runPlot(const std::string& logPath, const std::string& outPath, Diagram diagram = Diagram::Xy);

}  // namespace zel::tools
