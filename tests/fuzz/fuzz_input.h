// The fuzz input format, shared by the fuzz target and the corpus
// generator: a stream of steps, each one opcode byte followed by its
// arguments. A step either calls the library or changes what the emulated
// instrument and the fake libusb will do next. Reading past the end gives
// zeros, so every byte string is a valid input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelfuzz {

enum class Step : uint8_t {
  // Library calls.
  Startup,           // u8 flags (bit 0: null info, bit 1: wrong product ID)
  Shutdown,          //
  UseCalibration,    // u32 index, taken as int32
  GetXyz,            // u8 null mask (bit 0: x, bit 1: y, bit 2: z)
  ReadAmbient,       // u8 flags (bit 0: null level)
  GetDetailedError,  // u8 flags (bit 0: null flag pointer)
  // The instrument's configuration.
  SetModel,          // u8 model byte
  SetIdText,         // 8 bytes
  SetMatrixBits,     // u8 calibration, u8 element, u32 bit pattern
  SetMatrixSpecial,  // u8 calibration, u8 element, u8 index into kSpecialFloats
  SetCalibration,    // u8 calibration, u8 setup argument, u16 measure parameter
  SetSetup,          // u8 setup argument, 4 settings bytes, 3 count offsets
  RemoveSetup,       // u8 setup argument
  SetCounts,         // 4 x u16 (and the counts are used as they stand)
  SetTarget,         // 3 x u16 target, in tenths
  SetAmbient,        // u16
  // Misbehaviour.
  AddModelFault,     // u8 kind, u8 target selector, u8 from, u8 count
  ClearModelFaults,  //
  FailBulk,          // u8 transfers ahead (0 = the next one), u8 result selector, u16 bytes reported
  ScriptReply,       // u8 transfers ahead, u16 length, then that many bytes
  Unplug,            //
  Replug,            //
  SetInitResult,     // u8 result selector (0 = succeeds)
  SetDeviceMissing,  // u8 (bit 0)
  SetClaimResult,    // u8 result selector (0 = succeeds)
  SetControlResult,  // u8 result selector (0 = succeeds)
  Count
};

// Float bit patterns worth trying in a matrix: NaNs, infinities, denormals,
// extremes and signed zero.
constexpr uint32_t kSpecialFloats[] = {
    0x7FC00000u,  // quiet NaN
    0x7F800001u,  // signalling NaN
    0xFFC00000u,  // negative NaN
    0x7F800000u,  // +infinity
    0xFF800000u,  // -infinity
    0x00000001u,  // smallest denormal
    0x007FFFFFu,  // largest denormal
    0x80000001u,  // negative denormal
    0x7F7FFFFFu,  // largest finite
    0xFF7FFFFFu,  // most negative finite
    0x80000000u,  // -0
    0x3A83126Fu,  // nearest to 0.001
    0x3F800000u,  // 1
    0x4B189680u,  // 1e7, large enough to leave the int32 range after scaling
};
constexpr size_t kSpecialFloatCount = sizeof kSpecialFloats / sizeof kSpecialFloats[0];

// The longest scripted reply: a little more than the library's frame
// buffer, so that overlong replies are tried too.
constexpr uint16_t kMaxScriptedReply = 2100;

class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool done() const { return position_ >= size_; }

  uint8_t u8() { return position_ < size_ ? data_[position_++] : 0; }

  uint16_t u16() {
    const uint16_t high = u8();
    return static_cast<uint16_t>((high << 8) | u8());
  }

  uint32_t u32() {
    const uint32_t high = u16();
    return (high << 16) | u16();
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

class InputWriter {
 public:
  InputWriter& step(Step value) { return u8(static_cast<uint8_t>(value)); }

  InputWriter& u8(uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }

  InputWriter& u16(uint16_t value) { return u8(static_cast<uint8_t>(value >> 8)).u8(static_cast<uint8_t>(value)); }

  InputWriter& u32(uint32_t value) { return u16(static_cast<uint16_t>(value >> 16)).u16(static_cast<uint16_t>(value)); }

  InputWriter& raw(const std::vector<uint8_t>& values) {
    bytes_.insert(bytes_.end(), values.begin(), values.end());
    return *this;
  }

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace zelfuzz
