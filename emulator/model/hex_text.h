// Bytes as lowercase hex text, for the traffic log and the device's sysfs
// description.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zel::emulator {

// Two hex digits per byte, each pair preceded by `before` ("" for none).
inline std::string hexBytes(const std::vector<uint8_t>& bytes, const std::string& before) {
  std::string text;
  char digits[3];
  for (const uint8_t byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    text += before;
    text += digits;
  }
  return text;
}

}  // namespace zel::emulator
