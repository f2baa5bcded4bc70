// The replaying libusb of the benchmarks: the model's replies recorded once,
// then served in order with no model, log or allocation.
#include "bench/replay_libusb.h"

#include <libusb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emulator/standin/libusb_outcome.h"

// The handle is opaque to the library; any object will do.
struct libusb_device_handle {
  int unused;
};

namespace replayusb {

namespace {

// Room for the longest reply the library asks for, with its header, and
// for more IN transfers than any one call makes.
constexpr int kMaxReplyBytes = 64;
constexpr int kMaxReplies = 8;

// A failed transfer takes an entry too, with its libusb error in `result` and `length` 0, so
// replay returns the same errors at the same places.
struct Reply {
  int result;
  int length;
  unsigned char bytes[kMaxReplyBytes];
};

// Idle holds until the first record(). In it the other entry points succeed as they do in replay,
// but an IN transfer aborts because there is no reply to give.
enum class Mode { Idle, Recording, Replaying };

struct Recording {
  Mode mode = Mode::Idle;
  zel::emulator::InstrumentModel* model = nullptr;
  Reply replies[kMaxReplies];
  int count = 0;
  int next = 0;
  unsigned long calls = 0;
};

// One instance serves the whole process: the entry points ignore the context and handle they are
// given and find their state here.
Recording recording;
libusb_device_handle theHandle{0};

[[noreturn]] void fail(const char* why) {
  std::fprintf(stderr, "replay libusb: %s\n", why);
  std::abort();
}

zel::emulator::InstrumentModel& model() {
  if (recording.model == nullptr) {
    fail("no model to record from");
  }
  return *recording.model;
}

// Counts the call as well as reporting the mode, so each entry point must call it exactly once,
// even where the answer is not needed.
bool recordingNow() {
  ++recording.calls;
  return recording.mode == Mode::Recording;
}

int recordIn(unsigned char endpoint, unsigned char* data, int length, int* transferred) {
  if (recording.count == kMaxReplies) {
    fail("more IN transfers than the recording has room for");
  }
  const zel::emulator::InReply reply = model().onBulkIn(endpoint, static_cast<size_t>(length));
  Reply& kept = recording.replies[recording.count++];
  kept.result = zel::emulator::toLibusb(reply.outcome);
  // Entries are reused by later recordings, so the length is cleared before the outcome is known;
  // a failure then copies no bytes.
  kept.length = 0;
  if (reply.outcome == zel::emulator::Outcome::Ok) {
    // Two limits apply: the caller's buffer and the table entry. A 65-byte reply aborts even when
    // the transfer allows 512.
    if (reply.bytes.size() > static_cast<size_t>(length) || reply.bytes.size() > sizeof kept.bytes) {
      fail("a reply longer than the transfer or the table");
    }
    kept.length = static_cast<int>(reply.bytes.size());
    std::memcpy(kept.bytes, reply.bytes.data(), reply.bytes.size());
  }
  std::memcpy(data, kept.bytes, static_cast<size_t>(kept.length));
  *transferred = kept.length;
  return kept.result;
}

int replayIn(unsigned char* data, int length, int* transferred) {
  if (recording.mode != Mode::Replaying) {
    fail("an IN transfer with nothing recorded or replaying");
  }
  const Reply& kept = recording.replies[recording.next];
  // Wraps to the first reply after the last: with three recorded, `next` runs 0, 1, 2, 0. It stays
  // below `count` because replay() refuses an empty recording.
  recording.next = recording.next + 1 == recording.count ? 0 : recording.next + 1;
  // Must come before the copy, which would otherwise write past the caller's buffer.
  if (kept.length > length) {
    fail("the replayed reply does not fit the transfer: the call differs from the recorded one");
  }
  std::memcpy(data, kept.bytes, static_cast<size_t>(kept.length));
  *transferred = kept.length;
  return kept.result;
}

}  // namespace

// Keeps only a pointer, so the instrument must outlive the recording, up to replay() or the next
// record().
void record(zel::emulator::InstrumentModel& instrument) {
  recording.mode = Mode::Recording;
  recording.model = &instrument;
  recording.count = 0;
  recording.next = 0;
  recording.calls = 0;
}

void replay() {
  if (recording.count == 0) {
    fail("nothing recorded to replay");
  }
  // The replies, their count and the call counter are kept, so calling replay() again just
  // restarts from the first reply.
  recording.mode = Mode::Replaying;
  recording.model = nullptr;
  recording.next = 0;
}

int recordedReplies() { return recording.count; }

unsigned long callsMade() { return recording.calls; }

}  // namespace replayusb

using replayusb::model;
using replayusb::recordingNow;
using zel::emulator::toLibusb;

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context**) {
  recordingNow();
  return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_exit(libusb_context*) { recordingNow(); }

libusb_device_handle* LIBUSB_CALL libusb_open_device_with_vid_pid(libusb_context*, uint16_t, uint16_t) {
  if (recordingNow()) {
    if (!model().present()) {
      return nullptr;
    }
    model().onConnect();
  }
  return &replayusb::theHandle;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle*, int interface_number) {
  if (recordingNow()) {
    return toLibusb(model().onClaim(static_cast<uint8_t>(interface_number)));
  }
  return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle*, int interface_number) {
  if (recordingNow()) {
    model().onRelease(static_cast<uint8_t>(interface_number));
  }
  return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_close(libusb_device_handle*) {
  if (recordingNow()) {
    model().onDisconnect();
  }
}

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle*, uint8_t request_type, uint8_t bRequest, uint16_t wValue,
                                        uint16_t wIndex, unsigned char*, uint16_t wLength, unsigned int) {
  if (recordingNow()) {
    const zel::emulator::SetupPacket setup{request_type, bRequest, wValue, wIndex, wLength};
    const zel::emulator::Outcome outcome = model().onControl(setup);
    // A control transfer reports success as the number of bytes moved, so Ok becomes wLength and
    // not LIBUSB_SUCCESS; errors stay negative.
    return outcome == zel::emulator::Outcome::Ok ? wLength : toLibusb(outcome);
  }
  return wLength;
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle*, unsigned char endpoint, unsigned char* data, int length,
                                     int* actual_length, unsigned int) {
  // Asked once and kept, since a second call would count this transfer twice.
  const bool recordingCall = recordingNow();
  *actual_length = 0;
  // The top bit of the endpoint address gives the direction: 0x81 is IN, 0x01 is OUT.
  if ((endpoint & LIBUSB_ENDPOINT_IN) != 0) {
    return recordingCall ? replayusb::recordIn(endpoint, data, length, actual_length)
                         : replayusb::replayIn(data, length, actual_length);
  }
  if (recordingCall) {
    // On failure this returns with *actual_length still 0, so the caller sees no bytes sent.
    const zel::emulator::Outcome outcome = model().onBulkOut(endpoint, data, static_cast<size_t>(length));
    if (outcome != zel::emulator::Outcome::Ok) {
      return toLibusb(outcome);
    }
  }
  *actual_length = length;
  return LIBUSB_SUCCESS;
}

}  // extern "C"
