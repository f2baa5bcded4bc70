// The instruments attached, and why one may not have been found: a USB
// device with its vendor and product ID is present but its device node
// cannot be opened (the udev rule that gives access is missing). Looked up
// in sysfs, so that the library's own answer stays as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zel::tools {

// Whether this process may open a device node for reading and writing.
bool canOpenForReadWrite(const std::string& path);

struct AttachedDevice {
  unsigned bus;
  unsigned address;
  uint16_t productId;
  std::string node;  // `devRoot`/bus/usb/BBB/DDD; none on Windows
  bool opens;        // for reading and writing, by this process
  // Why it does not open, where more is known than that this user cannot
  // open it (Windows: no driver bound, another program has it).
  std::string whyShut = {};
};

// Every device under `sysRoot`/bus/usb/devices with this vendor ID, by bus
// and address; none when there is no sysfs (as on Windows).
std::vector<AttachedDevice> attachedDevices(const std::string& sysRoot, const std::string& devRoot, uint16_t vendorId,
                                            bool (*canOpen)(const std::string&));

// "bus 003 address 017  product ID 0x0001  /dev/bus/usb/003/017  opens";
// without the node where there is none.
std::string deviceLine(const AttachedDevice& device);

// The device node (`devRoot`/bus/usb/BBB/DDD) of the first device under
// `sysRoot`/bus/usb/devices with these IDs that `canOpen` refuses; nothing
// when there is none (or no sysfs, as on Windows).
std::optional<std::string> unopenableDevice(const std::string& sysRoot, const std::string& devRoot, uint16_t vendorId,
                                            uint16_t productId, bool (*canOpen)(const std::string&));

// What zel-read adds when no instrument was found: the vendor and product
// ID it looked for, and each device under `sysRoot` with that product ID
// of another vendor ID (a libzel built for another ZEL_VENDOR_ID looks past
// it).
std::string notFoundAdvice(const std::string& sysRoot, uint16_t vendorId, uint16_t productId);

// The lines zel-read adds when the instrument was not found for want of
// access to `node`.
std::string accessAdvice(const std::string& node);

// The line of that advice that names the udev rules, for any device.
std::string udevAdvice();

}  // namespace zel::tools
