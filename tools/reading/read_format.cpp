// How zel-read writes what the library hands out.
#include "tools/reading/read_format.h"

#include <cinttypes>
#include <cstdio>

namespace zel::tools {

namespace {

// 64 bits wide like the magnitude it divides, so quotient and remainder match the PRId64 format.
constexpr int64_t kThousandths = 1000;

// Compares numbers instead of calling isprint, so the result does not change with the locale.
// 0x7F, the delete character, is left out.
bool printable(uint8_t byte) { return byte >= 0x20 && byte < 0x7F; }

}  // namespace

// Formats first and then looks at the text, because only the rounding decides whether zeros
// remain. With two decimals, -0.004 becomes "-0.00" and is returned as "0.00", or "+0.00" with
// `sign`, while -0.006 keeps its minus as "-0.01".
std::string fixedText(double value, int decimals, bool sign) {
  char text[64];
  std::snprintf(text, sizeof text, sign ? "%+.*f" : "%.*f", decimals, value);
  // A minus sign on nothing but zeros is dropped (or turned to the plus).
  bool zero = true;
  for (const char* c = text; *c != '\0'; ++c) zero = zero && (*c == '-' || *c == '+' || *c == '0' || *c == '.');
  if (zero && text[0] == '-') {
    if (sign) {
      text[0] = '+';
    } else {
      return std::string(text + 1);
    }
  }
  return text;
}

std::string countText(int64_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string formatThousandths(int32_t value) {
  // Widened first: the magnitude of INT32_MIN does not fit in 32 bits.
  const int64_t wide = value;
  const int64_t magnitude = wide < 0 ? -wide : wide;
  char text[32];
  // The sign is written apart from the number: for -5 the whole part is 0, which could not carry
  // it.
  std::snprintf(text, sizeof text, "%s%" PRId64 ".%03" PRId64, wide < 0 ? "-" : "", magnitude / kThousandths,
                magnitude % kThousandths);
  return text;
}

// All eight bytes are written, and a zero byte does not end the text but appears as \x00.
std::string plainIdText(const uint8_t (&bytes)[kIdTextSize]) {
  std::string text;
  for (uint8_t byte : bytes) {
    if (printable(byte) && byte != '\\') {
      text += static_cast<char>(byte);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      text += escaped;
    }
  }
  return text;
}

std::string jsonIdText(const uint8_t (&bytes)[kIdTextSize]) {
  std::string text;
  for (uint8_t byte : bytes) {
    if (printable(byte) && byte != '"' && byte != '\\') {
      text += static_cast<char>(byte);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      text += escaped;
    }
  }
  return text;
}

std::string hexBytes(const uint8_t (&bytes)[kIdTextSize]) {
  std::string text;
  for (uint8_t byte : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

}  // namespace zel::tools
