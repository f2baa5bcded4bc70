// How the emulated instrument appears in sysfs and /dev: the device node,
// the sysfs path, and the umockdev description with its USB descriptors
// that libusb reads instead of asking the device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zel::emulator {

struct UsbIds {
  uint16_t vendorId;
  uint16_t productId;
};

// The vendor ID the library is built for and the tools' default product ID.
UsbIds defaultUsbIds();

// Where the device sits: bus 1, address 2. The node path, the sysfs
// attributes and the uevent properties must all agree on it for libusb.
constexpr const char* kDevicePath = "/devices/pci0000:00/0000:00:14.0/usb1/1-1";
constexpr const char* kSysPath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1";
constexpr const char* kDevNode = "/dev/bus/usb/001/002";
constexpr int kBusNumber = 1;
constexpr int kDeviceAddress = 2;

// The 18-byte device descriptor (USB 2.0, 9.6.1).
std::vector<uint8_t> deviceDescriptor(UsbIds ids);

// The device in umockdev's description format (P:, N:, E:, A:, H: lines).
std::string deviceDescription(UsbIds ids);

}  // namespace zel::emulator
