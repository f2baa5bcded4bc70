// Writes the named seed inputs of the fuzz corpus into the directory given.
// Each seed is a short story: a start, some readings, one kind of trouble.
// Run it after changing the input format:
//   build/tests/fuzz/zel_fuzz_corpus tests/fuzz/corpus
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "emulator/model/instrument_model.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using zel::emulator::FaultKind;
using zelfuzz::InputWriter;
using zelfuzz::Step;

// Indexes into the fuzz target's target table.
enum TargetSelector : uint8_t {
  // The order must match kFaultTargets in session.cpp, which takes the selector modulo its size:
  // an entry moved on one side only would aim the seeds at another target.
  kAnyCommand,
  kOpenRequest,
  kClaim,
  kIdText,
  kIdentity,
  kCalibration,
  kSetup,
  kMeasure,
  kAmbient,
};

// Selector 1 + i picks libusb error i of the fuzz target's table.
constexpr uint8_t kTimeoutResult = 7;
// usbResult takes one off: 9 gives kUsbErrors[8], LIBUSB_ERROR_PIPE, and 4 gives kUsbErrors[3],
// LIBUSB_ERROR_NO_DEVICE.
constexpr uint8_t kPipeResult = 9;
constexpr uint8_t kNoDeviceResult = 4;

// Flags 0 mean a real info pointer and the right product ID, so this start can succeed.
InputWriter started() {
  InputWriter in;
  in.step(Step::Startup).u8(0);
  return in;
}

// Appends to the writer it is given and returns the same one, so that calls chain; a zero argument
// asks for no null pointer.
InputWriter& readAll(InputWriter& in) {
  return in.step(Step::GetXyz).u8(0).step(Step::ReadAmbient).u8(0).step(Step::GetDetailedError).u8(0);
}

// The session adds 1 back to from and takes it modulo 8, and count modulo 4: from 2 is written as
// 1 and read as 2. Keep from in 1 to 8 and count in 0 to 3, or they wrap.
InputWriter& fault(InputWriter& in, FaultKind kind, TargetSelector target, uint8_t from = 1, uint8_t count = 1) {
  return in.step(Step::AddModelFault).u8(static_cast<uint8_t>(kind)).u8(target).u8(from - 1).u8(count);
}

// A fault, then the call that meets it, then the same call again once the
// fault has passed.
InputWriter faultThenRecover(FaultKind kind, TargetSelector target) {
  // The start comes before the fault, so a reading meets it. That works for kOpenRequest and
  // kClaim too, since the session allows no handle to stay open between calls.
  InputWriter in = started();
  fault(in, kind, target);
  readAll(in);
  // Brings the instrument back after FaultKind::Unplug, so that the second round of readings can
  // reach it.
  in.step(Step::Replug);
  return readAll(in);
}

// Puts one special float into each row of calibration 0's matrix, so that X, Y and Z are all
// affected.
InputWriter matrixSpecial(uint8_t special) {
  InputWriter in = started();
  // Elements 0, 4 and 8 are the diagonal: the rows start at 0, 3 and 6.
  for (uint8_t element = 0; element < 9; element += 4) {
    in.step(Step::SetMatrixSpecial).u8(0).u8(element).u8(special);
  }
  return readAll(in);
}

// The status lands in byte 2 of the reply, and ahead counts bulk transfers from the start just
// made, 0 being the next one.
InputWriter scripted(uint16_t length, uint8_t status, uint8_t ahead) {
  InputWriter in = started();
  // The length must equal the number of raw bytes that follow, or the session would read the rest
  // of them as opcodes.
  in.step(Step::ScriptReply).u8(ahead).u16(length);
  std::vector<uint8_t> bytes(length, 0x42);
  // A reply of 0 to 2 bytes has no status byte to set.
  if (length > 2) {
    bytes[2] = status;
  }
  in.raw(bytes);
  return readAll(in);
}

// The name is a string literal and becomes the file name, so it must be unique: a second seed of
// that name would overwrite the first.
struct Seed {
  const char* name;
  InputWriter input;
};

