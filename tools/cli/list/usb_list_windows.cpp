// zel-read list on Windows: the instruments that libusb lists, one line
// each as on Linux, without zel.dll. libusb-1.0.dll is loaded at run time,
// as an import of zel.dll would be found (a libusb-1.0.dll already loaded,
// such as zel-emulate.exe's stand-in, first; then zel-read.exe's folder),
// so that zel-read.exe starts without it for everything else.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// libusb.h needs windows.h's types before it.
#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tools/cli/core/exit_status.h"
#include "tools/cli/list/list_command.h"
#include "tools/cli/session/device_access.h"
#include "tools/common/outcome.h"
#include "tools/platform/wide_text_windows.h"
#include "zel_config.h"

namespace zel::tools {

namespace {

// The libusb calls that a device list needs.
struct UsbCalls {
  decltype(&libusb_init) init = nullptr;
  decltype(&libusb_exit) exit = nullptr;
  decltype(&libusb_get_device_list) getDeviceList = nullptr;
  decltype(&libusb_free_device_list) freeDeviceList = nullptr;
  decltype(&libusb_get_device_descriptor) getDeviceDescriptor = nullptr;
  decltype(&libusb_get_bus_number) getBusNumber = nullptr;
  decltype(&libusb_get_device_address) getDeviceAddress = nullptr;
  decltype(&libusb_open) open = nullptr;
  decltype(&libusb_close) close = nullptr;
};

// The call named `name`, or the name of the first one missing: `found`
// keeps the first failure of several.
template <typename Call>
void find(HMODULE module, const char* name, Call& call, Outcome<void>& found) {
  call = reinterpret_cast<Call>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  if (call == nullptr && found) found = failure<void>(name);
}

// Why libusb could not open a listed device, in the words of what it means
// on Windows.
std::string whyShut(int result) {
  switch (result) {
    case LIBUSB_ERROR_NOT_SUPPORTED:
      return "no WinUSB driver is bound to it";
    case LIBUSB_ERROR_ACCESS:
    case LIBUSB_ERROR_BUSY:
      return "another program has it open";
    case LIBUSB_ERROR_NO_DEVICE:
      return "gone while listed";
    default:
      return "libusb cannot open it (error " + std::to_string(result) + ")";
  }
}

AttachedDevice described(const UsbCalls& usb, libusb_device* device, uint16_t productId) {
  AttachedDevice attached{usb.getBusNumber(device), usb.getDeviceAddress(device), productId, "", false};
  libusb_device_handle* handle = nullptr;
  const int opened = usb.open(device, &handle);
  attached.opens = opened == LIBUSB_SUCCESS;
  if (attached.opens) {
    usb.close(handle);
  } else {
    attached.whyShut = whyShut(opened);
  }
  return attached;
}

// The devices with this vendor ID, by bus and address, or why libusb
// cannot list them.
Outcome<std::vector<AttachedDevice>> listDevices(const UsbCalls& usb, uint16_t vendorId) {
  libusb_context* context = nullptr;
  const int started = usb.init(&context);
  if (started != LIBUSB_SUCCESS) {
    return failure<std::vector<AttachedDevice>>("libusb_init failed (error " + std::to_string(started) + ")");
  }
  libusb_device** devices = nullptr;
  const ssize_t count = usb.getDeviceList(context, &devices);
  if (count < 0) {
    usb.exit(context);
    return failure<std::vector<AttachedDevice>>("libusb_get_device_list failed (error " +
                                                std::to_string(static_cast<int>(count)) + ")");
  }
  std::vector<AttachedDevice> found;
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor descriptor{};
    if (usb.getDeviceDescriptor(devices[i], &descriptor) == LIBUSB_SUCCESS && descriptor.idVendor == vendorId) {
      found.push_back(described(usb, devices[i], descriptor.idProduct));
    }
  }
  usb.freeDeviceList(devices, 1);
  usb.exit(context);
  std::sort(found.begin(), found.end(), [](const AttachedDevice& a, const AttachedDevice& b) {
    return a.bus != b.bus ? a.bus < b.bus : a.address < b.address;
  });
  return success(std::move(found));
}

}  // namespace

int runUsbList(uint16_t vendorId) {
  const HMODULE module = LoadLibraryW(L"libusb-1.0.dll");
  if (module == nullptr) {
    std::fprintf(stderr, "zel-read: cannot list: cannot load libusb-1.0.dll: %s; it belongs beside zel-read.exe\n",
                 systemMessage(GetLastError()).c_str());
    return kExitFailed;
  }
  UsbCalls usb;
  Outcome<void> found = success();
  find(module, "libusb_init", usb.init, found);
  find(module, "libusb_exit", usb.exit, found);
  find(module, "libusb_get_device_list", usb.getDeviceList, found);
  find(module, "libusb_free_device_list", usb.freeDeviceList, found);
  find(module, "libusb_get_device_descriptor", usb.getDeviceDescriptor, found);
  find(module, "libusb_get_bus_number", usb.getBusNumber, found);
  find(module, "libusb_get_device_address", usb.getDeviceAddress, found);
  find(module, "libusb_open", usb.open, found);
  find(module, "libusb_close", usb.close, found);
  if (!found) {
    std::fprintf(stderr, "zel-read: cannot list: the libusb-1.0.dll loaded has no %s\n", found.error.c_str());
    return kExitFailed;
  }
  const Outcome<std::vector<AttachedDevice>> listed = listDevices(usb, vendorId);
  if (!listed) {
    std::fprintf(stderr, "zel-read: cannot list: %s\n", listed.error.c_str());
    return kExitFailed;
  }
  const std::vector<AttachedDevice>& devices = *listed;
  if (devices.empty()) {
    std::fprintf(stderr, "zel-read: no instrument attached (no USB device with vendor ID 0x%04X)\n",
                 static_cast<unsigned>(vendorId));
    return kExitFailed;
  }
  bool noDriver = false;
  for (const AttachedDevice& device : devices) {
    std::printf("%s\n", deviceLine(device).c_str());
    noDriver = noDriver || device.whyShut == whyShut(LIBUSB_ERROR_NOT_SUPPORTED);
  }
  if (noDriver) {
    std::fputs(
        "zel-read: libusb opens an instrument on Windows only through the WinUSB driver: bind it once (a driver "
        "package naming its vendor and product ID)\n",
        stderr);
  }
  return kExitOk;
}

int runListCommand(const ReadOptions&) { return runUsbList(static_cast<uint16_t>(ZEL_CONFIG_VENDOR_ID)); }

}  // namespace zel::tools
