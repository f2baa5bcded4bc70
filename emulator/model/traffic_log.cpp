// The traffic log of zel-emulate --log: one line per exchange.
#include "emulator/model/traffic_log.h"

#include <cstdio>

#include "emulator/model/hex_text.h"

namespace zel::emulator {

namespace {}  // namespace

// Renders one traffic record as a line of text: the kind's name, the fields that kind uses, then
// the outcome where it is shown. The two name functions turn enum values into fixed words and give
// "?" for a value outside the enum. Nothing is kept between calls.
const char* trafficKindName(TrafficRecord::Kind kind) {
  switch (kind) {
    case TrafficRecord::Kind::Connect:
      return "connect";
    case TrafficRecord::Kind::Claim:
      return "claim";
    case TrafficRecord::Kind::Control:
      return "control";
    case TrafficRecord::Kind::BulkOut:
      return "bulk-out";
    case TrafficRecord::Kind::BulkIn:
      return "bulk-in";
    case TrafficRecord::Kind::Release:
      return "release";
    case TrafficRecord::Kind::Disconnect:
      return "disconnect";
  }
  return "?";
}

const char* outcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Ok:
      return "ok";
    case Outcome::Stall:
      return "stall";
    case Outcome::NoAnswer:
      return "no-answer";
    case Outcome::Busy:
      return "busy";
    case Outcome::Gone:
      return "gone";
  }
  return "?";
}

std::string formatTraffic(const TrafficRecord& record) {
  std::string line = trafficKindName(record.kind);
  // Holds one formatted piece at a time. The longest is the control text, 59 characters with every
  // field at its maximum, plus the closing NUL; a new field there needs a larger buffer.
  char field[64];
  switch (record.kind) {
    case TrafficRecord::Kind::Control:
      // The request that opens a connection comes out as "control type=0x41 request=2 value=2
      // index=0 length=0", followed by its outcome.
      std::snprintf(field, sizeof field, " type=0x%02x request=%u value=%u index=%u length=%u",
                    record.setup.requestType, record.setup.request, record.setup.value, record.setup.index,
                    record.setup.length);
      line += field;
      break;
    case TrafficRecord::Kind::BulkOut:
    case TrafficRecord::Kind::BulkIn:
      std::snprintf(field, sizeof field, " ep=0x%02x", record.endpoint);
      line += field;
      if (record.kind == TrafficRecord::Kind::BulkIn) {
        // Only an IN transfer has a length the host asked for; next to len it shows when a reply
        // came back short.
        line += " max=" + std::to_string(record.requestedLength);
      }
      line += " len=" + std::to_string(record.bytes.size());
      // Appended straight to the string, since the bytes can be far longer than the field buffer.
      line += hexBytes(record.bytes, " ");
      break;
    case TrafficRecord::Kind::Connect:
    case TrafficRecord::Kind::Claim:
    case TrafficRecord::Kind::Release:
    case TrafficRecord::Kind::Disconnect:
      break;
  }
  // These three kinds end after their name, as the model's handlers for them return no outcome. A
  // claim has no fields but does get one, as in "claim -> busy".
  if (record.kind != TrafficRecord::Kind::Connect && record.kind != TrafficRecord::Kind::Disconnect &&
      record.kind != TrafficRecord::Kind::Release) {
    line += std::string(" -> ") + outcomeName(record.outcome);
  }
  return line;
}

}  // namespace zel::emulator
