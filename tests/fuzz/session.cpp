// The fuzzer's library session: each step of the input run against the
// library over the fake libusb, with what must hold checked after each call.
#include "tests/fuzz/session.h"

#include <libusb.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emulator/model/wire.h"
#include "zel.h"

// The expected readings must round exactly as the library's do: every
// product and sum in single precision, none fused.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif

namespace zelfuzz {

namespace {

using fakeusb::Call;
using fakeusb::CallRecord;
using zel::emulator::FaultKind;
using zel::emulator::TrafficRecord;

// Every USB step waits this long, in milliseconds.
constexpr unsigned kTimeoutMs = 5000;
// Calibration indexes 0 to 3 exist; the wire's channels enter the matrix.
constexpr uint32_t kCalibrations = 4;
constexpr int kChannels = static_cast<int>(zel::emulator::wire::kChannels);
// Outputs are filled with these before a call, so that a failed call which writes one is noticed.
// They are compared only after a failure, so a real reading may equal them.
constexpr int32_t kSentinel = 0x5A5A5A5A;
constexpr uint16_t kSentinel16 = 0x5A5A;
constexpr uint8_t kSentinelByte = 0xA5;
// Neither 0 nor 1, so a flag that was not written cannot pass for a recorded one.
constexpr uint8_t kFlagSentinel = 0x77;
// Enough faults to combine a few; more only slow the model down.
constexpr size_t kMaxModelFaults = 16;
// How far ahead a scripted transfer may lie.
constexpr unsigned kTransfersAhead = 16;

// The order is part of the input format: the seeds pick errors by position. The last entry, -1000,
// is no code that libusb defines.
const int kUsbErrors[] = {
    LIBUSB_ERROR_IO,        LIBUSB_ERROR_INVALID_PARAM,
    LIBUSB_ERROR_ACCESS,    LIBUSB_ERROR_NO_DEVICE,
    LIBUSB_ERROR_NOT_FOUND, LIBUSB_ERROR_BUSY,
    LIBUSB_ERROR_TIMEOUT,   LIBUSB_ERROR_OVERFLOW,
    LIBUSB_ERROR_PIPE,      LIBUSB_ERROR_INTERRUPTED,
    LIBUSB_ERROR_NO_MEM,    LIBUSB_ERROR_NOT_SUPPORTED,
    LIBUSB_ERROR_OTHER,     -1000,
};
constexpr size_t kUsbErrorCount = sizeof kUsbErrors / sizeof kUsbErrors[0];

// Indexed by the selector byte; TargetSelector in make_corpus.cpp lists the same targets in the
// same order.
const int kFaultTargets[] = {
    zel::emulator::kTargetAnyCommand, zel::emulator::kTargetOpenRequest, zel::emulator::kTargetClaim,
    zel::emulator::wire::kOpIdText,   zel::emulator::wire::kOpIdentity,  zel::emulator::wire::kOpCalibration,
    zel::emulator::wire::kOpSetup,    zel::emulator::wire::kOpMeasure,   zel::emulator::wire::kOpAmbient,
};
constexpr size_t kFaultTargetCount = sizeof kFaultTargets / sizeof kFaultTargets[0];
// Counts the kinds up to and including Busy; a kind declared after it would not be picked.
constexpr uint8_t kFaultKindCount = static_cast<uint8_t>(FaultKind::Busy) + 1;

// Selector 0 means success, anything else one of libusb's errors.
int usbResult(uint8_t selector) { return selector == 0 ? 0 : kUsbErrors[(selector - 1u) % kUsbErrorCount]; }

// Transfers are numbered from 1, in both directions. After 6 transfers, ahead 0 gives number 7,
// and ahead 17 wraps to 1 and gives number 8.
unsigned transferAhead(const fakeusb::FakeUsb& usb, uint8_t ahead) {
  return usb.bulkTransfers() + 1u + ahead % kTransfersAhead;
}

// The text goes out before the trap, because a trap ends the process without the normal exit's
// flushing.
[[noreturn]] void broken(const char* call, const char* rule) {
  std::fprintf(stderr, "broken after %s: %s\n", call, rule);
  std::fflush(stderr);
  __builtin_trap();
}

void require(bool holds, const char* call, const char* rule) {
  if (!holds) {
    broken(call, rule);
  }
}

// A refusal code such as ZEL_ERR_NOT_STARTED is no link code: seen after USB work failed, it
// breaks the rule. A checksum error is accepted only where the caller says one can occur.
bool isLinkCode(uint32_t code, bool checksumPossible) {
  switch (code) {
    case ZEL_ERR_WRITE_FAILED:
    case ZEL_ERR_READ_FAILED:
    case ZEL_ERR_USB_INIT_FAILED:
    case ZEL_ERR_DEVICE_NOT_FOUND:
    case ZEL_ERR_CLAIM_FAILED:
    case ZEL_ERR_CONTROL_REQUEST_FAILED:
      return true;
    case ZEL_ERR_CHECKSUM:
      return checksumPossible;
    default:
      return false;
  }
}

bool sameError(const zel::ErrorPair& a, const zel::ErrorPair& b) { return a.code == b.code && a.flag == b.flag; }

// One row of the matrix applied to the corrected counts, rounded the way
// the instrument's readings are defined.
float rowValue(const float* row, const int32_t (&corrected)[kChannels]) {
  // The order of the sums matters, since float addition is not associative: (1e8 - 1e8) + 1 is 1,
  // but 1e8 + (-1e8 + 1) is 0. Each step has its own float variable to pin the rounding.
  const float first = static_cast<float>(corrected[0]) * row[0];
  const float second = static_cast<float>(corrected[1]) * row[1];
  const float firstTwo = first + second;
  const float third = static_cast<float>(corrected[2]) * row[2];
  return firstTwo + third;
}

// Thousandths truncated toward zero; INT32_MIN for NaN or out of range.
int32_t expectedThousandths(float value) {
  // Exact in double: a float's 24 significant bits times 1000 need at most 34 of the 53.
  // Truncation is thus the only rounding, and 0.001f, slightly above 0.001, gives 1.
  const double product = static_cast<double>(value) * 1000.0;
  // Converting a value outside int32 would be undefined behaviour. The lower bound is one further
  // out because -2147483648.5 still truncates to INT32_MIN; infinities fail the comparisons.
  if (std::isnan(product) || product >= 2147483648.0 || product <= -2147483649.0) {
    return INT32_MIN;
  }
  return static_cast<int32_t>(std::trunc(product));
}

}  // namespace

// The library's state is global and outlives an input. Resetting it, and the rand() sequence,
// makes a run depend on its input alone, so a failure can be replayed.
void resetLibrary() {
  zel::state = zel::LibraryState{};
  std::srand(1);
}

// Codes that are not in kFailureCodes share the last slot, so the result is always a usable index.
size_t Session::codeSlot(uint32_t code) {
  for (size_t i = 0; i < kFailureCodes.size(); ++i) {
    if (kFailureCodes[i] == code) {
      return i;
    }
  }
  return kCodeSlots - 1;
}

// Take it directly before the library call: the three sizes mark where that call's own records
// begin in the growing logs, and the state copy is what the checks compare with.
Session::Before Session::snapshot() const {
  return Before{usb_.calls().size(), usb_.bulkTransfers(), model_.traffic().size(), zel::state};
}

// Runs until the input ends or maxCalls library calls were made, and returns the number made.
// Configuration steps do not count towards the limit; each uses up at least its opcode byte, so
// the input's size bounds them.
size_t Session::run(const uint8_t* data, size_t size, size_t maxCalls) {
  InputReader in(data, size);
  size_t calls = 0;
  while (!in.done() && calls < maxCalls) {
    // The modulo makes every byte a step: with 26 steps, 29 is 3, GetXyz. Inserting a step in the
    // enum changes what existing inputs mean.
    const uint8_t step = static_cast<uint8_t>(in.u8() % static_cast<uint8_t>(Step::Count));
    switch (static_cast<Step>(step)) {
      case Step::Startup:
        callStartup(in.u8());
        ++calls;
        break;
      case Step::Shutdown:
        callShutdown();
        ++calls;
        break;
      case Step::UseCalibration:
        // The cast keeps the bits, so 0xFFFFFFFF arrives as index -1.
        callUseCalibration(static_cast<int32_t>(in.u32()));
        ++calls;
        break;
      case Step::GetXyz:
        callGetXyz(in.u8());
        ++calls;
        break;
      case Step::ReadAmbient:
        callReadAmbient(in.u8());
        ++calls;
        break;
      case Step::GetDetailedError:
        callGetDetailedError(in.u8());
        ++calls;
        break;
      default:
        configure(step, in);
        break;
    }
  }
  return calls;
}

// Changes only the model and the fake libusb, between library calls. Each case reads all its
// arguments, used or not, so that the next opcode is found where the writer put it.
void Session::configure(uint8_t step, InputReader& in) {
  zel::emulator::InstrumentConfig& config = model_.config();
  switch (static_cast<Step>(step)) {
    case Step::SetModel:
      config.model = in.u8();
      break;
    case Step::SetIdText:
      for (uint8_t& byte : config.idText) {
        byte = in.u8();
      }
      break;
    case Step::SetMatrixBits:
    case Step::SetMatrixSpecial: {
      // Calibration, element and value are read in separate statements because their order in the
      // input is fixed.
      zel::emulator::CalibrationData& cal = config.calibrations[in.u8() % config.calibrations.size()];
      float& element = cal.matrix[in.u8() % cal.matrix.size()];
      // Only the chosen branch reads: four bytes for a bit pattern, one for an index.
      const uint32_t bits =
          static_cast<Step>(step) == Step::SetMatrixBits ? in.u32() : kSpecialFloats[in.u8() % kSpecialFloatCount];
      // Copies the bits. An assignment would convert the number instead: 0x3F800000 would become
      // 1065353216.0 rather than 1.
      std::memcpy(&element, &bits, sizeof element);
      break;
    }
    case Step::SetCalibration: {
      zel::emulator::CalibrationData& cal = config.calibrations[in.u8() % config.calibrations.size()];
      cal.setupArgument = in.u8();
      cal.measureParameter = in.u16();
      break;
    }
    case Step::SetSetup: {
      // Creates the record if there is none; all 256 setup arguments are possible, whether a
      // calibration uses them or not.
      zel::emulator::SetupData& setup = config.setups[in.u8()];
      for (uint8_t& byte : setup.measureSettings) {
        byte = in.u8();
      }
      for (uint8_t& byte : setup.countOffsets) {
        byte = in.u8();
      }
      break;
    }
    case Step::RemoveSetup:
      // Erasing a missing record does nothing. A calibration may be left pointing at the erased
      // one, and callGetXyz then accepts no reading through it.
      config.setups.erase(in.u8());
      break;
    case Step::SetCounts:
      for (uint16_t& count : config.counts) {
        count = in.u16();
      }
      // A target left from SetTarget is dropped, so that the counts just read are the ones used.
      config.targetXyz.reset();
      break;
    case Step::SetTarget: {
      std::array<double, 3> target{};
      for (double& value : target) {
        value = in.u16() / 10.0;
      }
      config.targetXyz = target;
      break;
    }
    case Step::SetAmbient:
      config.ambient = in.u16();
      break;
    case Step::AddModelFault: {
      zel::emulator::Fault fault;
      fault.kind = static_cast<FaultKind>(in.u8() % kFaultKindCount);
      fault.target = kFaultTargets[in.u8() % kFaultTargetCount];
      // The first call hit is 1 to 8 and the count 0 to 3: bytes 9 and 5 give call 2 and count 1.
      fault.fromCall = 1u + in.u8() % 8u;
      fault.count = in.u8() % 4u;
      // Checked after the arguments were read, so that a fault over the limit is dropped without
      // shifting the steps behind it.
      if (faultsAdded_ < kMaxModelFaults) {
        model_.addFault(fault);
        ++faultsAdded_;
      }
      break;
    }
    case Step::ClearModelFaults:
      model_.clearFaults();
      // Goes with clearFaults: without it, an input that had used up the limit could add no more
      // faults.
      faultsAdded_ = 0;
      break;
    case Step::FailBulk: {
      const unsigned number = transferAhead(usb_, in.u8());
      // No success entry here, unlike usbResult: selector 0 is already LIBUSB_ERROR_IO. A second
      // step for the same transfer number replaces the first.
      usb_.faults.bulkResults[number] = kUsbErrors[in.u8() % kUsbErrorCount];
      // The reported count, 0 to 2100, is independent of the length asked, so a failed transfer
      // may claim more bytes than were wanted.
      usb_.faults.bulkTransferred[number] = in.u16() % (kMaxScriptedReply + 1u);
      break;
    }
    case Step::ScriptReply: {
      const unsigned number = transferAhead(usb_, in.u8());
      // Bounds the allocation whatever the input says; 2101 wraps to 0, an empty reply. Bytes
      // missing at the input's end are zeros.
      const size_t length = in.u16() % (kMaxScriptedReply + 1u);
      std::vector<uint8_t> bytes(length);
      for (uint8_t& byte : bytes) {
        byte = in.u8();
      }
      usb_.faults.bulkReplies[number] = std::move(bytes);
      break;
    }
    case Step::Unplug:
      model_.unplug();
      break;
    case Step::Replug:
      model_.replug();
      break;
    case Step::SetInitResult:
      // This result and the device, claim and control settings below stay until another step
      // changes them, while bulk failures and replies are tied to one transfer number.
      usb_.faults.initResult = usbResult(in.u8());
      break;
    case Step::SetDeviceMissing:
      usb_.faults.deviceMissing = (in.u8() & 1u) != 0;
      break;
    case Step::SetClaimResult:
      usb_.faults.claimResult = usbResult(in.u8());
      break;
    case Step::SetControlResult:
      usb_.faults.controlResult = usbResult(in.u8());
      break;
    default:
      break;
  }
}

// Reads the error record as the call left it, so it must run before another library call. Only
// calls that return a success value are counted, not shutdowns or error queries.
void Session::countOutcome(bool success) {
  if (success) {
    ++successes_;
    return;
  }
  ++failures_;
  ++failuresByCode_[codeSlot(zel::state.apiError.code)];
}

// What holds after any call: nothing of libusb left open, nothing called on
// a handle that was not open, both flags 0 or 1, and every transfer bounded
// in time (libusb waits for ever on a time-out of 0) and in length.
void Session::checkAfterEveryCall(const Before& before) {
  const std::vector<CallRecord>& calls = usb_.calls();
  // Starts at this call's first record; the earlier ones were checked after their own calls.
  for (size_t i = before.usbCalls; i < calls.size(); ++i) {
    if (calls[i].call == Call::Control || calls[i].call == Call::Bulk) {
      require(calls[i].timeout == kTimeoutMs, "any call", "a transfer without the library's time-out");
    }
    if (calls[i].call == Call::Bulk) {
      require(calls[i].transferLength >= 0 && calls[i].transferLength <= 2056, "any call",
              "a transfer longer than the frame buffer");
    }
  }
  // These two mean that each call must open the device for itself and close it again, on its
  // failure paths too.
  require(usb_.contextRefs() == 0, "any call", "a libusb context was left open");
  require(usb_.openHandles() == 0, "any call", "a device handle was left open");
  require(usb_.misuse() == 0, "any call", "libusb was called on a handle that was not open");
  require(zel::state.apiError.flag <= 1u, "any call", "apiError.flag is neither 0 nor 1");
  require(zel::state.linkError.flag <= 1u, "any call", "linkError.flag is neither 0 nor 1");
}

// The log only grows during a call, so an equal size means that libusb was not touched.
void Session::checkNoUsb(const Before& before, const char* call) {
  require(usb_.calls().size() == before.usbCalls, call, "libusb was called on a path that needs no instrument");
}

// The flag is a parameter because refusals differ: a null info at startup leaves 1, the other
// refusals leave 0.
void Session::checkRefusal(const Before& before, uint32_t code, uint32_t flag, const char* call) {
  checkNoUsb(before, call);
  require(zel::state.apiError.code == code, call, "a refusal left the wrong code");
  require(zel::state.apiError.flag == flag, call, "a refusal left the wrong flag");
}

// A failure that came from the instrument or libusb: the host is told the
// link's reason, with flag 1.
void Session::checkLinkFailure(bool checksumPossible, const char* call) {
  // The code is tested first so that the message names the nearest cause; the last rule then
  // demands that code and flag both match linkError.
  require(isLinkCode(zel::state.apiError.code, checksumPossible), call, "a failed call left no link code");
  require(zel::state.apiError.flag == 1u, call, "a link failure left a flag other than 1");
  require(sameError(zel::state.apiError, zel::state.linkError), call, "apiError does not carry linkError");
}

// An older error stays readable after a success. callUseCalibration does not use this check, since
// a successful choice clears the flag and keeps the code.
void Session::checkApiErrorKept(const Before& before, const char* call) {
  require(sameError(zel::state.apiError, before.state.apiError), call, "a successful call changed apiError");
}

// Whether a bulk IN transfer of this call delivered scripted bytes instead
// of the model's reply (so the model's records are not what was received).
bool Session::scriptedReplyDelivered(const Before& before) const {
  unsigned number = before.bulkTransfers;
  const std::vector<CallRecord>& calls = usb_.calls();
  for (size_t i = before.usbCalls; i < calls.size(); ++i) {
    if (calls[i].call != Call::Bulk) {
      continue;
    }
    // Raised before the lookup, as the maps are keyed from 1, and for OUT transfers too, as they
    // share the numbering.
    ++number;
    // A failure set for the same number takes precedence, so the scripted bytes then do not count
    // as delivered.
    if ((calls[i].endpoint & LIBUSB_ENDPOINT_IN) != 0 && usb_.faults.bulkResults.count(number) == 0 &&
        usb_.faults.bulkReplies.count(number) != 0) {
      return true;
    }
  }
  return false;
}

// A successful call saw only successful USB steps and replies of exactly
// the asked length with status 0.
void Session::checkOnlyWellFormedAccepted(const Before& before, const char* call) {
  unsigned number = before.bulkTransfers;
  const std::vector<CallRecord>& calls = usb_.calls();
  for (size_t i = before.usbCalls; i < calls.size(); ++i) {
    const CallRecord& record = calls[i];
    switch (record.call) {
      case Call::Init:
      case Call::Claim:
      case Call::Control:
        // Not == 0, because a libusb control transfer returns the number of bytes moved when it
        // succeeds.
        require(record.result >= 0, call, "success reported after a failed libusb step");
        break;
      case Call::Open:
        require(record.result == 1, call, "success reported without an opened device");
        break;
      case Call::Bulk: {
        ++number;
        require(record.result >= 0, call, "success reported after a failed bulk transfer");
        // Failures set for this number need no look here: all of kUsbErrors is negative, so the
        // rule above has already caught one.
        const auto scripted = usb_.faults.bulkReplies.find(number);
        if ((record.endpoint & LIBUSB_ENDPOINT_IN) != 0 && scripted != usb_.faults.bulkReplies.end()) {
          const std::vector<uint8_t>& bytes = scripted->second;
          // Must come before the status check: an empty scripted reply would otherwise be indexed
          // past its end.
          require(bytes.size() == static_cast<size_t>(record.transferLength), call,
                  "a reply of the wrong length was accepted");
          require(bytes[zel::emulator::wire::kStatusAt] == zel::emulator::wire::kStatusAccepted, call,
                  "a reply with an error status was accepted");
        }
        break;
      }
      // Cleaning up carries no verdict on the data, so its results are not held against a success.
      case Call::Exit:
      case Call::Release:
      case Call::Close:
        break;
    }
  }
  const std::vector<TrafficRecord>& traffic = model_.traffic();
  // One scripted reply rules out the whole call's traffic, because the model's records then no
  // longer show what the library received.
  if (scriptedReplyDelivered(before)) {
    return;
  }
  for (size_t i = before.traffic; i < traffic.size(); ++i) {
    const TrafficRecord& entry = traffic[i];
    if (entry.kind != TrafficRecord::Kind::BulkIn) {
      continue;
    }
    require(entry.outcome == zel::emulator::Outcome::Ok, call, "success reported after an unanswered read");
    // As above, the length is settled before the status byte is read.
    require(entry.bytes.size() == entry.requestedLength, call, "a reply of the wrong length was accepted");
    require(entry.bytes[zel::emulator::wire::kStatusAt] == zel::emulator::wire::kStatusAccepted, call,
            "a reply with an error status was accepted");
  }
}

void Session::callStartup(uint8_t flags) {
  const char* call = "ZEL_Startup";
  const bool nullInfo = (flags & 1u) != 0;
  // The cast wraps 65535 to 0, so the wrong ID differs from the right one for every value.
  const uint16_t productId = (flags & 2u) != 0 ? static_cast<uint16_t>(usb_.productId + 1u) : usb_.productId;
  DeviceInfo info;
  // Fills the padding as well, so that memcmp over the whole struct finds any write. The copy
  // below uses memcpy for the same reason.
  std::memset(&info, kSentinelByte, sizeof info);
  DeviceInfo untouched;
  std::memcpy(&untouched, &info, sizeof info);

  const Before before = snapshot();
  const uint8_t result = ZEL_Startup(nullInfo ? nullptr : &info, productId);
  checkAfterEveryCall(before);
  require(result <= 1, call, "result is neither 0 nor 1");
  countOutcome(result == 1);

  // Goes by the state before the call: afterwards, started would be 1 for a fresh success as well.
  if (nullInfo || before.state.started != 0) {
    require(result == 0, call, "succeeded with a null info or while started");
    // The null check wins when both apply: a null info while started is an invalid parameter with
    // flag 1, not "already started" with flag 0.
    if (nullInfo) {
      checkRefusal(before, ZEL_ERR_INVALID_PARAMETER, 1, call);
    } else {
      checkRefusal(before, ZEL_ERR_ALREADY_STARTED, 0, call);
    }
    require(zel::state.productId == before.state.productId, call, "a refused start changed the product ID");
    require(zel::state.started == before.state.started, call, "a refused start changed the started state");
    require(std::memcmp(&info, &untouched, sizeof info) == 0, call, "a refused start wrote *info");
    return;
  }

  // Stored once the start is not refused, even if it then fails on the link; only a refused start
  // keeps the old ID.
  require(zel::state.productId == productId, call, "the product ID was not stored");
  if (result == 0) {
    require(zel::state.started == 0, call, "a failed start left the library started");
    require(zel::state.model == before.state.model, call, "a failed start changed the model byte");
    require(std::memcmp(&info, &untouched, sizeof info) == 0, call, "a failed start wrote *info");
    // Asking must not disturb the record, since checkLinkFailure reads it next. The null flag
    // pointer is allowed.
    require(ZEL_GetDetailedError(nullptr) != 0, call, "a failed start left code 0");
    checkLinkFailure(false, call);
    return;
  }

  require(zel::state.started == 1, call, "a successful start left the library stopped");
  checkApiErrorKept(before, call);
  checkOnlyWellFormedAccepted(before, call);
  require(info.infoVersion == ZEL_INFO_VERSION, call, "infoVersion is wrong");
  require(info.model == zel::state.model, call, "DeviceInfo.model differs from the stored model byte");
  // Scripted bytes may carry another model byte or ID text, so only the model's own replies are
  // compared with its configuration.
  if (!scriptedReplyDelivered(before)) {
    require(info.model == model_.config().model, call, "DeviceInfo.model is not the instrument's model byte");
    require(std::memcmp(info.idText, model_.config().idText.data(), sizeof info.idText) == 0, call,
            "DeviceInfo.idText is not the instrument's");
  }
}

// Also run on a library that is already stopped: the same rules hold, and a second shutdown is no
// error.
void Session::callShutdown() {
  const Before before = snapshot();
  ZEL_Shutdown();
  checkAfterEveryCall(before);
  checkNoUsb(before, "ZEL_Shutdown");
  require(zel::state.started == 0, "ZEL_Shutdown", "the library is still started");
  require(zel::state.model == before.state.model && zel::state.productId == before.state.productId &&
              zel::state.calibrationIndex == before.state.calibrationIndex,
          "ZEL_Shutdown", "changed more than the started state");
  checkApiErrorKept(before, "ZEL_Shutdown");
}

void Session::callUseCalibration(int32_t index) {
  const char* call = "ZEL_UseCalibration";
  const Before before = snapshot();
  const uint8_t result = ZEL_UseCalibration(index);
  checkAfterEveryCall(before);
  require(result <= 1, call, "result is neither 0 nor 1");
  countOutcome(result == 1);
  checkNoUsb(before, call);
  // Holds for success and refusal alike. After a success the old code remains, so an error query
  // returns that code with flag 0.
  require(zel::state.apiError.flag == 0, call, "the flag was not cleared");
  // Stopped is tested before the model, so a stopped library gives ZEL_ERR_NOT_STARTED whatever
  // model it last saw.
  if (before.state.started == 0) {
    require(result == 0, call, "succeeded while stopped");
    checkRefusal(before, ZEL_ERR_NOT_STARTED, 0, call);
  } else if (before.state.model != ZEL_MODEL_WITH_CALIBRATIONS) {
    require(result == 0, call, "succeeded on a model without calibrations");
    checkRefusal(before, ZEL_ERR_CALIBRATION_NOT_SUPPORTED, 0, call);
  } else {
    // No range check on the index: 4 or -1 is stored as well, and it is ZEL_GetXYZ that refuses
    // it.
    require(result == 1, call, "refused on a started model-11 instrument");
    require(zel::state.calibrationIndex == index, call, "the index was not stored");
    require(zel::state.apiError.code == before.state.apiError.code, call, "a successful choice changed the code");
    return;
  }
  // Reached by both refusals; the success branch has returned.
  require(zel::state.calibrationIndex == before.state.calibrationIndex, call, "a refused choice stored the index");
}

void Session::callGetXyz(uint8_t nullMask) {
  const char* call = "ZEL_GetXYZ";
  int32_t x = kSentinel;
  int32_t y = kSentinel;
  int32_t z = kSentinel;
  int32_t* const px = (nullMask & 1u) != 0 ? nullptr : &x;
  int32_t* const py = (nullMask & 2u) != 0 ? nullptr : &y;
  int32_t* const pz = (nullMask & 4u) != 0 ? nullptr : &z;

  const Before before = snapshot();
  const uint8_t result = ZEL_GetXYZ(px, py, pz);
  checkAfterEveryCall(before);
  require(result <= 1, call, "result is neither 0 nor 1");
  countOutcome(result == 1);
  require(zel::state.started == before.state.started, call, "changed the started state");

  // Unsigned, so that one comparison covers both ends: -1 becomes 4294967295, which is not below
  // kCalibrations.
  const uint32_t index = static_cast<uint32_t>(before.state.calibrationIndex);
  if (result == 0) {
    // All or nothing: a failure must not leave some of the three written.
    require(x == kSentinel && y == kSentinel && z == kSentinel, call, "a failed reading wrote an output");
    require(ZEL_GetDetailedError(nullptr) != 0, call, "a failed reading left code 0");
    // The branches follow the library's order of refusals. Only a call that passes all three may
    // have used USB, and its failure must then be the link's.
    if (before.state.started == 0) {
      checkRefusal(before, ZEL_ERR_NOT_STARTED, 0, call);
    } else if (px == nullptr || py == nullptr || pz == nullptr) {
      checkRefusal(before, ZEL_ERR_INVALID_PARAMETER, 0, call);
    } else if (index >= kCalibrations) {
      checkRefusal(before, ZEL_ERR_INVALID_PARAMETER, 0, call);
    } else {
      // True here alone: a reading is the one call whose failure may be a checksum error.
      checkLinkFailure(true, call);
    }
    return;
  }

  require(before.state.started != 0 && px != nullptr && py != nullptr && pz != nullptr && index < kCalibrations, call,
          "succeeded where it must refuse");
  checkApiErrorKept(before, call);
  checkOnlyWellFormedAccepted(before, call);
  if (scriptedReplyDelivered(before)) {
    return;
  }
  const zel::emulator::InstrumentConfig& config = model_.config();
  // Configuration steps run only between calls, so these are the records the call itself met. The
  // index was checked against kCalibrations above.
  const zel::emulator::CalibrationData& cal = config.calibrations[index];
  const auto setup = config.setups.find(cal.setupArgument);
  require(setup != config.setups.end(), call, "succeeded although the instrument has no such setup record");
  const std::array<uint16_t, 4> counts = model_.countsFor(static_cast<uint8_t>(index));
  int32_t corrected[kChannels];
  for (int c = 0; c < kChannels; ++c) {
    // Signed, because a count may lie below its offset: 5 - 10 is -5. The result lies between -255
    // and 65535.
    corrected[c] = static_cast<int32_t>(counts[static_cast<size_t>(c)]) -
                   static_cast<int32_t>(setup->second.countOffsets[static_cast<size_t>(c)]);
  }
  // The matrix is stored by rows, starting at 0, 3 and 6. Corrected counts 2, 4, 8 and a row 0.5,
  // 0.25, 1 sum to 1 + 1 + 8 = 10, an X of 10000.
  require(x == expectedThousandths(rowValue(cal.matrix.data() + 0, corrected)), call, "X differs from the records");
  require(y == expectedThousandths(rowValue(cal.matrix.data() + 3, corrected)), call, "Y differs from the records");
  require(z == expectedThousandths(rowValue(cal.matrix.data() + 6, corrected)), call, "Z differs from the records");
}

void Session::callReadAmbient(uint8_t flags) {
  const char* call = "ZEL_ReadAmbientLightLevel";
  uint16_t level = kSentinel16;
  uint16_t* const target = (flags & 1u) != 0 ? nullptr : &level;

  const Before before = snapshot();
  const uint8_t result = ZEL_ReadAmbientLightLevel(target);
  checkAfterEveryCall(before);
  require(result <= 1, call, "result is neither 0 nor 1");
  countOutcome(result == 1);
  require(zel::state.started == before.state.started, call, "changed the started state");

  if (result == 0) {
    require(level == kSentinel16, call, "a failed reading wrote the output");
    require(ZEL_GetDetailedError(nullptr) != 0, call, "a failed reading left code 0");
    // Not started comes before the null pointer, as in callGetXyz, and neither refusal may touch
    // USB.
    if (before.state.started == 0) {
      checkRefusal(before, ZEL_ERR_NOT_STARTED, 0, call);
    } else if (target == nullptr) {
      checkRefusal(before, ZEL_ERR_INVALID_PARAMETER, 0, call);
    } else {
      // False: a checksum code from an ambient reading would break the rule.
      checkLinkFailure(false, call);
    }
    return;
  }

  require(before.state.started != 0 && target != nullptr, call, "succeeded where it must refuse");
  checkApiErrorKept(before, call);
  checkOnlyWellFormedAccepted(before, call);
  // A scripted reply can carry any level, so only the model's own answer is compared.
  if (!scriptedReplyDelivered(before)) {
    require(level == model_.config().ambient, call, "the level is not the instrument's value");
  }
}

// Has no success or failure to count: a query is right if it hands out what was recorded and
// changes nothing.
void Session::callGetDetailedError(uint8_t flags) {
  const char* call = "ZEL_GetDetailedError";
  uint8_t flag = kFlagSentinel;
  uint8_t* const target = (flags & 1u) != 0 ? nullptr : &flag;
  const Before before = snapshot();
  const uint32_t code = ZEL_GetDetailedError(target);
  checkAfterEveryCall(before);
  checkNoUsb(before, call);
  require(code == before.state.apiError.code, call, "did not return the recorded code");
  // With a null pointer there is no flag to compare, but the code must still be returned.
  if (target != nullptr) {
    require(flag == (before.state.apiError.flag & 0xFFu), call, "did not hand out the recorded flag");
  }
  checkApiErrorKept(before, call);
  // An error query works in any state, stopped included, and must leave that state as it found it.
  require(zel::state.started == before.state.started && zel::state.model == before.state.model &&
              zel::state.calibrationIndex == before.state.calibrationIndex,
          call, "changed the state record");
}

}  // namespace zelfuzz
