// A failing or vanishing instrument over real libusb: each fault gives the
// host its code with flag 1 and leaves the outputs as they were, nothing of
// libusb stays open afterwards (the process's descriptors are back to what
// they were), and once the instrument behaves again the same call works and
// gives what it gave before the fault.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/e2e/fixture.h"
#include "tests/fault/process_resources.h"
#include "tests/fault_codes.h"

namespace zel::e2e {
namespace {

enum class Operation { Start, Xyz, Ambient };

struct FaultCase {
  const char* name;
  const char* fault;    // for emulator::parseFault; empty: the instrument is unplugged
  Operation operation;  // the code the host is to see is in the one table of fault codes
};

// Only one case waits for libusb's 5000 ms time-out; the others fail at once.
const FaultCase kFaultCases[] = {
    {"OpenRequestStalled", "stall:open", Operation::Xyz},
    {"InterfaceBusy", "busy", Operation::Ambient},
    {"NoInstrument", "", Operation::Start},
    {"ReplyNeverComes", "no-answer:measure", Operation::Xyz},
    {"ShortIdentityReply", "short-reply:identity", Operation::Start},
    {"LongSetupReply", "long-reply:setup", Operation::Xyz},
    {"UnpluggedMidMeasurement", "unplug:measure", Operation::Xyz},
    {"UnpluggedMidAmbientReading", "unplug:ambient", Operation::Ambient},
};

constexpr int32_t kUntouched = 0x5A5A5A5A;
constexpr uint16_t kUntouchedLevel = 0x5A5A;
constexpr uint8_t kUntouchedByte = 0xA5;

// What one operation handed out, as bytes that compare; before the call
// every output holds a pattern that no reading here produces.
struct Outcome {
  explicit Outcome(Operation operation) {
    std::memset(&info, kUntouchedByte, sizeof info);
    if (operation == Operation::Ambient) {
      values[0] = kUntouchedLevel;
    }
  }

  uint8_t result = 0;
  int32_t values[3] = {kUntouched, kUntouched, kUntouched};
  DeviceInfo info;

  bool operator==(const Outcome& other) const {
    return result == other.result && std::memcmp(values, other.values, sizeof values) == 0 &&
           std::memcmp(&info, &other.info, sizeof info) == 0;
  }
};

class FaultTest : public EmulatedTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  Outcome run(Operation operation) {
    Outcome outcome(operation);
    switch (operation) {
      case Operation::Start:
        outcome.result = zel.Startup(&outcome.info, productId);
        break;
      case Operation::Xyz:
        outcome.result = zel.GetXYZ(&outcome.values[0], &outcome.values[1], &outcome.values[2]);
        break;
      case Operation::Ambient: {
        uint16_t level = kUntouchedLevel;
        outcome.result = zel.ReadAmbientLightLevel(&level);
        outcome.values[0] = level;
        break;
      }
    }
    settle();
    return outcome;
  }

  void arrange(const char* fault) {
    if (*fault == '\0') {
      device.unplug();
      return;
    }
    const auto parsed = emulator::parseFault(fault);
    ASSERT_TRUE(parsed) << fault;
    device.addFault(*parsed);
  }
};

TEST_P(FaultTest, GivesItsCodeHoldsNothingAndTheNextCallWorksOnceTheInstrumentIsBack) {
  const FaultCase& c = GetParam();
  // What the call gives on a well-behaved instrument, and what the process
  // holds between calls.
  Outcome good(c.operation);
  if (c.operation == Operation::Start) {
    good = run(Operation::Start);
    ASSERT_EQ(good.result, 1) << std::hex << zel.GetDetailedError(nullptr);
    zel.Shutdown();
  } else {
    start();
    good = run(c.operation);
    ASSERT_EQ(good.result, 1) << std::hex << zel.GetDetailedError(nullptr);
  }
  const size_t descriptors = fault::openFileDescriptors();

  arrange(c.fault);
  const Outcome failed = run(c.operation);
  EXPECT_EQ(failed.result, 0);
  EXPECT_TRUE(failed == Outcome(c.operation)) << "a failed call wrote an output";
  const Error error = lastError();
  EXPECT_EQ(error.code, zeltest::hostCodeFor(c.fault)) << std::hex << error.code;
  EXPECT_EQ(error.flag, 1);
  EXPECT_EQ(fault::openFileDescriptors(), descriptors) << "a descriptor stayed open after the failure";
  EXPECT_EQ(trafficOf(TrafficRecord::Kind::Connect).size(), trafficOf(TrafficRecord::Kind::Disconnect).size());

  device.clearFaults();
  device.replug();
  const Outcome again = run(c.operation);
  EXPECT_TRUE(again == good) << "the call after the fault did not give what it gave before";
  EXPECT_EQ(fault::openFileDescriptors(), descriptors);
}

INSTANTIATE_TEST_SUITE_P(Instrument, FaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zel::e2e
