// zel-read plot's files: the log read (twice, as a stream) and checked for
// something to draw, the picture written out as SVG, or as PNG or PDF
// through rsvg-convert.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "tools/platform/files.h"
#include "tools/plot/plot_geometry.h"
#include "tools/plot/plot_input.h"
#include "tools/plot/plot_render.h"
#include "tools/plot/plot_summary.h"
#include "tools/plot/xy_plot.h"

namespace zel::tools {

namespace {

// zel-read's status for a command line it refuses.
constexpr int kPlotUsage = 2;

enum class PlotFormat { Svg, Png, Pdf };

// What the name's extension asks for, in any case; nothing for another.
std::optional<PlotFormat> plotFormatOf(const std::string& path) {
  const size_t dot = path.find_last_of("./\\");
  if (dot == std::string::npos || path[dot] != '.') return std::nullopt;
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "svg") return PlotFormat::Svg;
  if (extension == "png") return PlotFormat::Png;
  if (extension == "pdf") return PlotFormat::Pdf;
  return std::nullopt;
}

}  // namespace

int runPlot(const std::string& logPath, const std::string& outPath, Diagram diagram) {
  // Under any name (a link, another spelling): the picture must not take
  // the place of the readings it is drawn from.
  std::error_code ignored;
  if (std::filesystem::equivalent(logPath, outPath, ignored)) {
    std::fprintf(stderr, "zel-read: -o %s is the log itself; name another file for the picture\n", outPath.c_str());
    return 1;
  }
  const std::optional<PlotFormat> format = plotFormatOf(outPath);
  if (!format) {
    std::fprintf(stderr, "zel-read: cannot write %s: plot writes FILE.svg, FILE.png or FILE.pdf\n", outPath.c_str());
    return kPlotUsage;
  }
  plot::PlotInput input;
  if (const Outcome<void> opened = input.open(logPath); !opened) {
    std::fprintf(stderr, "zel-read: cannot read %s: %s\n", logPath.c_str(), opened.error.c_str());
    return 1;
  }
  // The first pass checks the log and finds the picture's scales; the
  // second draws. Neither keeps the readings.
  plot::PlotSummary summary(diagram);
  const Outcome<LogShape> shape = readReadingLog(input.fromStart(), [&summary](const LoggedReading& r) {
    summary.add(r);
    return true;
  });
  if (!shape) {
    std::fprintf(stderr, "zel-read: %s: %s\n", logPath.c_str(), shape.error.c_str());
    return 1;
  }
  if (!shape->hasXyzColumns) {
    std::fprintf(stderr, "zel-read: %s holds no X, Y, Z readings (an ambient log has no chromaticity)\n",
                 logPath.c_str());
    return 1;
  }
  if (summary.points() == 0) {
    std::fprintf(stderr, "zel-read: %s holds no reading with a chromaticity (%zu failed or without light)\n",
                 logPath.c_str(), summary.readings());
    return 1;
  }
  const plot::ReadingsAgain again = [&input](const ReadingVisitor& each) {
    return static_cast<bool>(readReadingLog(input.fromStart(), each));
  };
  const std::optional<std::string> svg = plot::renderLogSvg(summary, again, logPath);
  if (!svg) {
    std::fprintf(stderr, "zel-read: %s changed while it was read\n", logPath.c_str());
    return 1;
  }
  const Outcome<void> written =
      *format == PlotFormat::Svg
          ? writeWholeFile(outPath, *svg)
          : writeRenderedSvg(outPath, *svg, *format == PlotFormat::Pdf ? RenderedFormat::Pdf : RenderedFormat::Png);
  if (!written) {
    std::fprintf(stderr, "zel-read: cannot write %s: %s\n", outPath.c_str(), written.error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace zel::tools
