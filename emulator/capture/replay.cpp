// The instrument's side of a recorded session: each request matched with the
// next one recorded, the tag aside, and answered as the instrument did then.
#include "emulator/capture/replay.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "emulator/model/hex_text.h"
#include "emulator/model/traffic_log.h"
#include "emulator/model/wire.h"

namespace zel::emulator {

namespace {

// The tag of a request frame (not interpreted by the instrument), and the
// reply's copy of its low byte.
constexpr size_t kTagLowAt = wire::kTagAt;
constexpr size_t kTagHighAt = wire::kTagAt + 1;
// Past this, the host gave up long ago.
constexpr double kLongestDelayMs = 600000.0;

bool isTag(size_t offset) { return offset == kTagLowAt || offset == kTagHighAt; }

std::string byteText(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", byte);
  return text;
}

// Where two request frames first differ, tag aside; empty when they agree.
std::vector<uint8_t> setupVector(const SetupPacket& setup) {
  const SetupBytes bytes = encodeSetupPacket(setup);
  return {bytes.begin(), bytes.end()};
}

// Content is compared before length, so a changed byte is reported even when the sizes differ too.
// With 5 bytes expected and the same 5 plus 2 more received, the loop finds nothing and the text
// reads "offset 5: expected 5 bytes, got 7". An empty result means a match, and expect() relies on
// that.
std::string firstDifference(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& got) {
  const size_t common = std::min(expected.size(), got.size());
  for (size_t i = 0; i < common; ++i) {
    if (!isTag(i) && expected[i] != got[i]) {
      return "first differing byte at offset " + std::to_string(i) + ": expected " + byteText(expected[i]) + ", got " +
             byteText(got[i]);
    }
  }
  if (expected.size() != got.size()) {
    return "first differing byte at offset " + std::to_string(common) + ": expected " +
           std::to_string(expected.size()) + " bytes, got " + std::to_string(got.size());
  }
  return "";
}

}  // namespace

std::string describeTransfer(const TrafficRecord& record) {
  std::string text = formatTraffic(record);
  // The log's outcome says how it went, which a request does not know yet.
  const size_t arrow = text.find(" -> ");
  return arrow == std::string::npos ? text : text.substr(0, arrow);
}

// The outcome is not copied, since describeTransfer cuts it off anyway. Going through the same
// function as the live request in expect() keeps the "expected" and "got" texts in one format.
std::string recordedText(const RecordedTransfer& transfer) {
  TrafficRecord record(transfer.kind);
  record.endpoint = transfer.endpoint;
  record.setup = transfer.setup;
  record.bytes = transfer.bytes;
  record.requestedLength = transfer.requestedLength;
  return describeTransfer(record);
}

// Pairs each request frame with the next successful reply long enough to hold the low tag byte.
// One unequal pair settles the answer as false. A failed or shorter reply leaves the request
// pending, and a second reply to the same request is not compared.
bool repliesEchoTag(const std::vector<RecordedTransfer>& transfers) {
  size_t echoes = 0;
  const RecordedTransfer* request = nullptr;
  for (const RecordedTransfer& transfer : transfers) {
    if (transfer.kind == TrafficRecord::Kind::BulkOut) {
      // A frame too short to hold both tag bytes clears the pending request, so that a later reply
      // is not compared with an older frame's tag.
      request = transfer.bytes.size() > kTagHighAt ? &transfer : nullptr;
    } else if (transfer.kind == TrafficRecord::Kind::BulkIn && request != nullptr && transfer.outcome == Outcome::Ok &&
               transfer.bytes.size() > kTagLowAt) {
      if (transfer.bytes[kTagLowAt] != request->bytes[kTagLowAt]) {
        return false;
      }
      ++echoes;
      request = nullptr;
    }
  }
  return echoes > 0;
}

ReplaySession::ReplaySession(std::vector<RecordedTransfer> transfers, bool keepTiming)
    : transfers_(std::move(transfers)), keepTiming_(keepTiming), echoesTag_(repliesEchoTag(transfers_)) {}

// Only the first mismatch is kept and reported, because everything after it fails as a
// consequence. mismatch_ is set before the callback runs, so the callback can already read it
// through mismatch().
void ReplaySession::fail(const std::string& what) {
  if (!mismatch_) {
    mismatch_ = what;
    if (report_) {
      report_(what);
    }
  }
}

std::string ReplaySession::unreplayed() const {
  // After a mismatch the reason has been given already, so nothing is added here. next_ is both
  // the count of replayed exchanges and the index of the next: with 3 of 5 done the text names
  // "exchange 4".
  if (mismatch_ || next_ >= transfers_.size()) {
    return "";
  }
  return "the host stopped after " + std::to_string(next_) + " of the recording's " +
         std::to_string(transfers_.size()) + " exchanges; the next was " + exchangeName(next_) + ": " +
         recordedText(transfers_[next_]);
}

std::string ReplaySession::exchangeName(size_t index) const {
  std::string name = "exchange " + std::to_string(index + 1);
  if (transfers_[index].frame > 0) {
    name += " (frame " + std::to_string(transfers_[index].frame) + ")";
  }
  return name;
}

// The gate that each request passes. next_ moves on only after a match, so a failed request
// consumes nothing. The returned pointer refers into transfers_, whose elements do not change
// after construction. A Control request must come with a non-null setup.
const RecordedTransfer* ReplaySession::expect(TrafficRecord::Kind kind, uint8_t endpoint,
                                              const std::vector<uint8_t>& bytes, const SetupPacket* setup,
                                              size_t requestedLength) {
  if (mismatch_) {
    return nullptr;
  }
  TrafficRecord request(kind);
  request.endpoint = endpoint;
  request.setup = setup != nullptr ? *setup : SetupPacket{};
  request.bytes = bytes;
  request.requestedLength = requestedLength;
  const std::string got = describeTransfer(request);
  // Checked before transfers_ is indexed. exchangeName() reads the element it names, so the number
  // has to be put together by hand here.
  if (next_ >= transfers_.size()) {
    fail("exchange " + std::to_string(next_ + 1) + ": the recording ends before it; got " + got);
    return nullptr;
  }
  const RecordedTransfer& recorded = transfers_[next_];
  const std::string exchange = exchangeName(next_);
  const std::string expected = recordedText(recorded);
  std::string difference;
  // A control request's direction is in its setup packet; the endpoint
  // byte that a capture shows for it varies.
  const bool endpointDiffers = kind != TrafficRecord::Kind::Control && recorded.endpoint != endpoint;
  if (recorded.kind != kind || endpointDiffers) {
    difference = "another kind of exchange or endpoint";
  } else if (kind == TrafficRecord::Kind::Control) {
    difference = firstDifference(setupVector(recorded.setup), setupVector(*setup));
  } else if (kind == TrafficRecord::Kind::BulkOut) {
    difference = firstDifference(recorded.bytes, bytes);
  }
  if (!difference.empty()) {
    fail(exchange + ": expected " + expected + "; got " + got + "; " + difference);
    return nullptr;
  }
  ++next_;
  return &recorded;
}

Outcome ReplaySession::onControl(const SetupPacket& setup) {
  const RecordedTransfer* recorded = expect(TrafficRecord::Kind::Control, 0, {}, &setup, 0);
  return recorded != nullptr ? recorded->outcome : Outcome::Stall;
}

Outcome ReplaySession::onBulkOut(uint8_t endpoint, const uint8_t* data, size_t length) {
  const std::vector<uint8_t> bytes(data, data + length);
  // Cleared before matching, so that a request that fails or has no recorded reply does not
  // inherit the previous one's delay.
  pendingDelayMs_ = 0;
  const RecordedTransfer* recorded = expect(TrafficRecord::Kind::BulkOut, endpoint, bytes, nullptr, 0);
  if (recorded == nullptr) {
    return Outcome::Stall;
  }
  // Refreshed by each matched frame, also to false by a short one, so that onBulkIn never copies
  // in a tag from an earlier request.
  tagKnown_ = length > kTagHighAt;
  if (tagKnown_) {
    tagLow_ = data[kTagLowAt];
  }
  // expect() has already moved next_ past the request, so transfers_[next_] is the reply, if one
  // follows directly. Times are in seconds: submitted at 12.000 and completed at 12.250 gives 250
  // ms. The clamp comes before the cast because converting a negative double to unsigned is
  // undefined.
  if (keepTiming_ && next_ < transfers_.size() && transfers_[next_].kind == TrafficRecord::Kind::BulkIn &&
      transfers_[next_].outcome != Outcome::NoAnswer) {
    const double delay = (transfers_[next_].completedAt - recorded->submittedAt) * 1000.0;
    pendingDelayMs_ = static_cast<unsigned>(std::clamp(delay, 0.0, kLongestDelayMs));
  }
  return recorded->outcome;
}

InReply ReplaySession::onBulkIn(uint8_t endpoint, size_t maxLength) {
  // maxLength is only shown: the emulated device cuts the reply to it.
  InReply reply;
  const RecordedTransfer* recorded = expect(TrafficRecord::Kind::BulkIn, endpoint, {}, nullptr, maxLength);
  if (recorded == nullptr) {
    reply.outcome = Outcome::Stall;
    return reply;
  }
  reply.outcome = recorded->outcome;
  // Any other outcome goes back without bytes. The tag and the extra byte below are changed in the
  // reply alone, and the recording stays as it was read.
  if (recorded->outcome == Outcome::Ok) {
    reply.bytes = recorded->bytes;
    if (echoesTag_ && tagKnown_ && reply.bytes.size() > kTagLowAt) {
      reply.bytes[kTagLowAt] = tagLow_;
    }
    if (recorded->overflowed) {
      // The recording holds what fitted the host's buffer; one byte more
      // makes it overflow again.
      reply.bytes.push_back(0);
    }
  }
  return reply;
}

}  // namespace zel::emulator
