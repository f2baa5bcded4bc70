// The instrument's side of a recorded session: each request the host sends
// is matched with the next one the recording holds, and answered with what
// the instrument answered then.
//
// Requests are compared byte by byte, the tag (bytes 1 and 2 of a request
// frame, random per transaction) aside; the reply goes out with the
// request's tag copied in. The first request that is not the next one
// recorded ends the replay: it and everything after it stall, and
// mismatch() says what was expected and where the bytes differ.
#pragma once

#include <cstddef>
#include <cstdint>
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

 private:
  const RecordedTransfer* expect(TrafficRecord::Kind kind, uint8_t endpoint, const std::vector<uint8_t>& bytes,
                                 const SetupPacket* setup);
  void fail(const std::string& what);

  std::vector<RecordedTransfer> transfers_;
  bool keepTiming_;
  size_t next_ = 0;
  uint8_t tagLow_ = 0;
  bool tagKnown_ = false;
  unsigned pendingDelayMs_ = 0;
  std::optional<std::string> mismatch_;
};

// One exchange in the words of the traffic log, for messages.
std::string describeTransfer(TrafficRecord::Kind kind, uint8_t endpoint, const SetupPacket& setup,
                             const std::vector<uint8_t>& bytes);

}  // namespace zel::emulator
