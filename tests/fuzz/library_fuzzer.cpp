// The fuzz target: each input is a sequence of library calls and of things
// the instrument and libusb do (fuzz_input.h), run from a freshly loaded
// library against a fresh emulated instrument.
#include <cstddef>
#include <cstdint>

#include "emulator/model/instrument_model.h"
#include "tests/fake/fake_libusb.h"
#include "tests/fuzz/session.h"

namespace {

// Enough calls to reach every state from a fresh library, few enough to
// keep each input fast.
constexpr size_t kMaxCallsPerInput = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelfuzz::resetLibrary();
  zel::emulator::InstrumentModel model;
  fakeusb::FakeUsb usb(model);
  zelfuzz::Session session(model, usb);
  session.run(data, size, kMaxCallsPerInput);
  return 0;
}
