// Reading the display commands' measurement files.
#include "tools/cli/measurement_input.h"

#include <cstdio>

#include "tools/display/cgats/measurement_file.h"
#include "tools/platform/replacing_file.h"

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

bool outputIsAnInput(const std::string& output, const std::vector<std::string>& inputs, const char* what) {
  for (const std::string& input : inputs) {
    if (!sameFile(output, input)) continue;
    std::fprintf(stderr, "zel-read: -o %s is the %s %s: the output needs a file of its own\n", output.c_str(), what,
                 input.c_str());
    return true;
  }
  return false;
}

std::string fileStem(const std::string& path) {
  // Cut first, so that a dot in a folder name is not taken for the extension: "v1.2/chart" gives
  // "chart".
  const std::size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  // A leading dot stays: ".ti3" is kept whole, while "run.2.ti3" gives "run.2".
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace zel::tools
