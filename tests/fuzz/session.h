// Drives the library through the fake libusb and the instrument model with
// a stream of steps (see fuzz_input.h), and checks after every call what
// must hold whatever the instrument does: a failed call returns 0, leaves
// its outputs as they were and a nonzero code for ZEL_GetDetailedError; a
// successful reading equals what the instrument's records give; no libusb
// context or device handle stays open. A broken rule prints what broke and
// traps, which is what the fuzzer and the soak test look for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "api/state.h"
#include "emulator/model/instrument_model.h"
#include "tests/fake/fake_libusb.h"
#include "tests/fuzz/fuzz_input.h"
#include "zel.h"

namespace zelfuzz {

// Every code a failed call may leave, in the order of Session::codeSlot().
inline constexpr std::array<uint32_t, 11> kFailureCodes = {
    ZEL_ERR_NOT_STARTED,
    ZEL_ERR_INVALID_PARAMETER,
    ZEL_ERR_WRITE_FAILED,
    ZEL_ERR_READ_FAILED,
    ZEL_ERR_CALIBRATION_NOT_SUPPORTED,
    ZEL_ERR_USB_INIT_FAILED,
    ZEL_ERR_DEVICE_NOT_FOUND,
    ZEL_ERR_CLAIM_FAILED,
    ZEL_ERR_CONTROL_REQUEST_FAILED,
    ZEL_ERR_CHECKSUM,
    ZEL_ERR_ALREADY_STARTED,
};

// The library as just loaded: state record zeroed, the tag generator at
// its default sequence.
void resetLibrary();

class Session {
 public:
  Session(zel::emulator::InstrumentModel& model, fakeusb::FakeUsb& usb) : model_(model), usb_(usb) {}

  // Runs the steps of one input, up to maxCalls library calls; returns the
  // number of library calls made.
  size_t run(const uint8_t* data, size_t size, size_t maxCalls);

  // Counts over the session's life, for the soak test's report.
  size_t successes() const { return successes_; }
  size_t failures() const { return failures_; }
  // How many failed calls ended with each link or API code, indexed by
  // codeSlot().
  static constexpr size_t kCodeSlots = 16;
  const size_t* failuresByCode() const { return failuresByCode_; }
  static size_t codeSlot(uint32_t code);

 private:
  struct Before {
    size_t usbCalls;
    unsigned bulkTransfers;
    size_t traffic;
    zel::LibraryState state;
  };

  Before snapshot() const;
  void configure(uint8_t step, InputReader& in);
  void callStartup(uint8_t flags);
  void callShutdown();
  void callUseCalibration(int32_t index);
  void callGetXyz(uint8_t nullMask);
  void callReadAmbient(uint8_t flags);
  void callGetDetailedError(uint8_t flags);

  void checkAfterEveryCall(const Before& before);
  void checkNoUsb(const Before& before, const char* call);
  void checkRefusal(const Before& before, uint32_t code, uint32_t flag, const char* call);
  void checkLinkFailure(bool checksumPossible, const char* call);
  void checkApiErrorKept(const Before& before, const char* call);
  bool scriptedReplyDelivered(const Before& before) const;
  void checkOnlyWellFormedAccepted(const Before& before, const char* call);
  void countOutcome(bool success);

  zel::emulator::InstrumentModel& model_;
  fakeusb::FakeUsb& usb_;
  size_t faultsAdded_ = 0;
  size_t successes_ = 0;
  size_t failures_ = 0;
  size_t failuresByCode_[kCodeSlots] = {};
};

}  // namespace zelfuzz
