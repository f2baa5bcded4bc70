// zel-read list: every attached instrument (each USB device with the vendor
// ID libzel was built for), with its bus, address, product ID and whether
// this user may open it; found in sysfs (on Windows through libusb),
// without the library.
#pragma once

#include <cstdint>
#include <string>

#include "tools/cli/core/read_options.h"

namespace zel::tools {

// zel-read list on this system: sysfs on Linux, libusb on Windows; the
// exit status.
int runListCommand(const ReadOptions& options);

// Lists the devices under `sysRoot` with this vendor ID, their nodes under
// `devRoot`; the exit status (1 when there is none, or no sysfs).
int runList(const std::string& sysRoot, const std::string& devRoot, uint16_t vendorId);

#ifdef _WIN32
// Windows has no sysfs: the devices with this vendor ID that libusb
// (libusb-1.0.dll, loaded only here) lists, each opened once to see whether
// it opens; the exit status (1 when there is none, or no libusb).
int runUsbList(uint16_t vendorId);
#endif

}  // namespace zel::tools
