// Fuzzes the capture reader: any file a user hands to zel-emulate --replay
// is read without a crash, leak or hang, is either refused with a reason or
// gives a recording, and a recording replays its own requests without a
// mismatch.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "emulator/capture/capture_reader.h"
#include "emulator/capture/replay.h"

namespace {

using zel::emulator::RecordedTransfer;
using zel::emulator::TrafficRecord;

// Feeds the recording's own requests back, as the host that made it.
void replayItself(const std::vector<RecordedTransfer>& transfers) {
  zel::emulator::ReplaySession session(transfers, true);
  for (const RecordedTransfer& transfer : transfers) {
    switch (transfer.kind) {
      case TrafficRecord::Kind::Control:
        if (session.onControl(transfer.setup) != transfer.outcome) {
          __builtin_trap();
        }
        break;
      case TrafficRecord::Kind::BulkOut:
        if (session.onBulkOut(transfer.endpoint, transfer.bytes.data(), transfer.bytes.size()) != transfer.outcome) {
          __builtin_trap();
        }
        break;
      case TrafficRecord::Kind::BulkIn:
        if (session.onBulkIn(transfer.endpoint, transfer.bytes.size()).outcome != transfer.outcome) {
          __builtin_trap();
        }
        break;
      default:
        __builtin_trap();  // the reader keeps nothing else
    }
  }
  if (session.mismatch() || session.remaining() != 0) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;  // fmemopen wants a buffer
  }
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (file == nullptr) {
    return 0;
  }
  zel::emulator::DeviceChoice choice;
  choice.vendorId = 0xFFFF;
  choice.productId = 0x0001;
  const zel::emulator::RecordingRead read = zel::emulator::readRecording(file, choice);
  if (!read.recording) {
    if (read.error.empty()) {
      __builtin_trap();  // a refusal always says why
    }
    return 0;
  }
  replayItself(read.recording->transfers);
  return 0;
}
