// Where a device sits on its bus, as captures and --replay-device name it.
#include "emulator/usb/usb_address.h"

namespace zel::emulator {

// Splits at the first colon and reads both halves as decimal digits: "1:2" gives bus 1, device 2,
// while ":2", "1:" and "1:2:3" give nullopt.
std::optional<UsbAddress> parseUsbAddress(const std::string& text) {
  const size_t colon = text.find(':');
  // Eleven characters leave a field at most nine digits, so the sums below fit even a 32-bit
  // unsigned long.
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size() || text.size() > 11) {
    return std::nullopt;
  }
  unsigned long parts[2] = {0, 0};
  const std::string fields[2] = {text.substr(0, colon), text.substr(colon + 1)};
  for (int i = 0; i < 2; ++i) {
    for (char c : fields[i]) {
      if (c < '0' || c > '9') {
        return std::nullopt;
      }
      parts[i] = parts[i] * 10 + static_cast<unsigned long>(c - '0');
    }
  }
  if (parts[0] > 0xFFFF || parts[1] > 127) {
    return std::nullopt;
  }
  return UsbAddress{static_cast<uint16_t>(parts[0]), static_cast<uint16_t>(parts[1])};
}

}  // namespace zel::emulator
