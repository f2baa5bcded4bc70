// Reading the display commands' measurement files.
#include "tools/cli/display/measurement_input.h"

#include <cstdio>

#include "tools/cli/core/exit_status.h"
#include "tools/display/cgats/measurement_file.h"
#include "tools/platform/replacing_file.h"

namespace zel::tools {

Outcome<display::Measurement> readCompleteMeasurement(const std::string& path) {
  Outcome<display::Measurement> measurement = display::readMeasurement(path);
  if (!measurement) return measurement;
  // Half a chart describes half a display.
  if (measurement->partial) {
    return failure<display::Measurement>(path +
                                         " is a partial measurement (MEASUREMENT_STATE \"PARTIAL\"): finish it first");
  }
  return measurement;
}

int refusedMeasurement(const Outcome<display::Measurement>& refused) {
  std::fprintf(stderr, "zel-read: %s\n", refused.error.c_str());
  return kExitFailed;
}

Outcome<void> outputApartFrom(const std::string& output, const std::vector<std::string>& inputs, const char* what) {
  for (const std::string& input : inputs) {
    if (sameFile(output, input))
      return failure<void>("-o " + output + " is the " + what + " " + input + ": the output needs a file of its own");
  }
  return success();
}

int refusedOutput(const Outcome<void>& refused) {
  std::fprintf(stderr, "zel-read: %s\n", refused.error.c_str());
  return kExitUsage;
}

std::string fileStem(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace zel::tools
