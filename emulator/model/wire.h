// The instrument's wire as the instrument sees it: the vendor request that
// opens a connection, the endpoints, the frame around every command, each
// command's opcode, payload and reply, and the byte codecs they use.
//
// The instrument knows no time-outs: a step it does not answer stays
// unanswered until the host gives up.
//
// Written down here on its own, from the instrument's documentation, and
// shared with no part of the library: a constant that the library gets
// wrong then disagrees with the instrument, and the tests see it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zel::emulator::wire {

// The vendor request every connection begins with: host to device,
// vendor, recipient interface; no data stage.
constexpr uint8_t kOpenRequestType = 0x41;
constexpr uint8_t kOpenRequest = 0x02;
constexpr uint16_t kOpenRequestValue = 0x0002;
constexpr uint16_t kOpenRequestIndex = 0x0000;
constexpr uint16_t kOpenRequestLength = 0;

constexpr uint8_t kInterface = 0;
constexpr uint8_t kEndpointRequest = 0x01;  // bulk OUT
constexpr uint8_t kEndpointReply = 0x81;    // bulk IN

// Request frame: opcode, tag (low byte first, not interpreted), payload
// length (high byte first), payload. Reply frame: two bytes not read by
// the host, the status byte, two more, then the reply data.
constexpr size_t kHeaderSize = 5;
constexpr size_t kOpcodeAt = 0;
constexpr size_t kTagAt = 1;
constexpr size_t kLengthAt = 3;
constexpr size_t kStatusAt = 2;
constexpr uint8_t kStatusAccepted = 0x00;

// The commands.
constexpr uint8_t kOpIdText = 0xD9;
constexpr uint8_t kOpIdentity = 0xC2;
constexpr uint8_t kOpCalibration = 0xCB;
constexpr uint8_t kOpSetup = 0xC3;
constexpr uint8_t kOpMeasure = 0xD2;
constexpr uint8_t kOpAmbient = 0xD4;

struct Command {
  uint8_t opcode;
  const char* name;    // as the fault grammar and the log spell it
  size_t payloadSize;  // what the request carries
  size_t replySize;    // the reply data, header not counted
  bool checksummed;    // the reply data's last byte is the sum of the others
};

constexpr Command kCommands[] = {
    {kOpIdText, "id-text", 0, 23, false},         {kOpIdentity, "identity", 0, 37, false},
    {kOpCalibration, "calibration", 1, 42, true}, {kOpSetup, "setup", 1, 10, true},
    {kOpMeasure, "measure", 7, 8, false},         {kOpAmbient, "ambient", 2, 6, false},
};

// The entry for an opcode, or nullptr for one the instrument does not know.
constexpr const Command* findCommand(uint8_t opcode) {
  for (const Command& command : kCommands) {
    if (command.opcode == opcode) {
      return &command;
    }
  }
  return nullptr;
}

// Identity reply data.
constexpr size_t kIdentityTextAt = 4;
constexpr size_t kIdentityTextSize = 8;
constexpr size_t kIdentityModelAt = 12;

// Calibration reply data: matrix element k (row-major) at kMatrixAt + 4k.
constexpr size_t kCalibrationSetupAt = 1;
constexpr size_t kCalibrationParameterAt = 2;
constexpr size_t kMatrixAt = 4;
constexpr size_t kMatrixSize = 9;
constexpr size_t kCalibrationTrailAt = 40;

// Setup reply data.
constexpr size_t kSetupSettingsAt = 1;
constexpr size_t kSetupSettingsSize = 4;
constexpr size_t kSetupOffsetsAt = 5;
constexpr size_t kChannels = 3;
constexpr size_t kSetupTrailAt = 8;

// Measure request payload and reply data.
constexpr size_t kMeasureParameterAt = 0;
constexpr size_t kMeasureSetupAt = 2;
constexpr size_t kMeasureSettingsAt = 3;
constexpr size_t kCounts = 4;

// The ambient request's payload never changes; the value leads the reply.
constexpr uint8_t kAmbientPayload[] = {0x65, 0x10};
constexpr size_t kAmbientValueAt = 0;

// 16-bit values travel high byte first; matrix values are IEEE-754
// binary32, low byte first.
inline uint16_t getBe16(const uint8_t* bytes) { return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]); }

inline void putBe16(uint16_t value, uint8_t* bytes) {
  bytes[0] = static_cast<uint8_t>(value >> 8);
  bytes[1] = static_cast<uint8_t>(value & 0xFFu);
}

inline void putLeFloat(float value, uint8_t* bytes) {
  uint32_t bits = 0;
  static_assert(sizeof bits == sizeof value, "float must be binary32");
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<uint8_t>((bits >> (8 * i)) & 0xFFu);
  }
}

// The checksum byte of a checksummed reply: the sum, modulo 256, of the
// reply data before it.
inline uint8_t checksumOf(const uint8_t* bytes, size_t count) {
  unsigned sum = 0;
  for (size_t i = 0; i < count; ++i) {
    sum += bytes[i];
  }
  return static_cast<uint8_t>(sum & 0xFFu);
}

}  // namespace zel::emulator::wire
