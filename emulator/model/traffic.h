// What passes between host and instrument, step by step, as the model
// records it, and what each step comes to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zel::emulator {

// What a device-side step comes to.
enum class Outcome {
  Ok,
  Stall,     // the endpoint stalls: the host sees a pipe error
  NoAnswer,  // nothing happens until the host gives up
  Busy,      // the interface is claimed elsewhere
  Gone,      // the instrument is no longer there
};

struct InReply {
  Outcome outcome = Outcome::Ok;
  std::vector<uint8_t> bytes;  // what the device puts on the wire
};

struct SetupPacket {
  uint8_t requestType = 0;
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
  uint16_t length = 0;
};

// A control transfer's 8 setup bytes as USB lays them out (USB 2.0, 9.3):
// type, request, then value, index and length, each low byte first.
constexpr size_t kSetupPacketSize = 8;
using SetupBytes = std::array<uint8_t, kSetupPacketSize>;

inline SetupPacket decodeSetupPacket(const uint8_t* bytes) {
  SetupPacket setup;
  setup.requestType = bytes[0];
  setup.request = bytes[1];
  setup.value = static_cast<uint16_t>(bytes[2] | (bytes[3] << 8));
  setup.index = static_cast<uint16_t>(bytes[4] | (bytes[5] << 8));
  setup.length = static_cast<uint16_t>(bytes[6] | (bytes[7] << 8));
  return setup;
}

inline SetupBytes encodeSetupPacket(const SetupPacket& setup) {
  return {setup.requestType,
          setup.request,
          static_cast<uint8_t>(setup.value & 0xFFu),
          static_cast<uint8_t>(setup.value >> 8),
          static_cast<uint8_t>(setup.index & 0xFFu),
          static_cast<uint8_t>(setup.index >> 8),
          static_cast<uint8_t>(setup.length & 0xFFu),
          static_cast<uint8_t>(setup.length >> 8)};
}

struct TrafficRecord {
  enum class Kind { Connect, Claim, Control, BulkOut, BulkIn, Release, Disconnect };
  TrafficRecord(Kind recordKind) : kind(recordKind) {}  // NOLINT: implicit on purpose
  Kind kind;
  uint8_t endpoint = 0;
  SetupPacket setup{};
  std::vector<uint8_t> bytes;  // the frame sent (OUT) or delivered (IN)
  size_t requestedLength = 0;  // what the host asked to receive (IN)
  unsigned replyDelayMs = 0;   // OUT: how long after it its reply is ready
  Outcome outcome = Outcome::Ok;
};

const char* trafficKindName(TrafficRecord::Kind kind);
const char* outcomeName(Outcome outcome);

}  // namespace zel::emulator
