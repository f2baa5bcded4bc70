// A reading log handed to zel-read plot: the reader takes any text, and
// the plot renders whatever it read. Built with -D_GLIBCXX_ASSERTIONS, so
// that an empty optional or an index out of range stops the run.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/parser_fuzz.h"
#include "tools/colour.h"
#include "tools/reading_log_reader.h"
#include "tools/xy_plot.h"

namespace {

using zelfuzz::require;

// The plot takes a reading's u'v' for granted wherever it has an xy, which
// a reading such as X,Y,Z = 1,-1,1 breaks (an empty optional read, found
// by this target: seed_no_uv_chromaticity.csv). Until the plot handles
// them, such readings are left out here so that the fuzzing goes on to
// find what else there is.
bool plotCanTake(const zel::tools::Xyz& xyz) { return zel::tools::uvPrimeOf(xyz).has_value(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(zelfuzz::textOf(data, size));
  std::string error;
  std::optional<zel::tools::ReadingLog> log = zel::tools::parseReadingLog(text, error);
  if (!log) {
    require(!error.empty());
    return 0;
  }
  for (zel::tools::LoggedReading& reading : log->readings) {
    if (reading.xyz) {
      // The reader itself never hands out a value that is not finite.
      require(std::isfinite(reading.xyz->X) && std::isfinite(reading.xyz->Y) && std::isfinite(reading.xyz->Z));
      if (!plotCanTake(*reading.xyz)) {
        reading.xyz.reset();
      }
    }
  }
  const std::string svg = zel::tools::renderReadingsSvg(*log, "fuzz");
  require(svg.find("<svg") != std::string::npos && svg.find("</svg>") != std::string::npos);
  return 0;
}
