// What zel-read watch's screen is told of the command line.
#pragma once

#include "tools/cli/core/read_options.h"
#include "tools/terminal/watch_screen.h"

namespace zel::tools {

// The interval is the default one unless the command line names one; the
// CIELAB line follows --reference.
WatchSettings watchSettingsOf(const ReadOptions& options);

}  // namespace zel::tools
