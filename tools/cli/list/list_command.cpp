// zel-read list: the instruments that sysfs knows of, one line each, and
// the udev rule when this user cannot open one of them.
#include "tools/cli/list/list_command.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "tools/cli/core/exit_status.h"
#include "tools/cli/session/device_access.h"

namespace zel::tools {

int runList(const std::string& sysRoot, const std::string& devRoot, uint16_t vendorId) {
  std::error_code error;
  if (!std::filesystem::is_directory(std::filesystem::path(sysRoot) / "bus/usb/devices", error)) {
    std::fprintf(stderr, "zel-read: cannot list: no %s/bus/usb/devices (list reads Linux's sysfs)\n", sysRoot.c_str());
    return kExitFailed;
  }
  const std::vector<AttachedDevice> devices = attachedDevices(sysRoot, devRoot, vendorId, canOpenForReadWrite);
  if (devices.empty()) {
    std::fprintf(stderr, "zel-read: no instrument attached (no USB device with vendor ID 0x%04X)\n",
                 static_cast<unsigned>(vendorId));
    return kExitFailed;
  }
  bool anyShut = false;
  for (const AttachedDevice& device : devices) {
    std::printf("%s\n", deviceLine(device).c_str());
    anyShut = anyShut || !device.opens;
  }
  if (anyShut) std::fputs(udevAdvice().c_str(), stderr);
  return kExitOk;
}

}  // namespace zel::tools
