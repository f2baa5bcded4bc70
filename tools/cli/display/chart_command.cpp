// zel-read chart: the generator's chart, written through the CGATS files.
#include "tools/cli/display/chart_command.h"

#include <cstdio>

#include "tools/cli/core/exit_status.h"
#include "tools/display/cgats/chart_file.h"
#include "tools/display/chart/chart_generator.h"

namespace zel::tools {

int runChart(const ReadOptions& options) {
  const display::ChartRecipe recipe{static_cast<int>(options.chartPatches), static_cast<int>(options.chartGreys),
                                    options.chartSeed, static_cast<int>(options.chartBits)};
  const auto chart = display::makeChart(recipe);
  if (!chart) {
    std::fprintf(stderr, "zel-read: chart: %s\nTry 'zel-read --help'.\n", chart.error.c_str());
    return kExitUsage;
  }
  const Outcome<void> written = display::writeChart(*chart.value, options.fileOutput);
  if (!written) {
    std::fprintf(stderr, "zel-read: cannot write %s: %s\n", options.fileOutput.c_str(), written.error.c_str());
    return kExitFailed;
  }
  const int ramps = display::rampPatchCount(recipe.greys);
  std::printf("%s: %d patches, %d in ramps of %d steps and %d fill (seed %u)\n", options.fileOutput.c_str(),
              recipe.patches, ramps, recipe.greys, recipe.patches - ramps, static_cast<unsigned>(options.chartSeed));
  return kExitOk;
}

}  // namespace zel::tools
