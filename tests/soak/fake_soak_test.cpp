// 100,000 calls against one long-lived emulated instrument on the fake
// libusb, mixing successes with every failure the library can report. The
// fuzz session checks every call as it goes; this test adds that the mix
// really reached every code and that nothing of libusb is held at the end.
// In the sanitizer build LeakSanitizer checks the heap at exit.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "emulator/model/instrument_model.h"
#include "emulator/model/wire.h"
#include "tests/fake/fake_libusb.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/session.h"
#include "zel.h"

namespace {

using zel::emulator::FaultKind;
using zelfuzz::InputWriter;
using zelfuzz::Step;

constexpr size_t kSoakCalls = 100000;
// Fuzz-target selectors: the command targets and libusb's errors.
constexpr uint8_t kFaultTargetSelectors = 9;
constexpr uint8_t kUsbErrorSelectors = 14;

class Mix {
 public:
  explicit Mix(uint32_t seed) : rng_(seed) {}

  // One chunk: now and then a return to normal, at most one misbehaviour,
  // then a few calls.
  InputWriter chunk() {
    InputWriter in;
    if (pick(4) == 0) {
      backToNormal(in);
    }
    if (pick(2) == 0) {
      misbehave(in);
    }
    const unsigned calls = 1 + pick(8);
    for (unsigned i = 0; i < calls; ++i) {
      call(in);
    }
    return in;
  }

 private:
  unsigned pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }
  uint8_t byte() { return static_cast<uint8_t>(rng_()); }

  void backToNormal(InputWriter& in) {
    in.step(Step::ClearModelFaults).step(Step::Replug).step(Step::SetModel).u8(ZEL_MODEL_WITH_CALIBRATIONS);
    in.step(Step::SetInitResult).u8(0).step(Step::SetDeviceMissing).u8(0);
    in.step(Step::SetClaimResult).u8(0).step(Step::SetControlResult).u8(0);
  }

  void misbehave(InputWriter& in) {
    switch (pick(9)) {
      case 0:
      case 1:
      case 2:
        in.step(Step::AddModelFault)
            .u8(static_cast<uint8_t>(1 + pick(static_cast<unsigned>(FaultKind::Busy))))
            .u8(static_cast<uint8_t>(pick(kFaultTargetSelectors)))
            .u8(static_cast<uint8_t>(pick(3)))
            .u8(1);
        break;
      case 3:
        in.step(Step::FailBulk).u8(static_cast<uint8_t>(pick(8))).u8(static_cast<uint8_t>(pick(kUsbErrorSelectors)));
        in.u16(static_cast<uint16_t>(pick(64)));
        break;
      case 4: {
        // Around the lengths the commands really have, status mostly 0.
        const uint16_t length = static_cast<uint16_t>(zel::emulator::wire::kHeaderSize + pick(48));
        in.step(Step::ScriptReply).u8(static_cast<uint8_t>(pick(8))).u16(length);
        for (uint16_t i = 0; i < length; ++i) {
          in.u8(i == zel::emulator::wire::kStatusAt && pick(4) != 0 ? 0 : byte());
        }
        break;
      }
      case 5:
        in.step(pick(2) == 0 ? Step::Unplug : Step::Replug);
        break;
      case 6:
        in.step(Step::SetInitResult).u8(static_cast<uint8_t>(pick(2) * (1 + pick(kUsbErrorSelectors))));
        in.step(Step::SetDeviceMissing).u8(static_cast<uint8_t>(pick(4) == 0));
        break;
      case 7:
        in.step(pick(2) == 0 ? Step::SetClaimResult : Step::SetControlResult)
            .u8(static_cast<uint8_t>(pick(2) * (1 + pick(kUsbErrorSelectors))));
        break;
      case 8:
        in.step(Step::SetModel).u8(pick(2) == 0 ? 12 : ZEL_MODEL_WITH_CALIBRATIONS);
        in.step(Step::SetMatrixSpecial).u8(byte()).u8(byte()).u8(byte());
        break;
    }
  }

  void call(InputWriter& in) {
    const unsigned roll = pick(100);
    if (roll < 12) {
      in.step(Step::Startup).u8(pick(10) == 0 ? 1 : 0);
    } else if (roll < 17) {
      in.step(Step::Shutdown);
    } else if (roll < 27) {
      const uint32_t indexes[] = {0, 1, 2, 3, 0, 1, 2, 3, 4, 0xFFFFFFFFu};
      in.step(Step::UseCalibration).u32(indexes[pick(10)]);
    } else if (roll < 62) {
      in.step(Step::GetXyz).u8(pick(20) == 0 ? static_cast<uint8_t>(1 + pick(7)) : 0);
    } else if (roll < 85) {
      in.step(Step::ReadAmbient).u8(pick(20) == 0 ? 1 : 0);
    } else {
      in.step(Step::GetDetailedError).u8(static_cast<uint8_t>(pick(2)));
    }
  }

  std::mt19937 rng_;
};

TEST(FakeSoak, HundredThousandCallsHoldNothingAndReachEveryOutcome) {
  zelfuzz::resetLibrary();
  zel::emulator::InstrumentModel model;
  fakeusb::FakeUsb usb(model);
  zelfuzz::Session session(model, usb);
  Mix mix(20261222);

  size_t calls = 0;
  while (calls < kSoakCalls) {
    const InputWriter in = mix.chunk();
    calls += session.run(in.bytes().data(), in.bytes().size(), kSoakCalls - calls);
    // The logs would grow without bound; the session only looks at the
    // entries of the call in progress.
    usb.clearCalls();
    model.clearTraffic();
    usb.faults.bulkResults.clear();
    usb.faults.bulkTransferred.clear();
    usb.faults.bulkReplies.clear();
  }

  EXPECT_EQ(calls, kSoakCalls);
  EXPECT_EQ(usb.contextRefs(), 0);
  EXPECT_EQ(usb.openHandles(), 0);
  EXPECT_EQ(usb.misuse(), 0);
  // Shutdown and GetDetailedError have no outcome; the rest must mix.
  EXPECT_GT(session.successes(), kSoakCalls / 4);
  EXPECT_GT(session.failures(), kSoakCalls / 10);

  for (uint32_t code : zelfuzz::kFailureCodes) {
    EXPECT_GT(session.failuresByCode()[zelfuzz::Session::codeSlot(code)], 0u)
        << "no failed call ended with 0x" << std::hex << code;
  }
  std::printf("%zu calls: %zu succeeded, %zu failed\n", calls, session.successes(), session.failures());
}

}  // namespace
