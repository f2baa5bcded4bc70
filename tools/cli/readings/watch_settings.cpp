// What zel-read watch's screen is told of the command line.
#include "tools/cli/readings/watch_settings.h"

namespace zel::tools {

WatchSettings watchSettingsOf(const ReadOptions& options) {
  WatchSettings settings;
  settings.ambient = options.ambient;
  settings.intervalMs = options.intervalMs.value_or(kDefaultIntervalMs);
  settings.reference = options.reference.has_value();
  settings.whiteIsFirstReading = options.reference && options.reference->first;
  return settings;
}

}  // namespace zel::tools