std::vector<Seed> seeds() {
  std::vector<Seed> list;
  {
    InputWriter in = started();
    readAll(in).step(Step::UseCalibration).u32(2);
    readAll(in).step(Step::UseCalibration).u32(3);
    readAll(in).step(Step::Shutdown).step(Step::Startup).u8(0);
    list.push_back({"seed_start_read_all.bin", readAll(in)});
  }
  {
    InputWriter in;
    // With no start before it, each reading is refused as not started, even with all three
    // pointers null (mask 7), because that check comes first.
    readAll(in).step(Step::UseCalibration).u32(1).step(Step::GetXyz).u8(7).step(Step::Shutdown);
    list.push_back({"seed_not_started.bin", in});
  }
  {
    InputWriter in = started();
    // The library is already started, so all three starts are refused; the null info of flags 1 is
    // reported ahead of that.
    in.step(Step::Startup).u8(0).step(Step::Startup).u8(1).step(Step::Startup).u8(2);
    in.step(Step::GetXyz).u8(4).step(Step::GetXyz).u8(1).step(Step::ReadAmbient).u8(1);
    list.push_back({"seed_null_outputs_and_restart.bin", readAll(in)});
  }
  {
    InputWriter in = started();
    // The first index past the end, then -1, then INT32_MIN. The choice itself stores any index;
    // the reading after it refuses.
    in.step(Step::UseCalibration).u32(4).step(Step::GetXyz).u8(0);
    in.step(Step::UseCalibration).u32(0xFFFFFFFFu).step(Step::GetXyz).u8(0);
    in.step(Step::UseCalibration).u32(0x80000000u).step(Step::GetXyz).u8(0);
    list.push_back({"seed_calibration_index_out_of_range.bin", in});
  }
  {
    InputWriter in;
    // Set before the start, which is when the library stores the model byte that UseCalibration
    // goes by.
    in.step(Step::SetModel).u8(12);
    in.step(Step::Startup).u8(0).step(Step::UseCalibration).u32(1);
    list.push_back({"seed_model_12.bin", readAll(in)});
  }
  list.push_back({"seed_short_reply.bin", faultThenRecover(FaultKind::ShortReply, kCalibration)});
  list.push_back({"seed_long_reply.bin", faultThenRecover(FaultKind::LongReply, kMeasure)});
  list.push_back({"seed_bad_status_setup.bin", faultThenRecover(FaultKind::BadStatus, kSetup)});
  list.push_back({"seed_bad_checksum_setup.bin", faultThenRecover(FaultKind::BadChecksum, kSetup)});
  list.push_back({"seed_bad_checksum_calibration.bin", faultThenRecover(FaultKind::BadChecksum, kCalibration)});
  list.push_back({"seed_no_answer_ambient.bin", faultThenRecover(FaultKind::NoAnswer, kAmbient)});
  list.push_back({"seed_rejected_request.bin", faultThenRecover(FaultKind::RejectRequest, kAnyCommand)});
  list.push_back({"seed_reply_stalled.bin", faultThenRecover(FaultKind::Stall, kMeasure)});
  list.push_back({"seed_unplug_mid_measure.bin", faultThenRecover(FaultKind::Unplug, kMeasure)});
  list.push_back({"seed_open_request_stalled.bin", faultThenRecover(FaultKind::Stall, kOpenRequest)});
  list.push_back({"seed_claim_busy.bin", faultThenRecover(FaultKind::Busy, kClaim)});
  {
    InputWriter in;
    // Placed ahead of the starts, because a start is what fills in the model byte and ID text;
    // faultThenRecover would add the fault too late for the first one.
    fault(in, FaultKind::ShortReply, kIdentity);
    in.step(Step::Startup).u8(0);
    fault(in, FaultKind::BadStatus, kIdText, 2);
    in.step(Step::Startup).u8(0).step(Step::Startup).u8(0);
    list.push_back({"seed_identity_faults.bin", readAll(in)});
  }
  {
    InputWriter in;
    // Each failure is set, met by one start and cleared before the next, so that no start meets
    // two. Selector 11 is LIBUSB_ERROR_NO_MEM and 6, below, LIBUSB_ERROR_BUSY.
    in.step(Step::SetInitResult).u8(11).step(Step::Startup).u8(0).step(Step::SetInitResult).u8(0);
    in.step(Step::SetDeviceMissing).u8(1).step(Step::Startup).u8(0).step(Step::SetDeviceMissing).u8(0);
    in.step(Step::SetClaimResult).u8(6).step(Step::Startup).u8(0).step(Step::SetClaimResult).u8(0);
    in.step(Step::SetControlResult).u8(kPipeResult).step(Step::Startup).u8(0).step(Step::SetControlResult).u8(0);
    in.step(Step::Startup).u8(0);
    list.push_back({"seed_opening_failures.bin", readAll(in)});
  }
  {
    InputWriter in = started();
    in.step(Step::Unplug);
    readAll(in).step(Step::Replug);
    list.push_back({"seed_unplugged_between_calls.bin", readAll(in)});
  }
  {
    InputWriter in = started();
    // FailBulk has no success selector and indexes the error table directly, hence the 1 taken
    // off: 7 - 1 = 6 is LIBUSB_ERROR_TIMEOUT.
    in.step(Step::FailBulk).u8(1).u8(kTimeoutResult - 1).u16(3);
    readAll(in).step(Step::FailBulk).u8(0).u8(kNoDeviceResult - 1).u16(0);
    list.push_back({"seed_bulk_transfer_failures.bin", readAll(in)});
  }
  // The arguments are indexes into kSpecialFloats: 0 is a quiet NaN, 3 +infinity, 5 the smallest
  // denormal and 13 the value 1e7.
  list.push_back({"seed_nan_matrix.bin", matrixSpecial(0)});
  list.push_back({"seed_infinite_matrix.bin", matrixSpecial(3)});
  list.push_back({"seed_denormal_matrix.bin", matrixSpecial(5)});
  list.push_back({"seed_out_of_range_matrix.bin", matrixSpecial(13)});
  {
    InputWriter in = started();
    in.step(Step::SetCounts).u16(5).u16(0).u16(65535).u16(7);
    // With setup 1's offsets 10, 255 and 0, the counts above correct to -5, -255 and 65535, so
    // negative channels enter the matrix.
    in.step(Step::SetSetup).u8(1).u8(1).u8(2).u8(3).u8(4).u8(10).u8(255).u8(0);
    in.step(Step::SetMatrixBits).u8(0).u8(1).u32(0x3A83126Fu);
    list.push_back({"seed_counts_below_offsets.bin", readAll(in)});
  }
  {
    InputWriter in = started();
    // Readings run first without record 1; calibration 0 is then pointed at record 9, which the
    // next step creates.
    in.step(Step::RemoveSetup).u8(1);
    readAll(in).step(Step::SetCalibration).u8(0).u8(9).u16(0xFFFF);
    in.step(Step::SetSetup).u8(9).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0);
    list.push_back({"seed_setup_records.bin", readAll(in)});
  }
  {
    InputWriter in = started();
    in.step(Step::SetAmbient).u16(0);
    readAll(in).step(Step::SetAmbient).u16(0xFFFF);
    // Targets are in tenths: 0, 6553.5 and 0.1.
    in.step(Step::SetTarget).u16(0).u16(65535).u16(1);
    list.push_back({"seed_ambient_extremes.bin", readAll(in)});
  }
  list.push_back({"seed_scripted_short_reply.bin", scripted(4, 0, 1)});
  list.push_back({"seed_scripted_empty_reply.bin", scripted(0, 0, 1)});
  list.push_back({"seed_scripted_bad_status.bin", scripted(5 + 42, 3, 1)});
  // 2100 is the longest length that survives the session's modulo; 2101 would become an empty
  // reply.
  list.push_back({"seed_scripted_overlong_reply.bin", scripted(zelfuzz::kMaxScriptedReply, 0, 5)});
  list.push_back({"seed_scripted_ambient_reply.bin", scripted(5 + 6, 0, 7)});
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  for (const Seed& seed : seeds()) {
    const std::string path = std::string(argv[1]) + "/" + seed.name;
    // Binary mode keeps a 0x0A byte from being translated on platforms that do so.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const std::vector<uint8_t>& bytes = seed.input.bytes();
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Also catches a directory that does not exist: the open fails and the write then does
    // nothing.
    if (!file) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
