// Byte codecs of the command payloads and replies. 16-bit integers travel
// high byte first; matrix values are IEEE-754 binary32, low byte first.
#pragma once

#include <cstdint>
#include <cstring>

namespace zel {

inline uint16_t readBe16(const uint8_t* bytes) { return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]); }

inline void writeBe16(uint16_t value, uint8_t* bytes) {
  bytes[0] = static_cast<uint8_t>(value >> 8);
  bytes[1] = static_cast<uint8_t>(value & 0xFFu);
}

// Assembles the bit pattern from explicit shifts, so the result is the same
// on hosts of either byte order; the pattern is copied, never converted, so
// denormals, infinities and NaNs pass through unchanged.
inline float readLeFloat(const uint8_t* bytes) {
  const uint32_t bits = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                        (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  static_assert(sizeof(float) == sizeof bits, "float must be binary32");
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace zel
