// zel-read chart: a display chart written to a .ti1 file.
#pragma once

#include "tools/cli/core/read_options.h"

namespace zel::tools {

// Makes the chart of --patches, --greys and --seed and writes it to -o; the
// exit status.
int runChart(const ReadOptions& options);

}  // namespace zel::tools
