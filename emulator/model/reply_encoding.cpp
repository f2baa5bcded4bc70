// The instrument's replies, byte for byte: each command's reply data and the
// frame around it.
#include "emulator/model/reply_encoding.h"

#include <algorithm>
#include <cstring>

#include "emulator/model/wire.h"

namespace zel::emulator {

namespace {

// Each reply's data is built in a buffer whose size comes from the command table in wire.h, so an
// encoder only places fields at their wire offsets and cannot return a wrong length. The buffer
// starts as zeros, spaces or a filler byte, which shows wherever no field is written. Replies that
// carry a checksum are sealed as the last step. The encoders return data alone, and replyFrame
// puts the five header bytes in front.
constexpr char kIdTextReply[] = "ZEL EMULATED INSTRUMENT";
// Offsets 0 to 3 and 13 to 36 of the identity reply mean nothing to the
// host; fill them with something other than zeros.
constexpr uint8_t kIdentityFiller = 0xA5;
constexpr uint8_t kAmbientFiller = 0x7E;

// The opcode must be in the command table: findCommand gives nullptr for others, and the result is
// dereferenced unchecked.
size_t replySize(uint8_t opcode) { return wire::findCommand(opcode)->replySize; }

// Sums everything but the last byte into the last byte, so it must run after all fields are
// written; data must not be empty.
void sealChecksum(std::vector<uint8_t>& data) { data.back() = wire::checksumOf(data.data(), data.size() - 1); }

}  // namespace

std::vector<uint8_t> encodeIdText() {
  std::vector<uint8_t> data(replySize(wire::kOpIdText), ' ');
  // Leaves out the literal's closing NUL. The text has 23 characters and the reply 23 bytes, so no
  // padding space remains.
  std::memcpy(data.data(), kIdTextReply, std::min(data.size(), sizeof kIdTextReply - 1));
  return data;
}

std::vector<uint8_t> encodeIdentity(const InstrumentConfig& config) {
  std::vector<uint8_t> data(replySize(wire::kOpIdentity), kIdentityFiller);
  std::memcpy(data.data() + wire::kIdentityTextAt, config.idText.data(), wire::kIdentityTextSize);
  data[wire::kIdentityModelAt] = config.model;
  return data;
}

std::vector<uint8_t> encodeCalibration(const CalibrationData& calibration) {
  std::vector<uint8_t> data(replySize(wire::kOpCalibration));
  data[0] = calibration.leadByte;
  data[wire::kCalibrationSetupAt] = calibration.setupArgument;
  wire::putBe16(calibration.measureParameter, data.data() + wire::kCalibrationParameterAt);
  // Nine floats of four bytes fill offsets 4 to 39, right up to the trail byte at 40; the checksum
  // takes 41.
  for (size_t k = 0; k < wire::kMatrixSize; ++k) {
    wire::putLeFloat(calibration.matrix[k], data.data() + wire::kMatrixAt + 4 * k);
  }
  data[wire::kCalibrationTrailAt] = calibration.trailByte;
  sealChecksum(data);
  return data;
}

std::vector<uint8_t> encodeSetup(const SetupData& setup) {
  std::vector<uint8_t> data(replySize(wire::kOpSetup));
  data[0] = setup.leadByte;
  std::memcpy(data.data() + wire::kSetupSettingsAt, setup.measureSettings.data(), wire::kSetupSettingsSize);
  std::memcpy(data.data() + wire::kSetupOffsetsAt, setup.countOffsets.data(), wire::kChannels);
  data[wire::kSetupTrailAt] = setup.trailByte;
  sealChecksum(data);
  return data;
}

std::vector<uint8_t> encodeCounts(const std::array<uint16_t, 4>& counts) {
  std::vector<uint8_t> data(replySize(wire::kOpMeasure));
  for (size_t i = 0; i < wire::kCounts; ++i) {
    wire::putBe16(counts[i], data.data() + 2 * i);
  }
  return data;
}

std::vector<uint8_t> encodeAmbient(uint16_t value) {
  std::vector<uint8_t> data(replySize(wire::kOpAmbient), kAmbientFiller);
  wire::putBe16(value, data.data() + wire::kAmbientValueAt);
  return data;
}

std::vector<uint8_t> replyFrame(uint8_t opcode, uint8_t tagLow, uint8_t status, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> frame(wire::kHeaderSize + data.size());
  frame[wire::kOpcodeAt] = opcode;
  // Only the tag's low byte is echoed, because the status byte sits where the request has the
  // tag's high byte.
  frame[wire::kTagAt] = tagLow;
  frame[wire::kStatusAt] = status;
  // The length excludes the header: eight bytes of counts give 00 08 here and a frame of 13 bytes.
  wire::putBe16(static_cast<uint16_t>(data.size()), frame.data() + wire::kLengthAt);
  std::copy(data.begin(), data.end(), frame.begin() + wire::kHeaderSize);
  return frame;
}

}  // namespace zel::emulator
