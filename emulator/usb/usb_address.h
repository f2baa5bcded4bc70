// Where a device sits on its bus, as captures and --replay-device name it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zel::emulator {

struct UsbAddress {
  uint16_t bus = 0;
  uint16_t device = 0;
};

// "BUS:ADDR", both decimal.
std::optional<UsbAddress> parseUsbAddress(const std::string& text);

}  // namespace zel::emulator
