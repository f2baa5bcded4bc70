// zel-read list where there is sysfs: the devices under /sys.
#include "tools/cli/list/list_command.h"
#include "zel_config.h"

namespace zel::tools {

int runListCommand(const ReadOptions&) { return runList("/sys", "/dev", static_cast<uint16_t>(ZEL_CONFIG_VENDOR_ID)); }

}  // namespace zel::tools
