// A reading log handed to zel-read plot: the reader takes any text, and
// the plot renders whatever it read. Built with -D_GLIBCXX_ASSERTIONS, so
// that an empty optional or an index out of range stops the run.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/parser_fuzz.h"
#include "tools/log/reading_log_reader.h"
#include "tools/plot/xy_plot.h"

using zelfuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(zelfuzz::textOf(data, size));
  const zel::tools::Outcome<zel::tools::ReadingLog> log = zel::tools::parseReadingLog(text);
  if (!log) {
    require(!log.error.empty());
    return 0;
  }
  // Every reading goes to the plot as the reader gave it, one without a
  // u'v' (X,Y,Z = 1,-1,1: seed_no_uv_chromaticity.csv) included.
  for (const zel::tools::LoggedReading& reading : log->readings) {
    if (reading.xyz) {
      // The reader itself never hands out a value that is not finite.
      require(std::isfinite(reading.xyz->X) && std::isfinite(reading.xyz->Y) && std::isfinite(reading.xyz->Z));
    }
  }
  const std::string svg = zel::tools::renderReadingsSvg(*log, "fuzz");
  require(svg.find("<svg") != std::string::npos && svg.find("</svg>") != std::string::npos);
  return 0;
}
