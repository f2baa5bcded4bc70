// How the emulated instrument appears in sysfs and /dev: the umockdev
// description with the USB descriptors libusb reads.
#include "emulator/usb/usb_description.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "emulator/model/hex_text.h"
#include "emulator/model/wire.h"
#include "zel_config.h"

namespace zel::emulator {

namespace {

// Standard USB descriptor layouts (USB 2.0, chapter 9).
constexpr uint8_t kDescriptorTypeDevice = 0x01;
constexpr uint8_t kDescriptorTypeConfiguration = 0x02;
constexpr uint8_t kDescriptorTypeInterface = 0x04;
constexpr uint8_t kDescriptorTypeEndpoint = 0x05;
constexpr uint8_t kDeviceDescriptorSize = 18;
constexpr uint8_t kConfigurationDescriptorSize = 9;
constexpr uint8_t kInterfaceDescriptorSize = 9;
constexpr uint8_t kEndpointDescriptorSize = 7;
constexpr uint16_t kUsbVersion = 0x0200;
constexpr uint16_t kDeviceRelease = 0x0100;
constexpr uint8_t kPacketSize = 64;
constexpr uint8_t kConfigurationValue = 1;
constexpr uint8_t kBusPowered = 0x80;
constexpr uint8_t kMaxPower100mA = 50;  // in units of 2 mA
constexpr uint8_t kVendorSpecificClass = 0xFF;
constexpr uint8_t kTransferTypeBulk = 0x02;
constexpr uint8_t kEndpointCount = 2;

void appendLe16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFFu));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void appendEndpoint(std::vector<uint8_t>& out, uint8_t address) {
  out.insert(out.end(), {kEndpointDescriptorSize, kDescriptorTypeEndpoint, address, kTransferTypeBulk});
  appendLe16(out, kPacketSize);
  out.push_back(0);  // bInterval: not used for bulk
}

}  // namespace

std::vector<uint8_t> deviceDescriptor(UsbIds ids) {
  std::vector<uint8_t> out{kDeviceDescriptorSize, kDescriptorTypeDevice};
  appendLe16(out, kUsbVersion);
  out.insert(out.end(), {0, 0, 0, kPacketSize});  // class in the interface
  appendLe16(out, ids.vendorId);
  appendLe16(out, ids.productId);
  appendLe16(out, kDeviceRelease);
  out.insert(out.end(), {0, 0, 0, 1});  // no strings, one configuration
  return out;
}

namespace {

// The device descriptor followed by the whole configuration.
std::vector<uint8_t> descriptors(UsbIds ids) {
  std::vector<uint8_t> out = deviceDescriptor(ids);

  const uint16_t totalLength =
      kConfigurationDescriptorSize + kInterfaceDescriptorSize + kEndpointCount * kEndpointDescriptorSize;
  out.insert(out.end(), {kConfigurationDescriptorSize, kDescriptorTypeConfiguration});
  appendLe16(out, totalLength);
  out.insert(out.end(), {1, kConfigurationValue, 0, kBusPowered, kMaxPower100mA});
  out.insert(out.end(), {kInterfaceDescriptorSize, kDescriptorTypeInterface, wire::kInterface, 0, kEndpointCount,
                         kVendorSpecificClass, 0, 0, 0});
  appendEndpoint(out, wire::kEndpointRequest);
  appendEndpoint(out, wire::kEndpointReply);
  return out;
}

}  // namespace

UsbIds defaultUsbIds() { return UsbIds{ZEL_CONFIG_VENDOR_ID, ZEL_CONFIG_DEFAULT_PRODUCT_ID}; }

std::string deviceDescription(UsbIds ids) {
  std::string text;
  text += std::string("P: ") + kDevicePath + "\n";
  text += std::string("N: ") + (kDevNode + std::strlen("/dev/")) + "\n";
  text += "E: SUBSYSTEM=usb\n";
  text += "E: DEVTYPE=usb_device\n";
  text += std::string("E: DEVNAME=") + kDevNode + "\n";
  text += "E: BUSNUM=" + std::to_string(kBusNumber) + "\n";
  text += "E: DEVNUM=" + std::to_string(kDeviceAddress) + "\n";
  // Sysfs attributes end with a newline, and libusb warns when one does
  // not; "\\n" is how the description spells it.
  text += "A: busnum=" + std::to_string(kBusNumber) + "\\n\n";
  text += "A: devnum=" + std::to_string(kDeviceAddress) + "\\n\n";
  text += "A: speed=12\\n\n";
  text += "A: bConfigurationValue=" + std::to_string(kConfigurationValue) + "\\n\n";
  text += "H: descriptors=" + hexBytes(descriptors(ids), "") + "\n";
  return text;
}

}  // namespace zel::emulator
