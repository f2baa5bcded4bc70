// A recorded session in the model's place: the host's control and bulk
// transfers answered from it, and reported as the model's would be.
#include <linux/usbdevice_fs.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "emulator/capture/replay.h"
#include "emulator/umockdev/umockdev_transport.h"

namespace zel::emulator {

// Each transfer goes to the ReplaySession set here, chosen by URB type and the endpoint's
// direction bit, and one TrafficRecord carries the result to the observer. The pointer is swapped
// under mutex_, which replayUrb doesn't take itself: its caller must hold it.
void UmockdevTransport::answerFrom(ReplaySession* replay) {
  std::lock_guard<std::mutex> lock(mutex_);
  replay_ = replay;
}

Outcome UmockdevTransport::replayUrb(uint8_t type, uint8_t endpoint, const uint8_t* bytes, size_t length,
                                     InReply& reply) {
  TrafficRecord record(TrafficRecord::Kind::Control);
  if (type == USBDEVFS_URB_TYPE_CONTROL) {
    record.setup = decodeSetupPacket(bytes);
    record.outcome = replay_->onControl(record.setup);
  } else if ((endpoint & 0x80u) == 0) {
    record.kind = TrafficRecord::Kind::BulkOut;
    record.bytes.assign(bytes, bytes + length);
    record.outcome = replay_->onBulkOut(endpoint, bytes, length);
    record.replyDelayMs = replay_->pendingReplyDelayMs();
  } else {
    record.kind = TrafficRecord::Kind::BulkIn;
    // The length is the host's buffer size here; a longer recorded reply is cut by submitUrb and
    // reported as an overflow.
    reply = replay_->onBulkIn(endpoint, length);
    record.bytes = reply.bytes;
    record.requestedLength = length;
    record.outcome = reply.outcome;
  }
  record.endpoint = endpoint;
  reportNewTraffic();
  if (observer_) {
    observer_(record);
  }
  // serve calls followModelPresence after each submission, so the model must learn of a recorded
  // disappearance first.
  if (record.outcome == Outcome::Gone) {
    model_.unplug();
  }
  return record.outcome;
}

}  // namespace zel::emulator
