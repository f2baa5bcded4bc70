// The one syntax for numbers on our command lines, in the emulator's fault
// grammar and in its control channel: decimal digits, or hexadecimal digits
// after "0x" or "0X". Never octal (a leading 0 is just a decimal digit), no
// sign, no spaces, nothing after the digits, and at most `max`.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zel::cli {

inline std::optional<uint64_t> parseNumber(std::string_view text, uint64_t max) {
  unsigned base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (const char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // Checked before the step, so that no value past `max` is ever formed
    // (and `max - digit` cannot wrap when one digit already exceeds it).
    if (digit > max || value > (max - digit) / base) {
      return std::nullopt;
    }
    value = value * base + digit;
  }
  return value;
}

}  // namespace zel::cli
