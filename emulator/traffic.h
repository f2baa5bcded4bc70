// What passes between host and instrument, step by step, as the model
// records it, and what each step comes to.
#pragma once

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

struct TrafficRecord {
  enum class Kind { Connect, Claim, Control, BulkOut, BulkIn, Release, Disconnect };
  TrafficRecord(Kind recordKind) : kind(recordKind) {}  // NOLINT: implicit on purpose
  Kind kind;
  uint8_t endpoint = 0;
  SetupPacket setup{};
  std::vector<uint8_t> bytes;  // the frame sent (OUT) or delivered (IN)
  size_t requestedLength = 0;  // what the host asked to receive (IN)
  Outcome outcome = Outcome::Ok;
};

const char* trafficKindName(TrafficRecord::Kind kind);
const char* outcomeName(Outcome outcome);

}  // namespace zel::emulator
