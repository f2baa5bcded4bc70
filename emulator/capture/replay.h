// The instrument's side of a recorded session: each request the host sends
// is matched with the next one the recording holds, and answered with what
// the instrument answered then.
//
// Requests are compared byte by byte, the tag (bytes 1 and 2 of a request
// frame, random per transaction) aside. Replies go out as recorded; only
// when every recorded reply echoes its request's tag in byte 1 (as the
// emulator's own do) is the host's tag copied in, since the host never
// looks at that byte and a real instrument need not echo anything. The
// first request that is not the next one recorded ends the replay: it and
// everything after it stall, and mismatch() says what was expected, where
// the bytes differ and at which frame of the capture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "emulator/capture/capture_reader.h"
#include "emulator/model/traffic.h"

namespace zel::emulator {

class ReplaySession {
 public:
  // keepTiming: each reply is ready as long after its request as it was in
  // the recording; otherwise at once.
  ReplaySession(std::vector<RecordedTransfer> transfers, bool keepTiming);

  // Called once, in whichever thread served the request, as soon as a
  // request does not match: a host that hangs or keeps running after it
  // must not leave the user without the reason.
  void reportMismatchTo(std::function<void(const std::string&)> report) { report_ = std::move(report); }

  Outcome onControl(const SetupPacket& setup);
  Outcome onBulkOut(uint8_t endpoint, const uint8_t* data, size_t length);
  InReply onBulkIn(uint8_t endpoint, size_t maxLength);
  // How long after the last request frame its reply is ready.
  unsigned pendingReplyDelayMs() const { return pendingDelayMs_; }

  // Set once a request did not match: which exchange was expected, what
  // came, and the first differing byte.
  const std::optional<std::string>& mismatch() const { return mismatch_; }
  // Exchanges of the recording not replayed (yet).
  size_t remaining() const { return transfers_.size() - next_; }
  // What the host did not ask for, when it stopped with exchanges left;
  // empty when the whole recording was replayed.
  std::string unreplayed() const;
  // Whether the recorded replies echo their requests' tags.
  bool echoesTag() const { return echoesTag_; }

 private:
  const RecordedTransfer* expect(TrafficRecord::Kind kind, uint8_t endpoint, const std::vector<uint8_t>& bytes,
                                 const SetupPacket* setup, size_t requestedLength);
  // "exchange N (frame F)", F the capture's record of its submit.
  std::string exchangeName(size_t index) const;
  void fail(const std::string& what);

  std::vector<RecordedTransfer> transfers_;
  bool keepTiming_;
  bool echoesTag_;
  size_t next_ = 0;
  uint8_t tagLow_ = 0;
  bool tagKnown_ = false;
  unsigned pendingDelayMs_ = 0;
  std::optional<std::string> mismatch_;
  std::function<void(const std::string&)> report_;
};

// Whether every recorded reply that follows a request carries that
// request's tag low byte at offset 1 (and there is at least one).
bool repliesEchoTag(const std::vector<RecordedTransfer>& transfers);

// One exchange in the words of the traffic log, for messages: a reply with
// the buffer it was asked for and the bytes it brought, if any.
std::string describeTransfer(const TrafficRecord& record);
// A recorded exchange in the same words.
std::string recordedText(const RecordedTransfer& transfer);

}  // namespace zel::emulator
