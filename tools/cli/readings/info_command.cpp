// zel-read info: the instrument's model and identification text, and the
// IDs it was found by.
#include <cstdio>

#include "tools/cli/core/exit_status.h"
#include "tools/cli/readings/reading_commands.h"
#include "tools/log/reading_log.h"
#include "tools/reading/read_format.h"
#include "zel_config.h"

static_assert(sizeof(DeviceInfo{}.idText) == zel::tools::kIdTextSize, "identification text sizes must agree");

namespace zel::tools {

int runInfo(const ReadOptions& options, const DeviceInfo& info) {
  const unsigned vendorId = static_cast<unsigned>(ZEL_CONFIG_VENDOR_ID);
  const unsigned productId = options.productId;
  if (options.format == LogFormat::Json) {
    std::printf(
        "{\"model\":%u,\"id_text\":\"%s\",\"id_hex\":\"%s\",\"vendor_id\":%u,\"product_id\":%u,"
        "\"zel_read_version\":\"%s\"}\n",
        static_cast<unsigned>(info.model), jsonIdText(info.idText).c_str(), hexBytes(info.idText).c_str(), vendorId,
        productId, ZEL_CONFIG_VERSION);
  } else {
    std::printf("model: %u\nid text: %s\nvendor ID: 0x%04X\nproduct ID: 0x%04X\nzel-read version: %s\n",
                static_cast<unsigned>(info.model), plainIdText(info.idText).c_str(), vendorId, productId,
                ZEL_CONFIG_VERSION);
  }
  return kExitOk;
}

}  // namespace zel::tools
