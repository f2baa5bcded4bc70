// Reading the display commands' measurement files.
#include "tools/cli/display/measurement_input.h"

#include <cstdio>

#include "tools/display/cgats/measurement_file.h"

namespace zel::tools {

std::optional<display::Measurement> readCompleteMeasurement(const std::string& path) {
  Outcome<display::Measurement> measurement = display::readMeasurement(path);
  if (!measurement) {
    std::fprintf(stderr, "zel-read: %s\n", measurement.error.c_str());
    return std::nullopt;
  }
  // Half a chart describes half a display.
  if (measurement->partial) {
    std::fprintf(stderr, "zel-read: %s is a partial measurement (MEASUREMENT_STATE \"PARTIAL\"): finish it first\n",
                 path.c_str());
    return std::nullopt;
  }
  return std::move(measurement.value);
}

std::string fileStem(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace zel::tools
