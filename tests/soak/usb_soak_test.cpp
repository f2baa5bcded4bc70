// 2,000 calls through real libusb to the emulated instrument, successes
// mixed with quick failures: the process's open descriptors are the same at
// the end as at the start and its resident memory stays within a generous
// bound (the figures are printed; the bound is not asserted under
// AddressSanitizer). Every call's outcome is checked as well.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/e2e/fixture.h"
#include "tests/fault/process_resources.h"
#include "tests/fault_codes.h"

namespace zel::e2e {
namespace {

constexpr int kSoakCalls = 2000;
// Calls before the figures are first taken: libusb and umockdev set up
// lazily what they then keep.
constexpr int kWarmUpCalls = 50;
// Every so many calls the instrument misbehaves once.
constexpr int kFaultEvery = 20;
constexpr size_t kResidentGrowthLimitKb = 8 * 1024;

struct SoakFault {
  const char* fault;  // its code is in the one table of fault codes
};

// Faults that fail at once (no time-out); each stays armed for the one call
// it is meant for.
const SoakFault kSoakFaults[] = {
    {"bad-status:any"},           {"busy:claim"},         {"stall:open"}, {"short-reply:any"},
    {"bad-checksum:calibration"}, {"reject-request:any"},
};
constexpr size_t kSoakFaultCount = sizeof kSoakFaults / sizeof kSoakFaults[0];

class UsbSoakTest : public EmulatedTest {
 protected:
  // One call through the instrument: a reading, alternately XYZ and
  // ambient, checked against the first good one; with a fault armed it must
  // fail with that fault's code.
  void call(int number, const SoakFault* fault) {
    SCOPED_TRACE("call " + std::to_string(number));
    if (fault != nullptr) {
      device.addFault(*emulator::parseFault(fault->fault));
    }
    // The checksum is only tested on the records of an XYZ reading.
    const bool xyz = number % 2 == 0 || (fault != nullptr && zeltest::hostCodeFor(fault->fault) == ZEL_ERR_CHECKSUM);
    uint8_t result = 0;
    if (xyz) {
      int32_t values[3] = {0, 0, 0};
      result = zel.GetXYZ(&values[0], &values[1], &values[2]);
      if (result == 1) {
        EXPECT_EQ(values[0], xyz_[0]);
        EXPECT_EQ(values[1], xyz_[1]);
        EXPECT_EQ(values[2], xyz_[2]);
      }
    } else {
      uint16_t level = 0;
      result = zel.ReadAmbientLightLevel(&level);
      if (result == 1) {
        EXPECT_EQ(level, level_);
      }
    }
    if (fault == nullptr) {
      EXPECT_EQ(result, 1) << std::hex << zel.GetDetailedError(nullptr);
    } else {
      EXPECT_EQ(result, 0) << fault->fault;
      EXPECT_EQ(lastError().code, zeltest::hostCodeFor(fault->fault)) << fault->fault;
      ++failures_;
    }
    settle();
    device.clearFaults();
  }

  void takeReference() {
    ASSERT_EQ(zel.GetXYZ(&xyz_[0], &xyz_[1], &xyz_[2]), 1);
    ASSERT_EQ(zel.ReadAmbientLightLevel(&level_), 1);
    settle();
  }

  int32_t xyz_[3] = {};
  uint16_t level_ = 0;
  int failures_ = 0;
};

TEST_F(UsbSoakTest, TwoThousandCallsKeepDescriptorsAndMemoryFlat) {
  start();
  takeReference();
  for (int i = 0; i < kWarmUpCalls; ++i) {
    call(i, nullptr);
  }
  device.clearTraffic();
  const size_t descriptorsAtStart = fault::openFileDescriptors();
  const size_t residentAtStart = fault::residentKilobytes();

  for (int i = 0; i < kSoakCalls; ++i) {
    const SoakFault* fault =
        i % kFaultEvery == kFaultEvery - 1 ? &kSoakFaults[(i / kFaultEvery) % kSoakFaultCount] : nullptr;
    call(i, fault);
    // The model's traffic log is the test's own memory, not the library's.
    device.clearTraffic();
    if (::testing::Test::HasFailure()) {
      break;
    }
  }

  const size_t descriptorsAtEnd = fault::openFileDescriptors();
  const size_t residentAtEnd = fault::residentKilobytes();
  std::printf("%d calls (%d failures): descriptors %zu -> %zu, resident %zu kB -> %zu kB\n", kSoakCalls, failures_,
              descriptorsAtStart, descriptorsAtEnd, residentAtStart, residentAtEnd);
  EXPECT_EQ(failures_, kSoakCalls / kFaultEvery);
  EXPECT_EQ(descriptorsAtEnd, descriptorsAtStart);
#ifndef __SANITIZE_ADDRESS__
  // Under AddressSanitizer freed memory sits in its quarantine, and leaks are
  // LeakSanitizer's to find at exit.
  EXPECT_LT(residentAtEnd, residentAtStart + kResidentGrowthLimitKb);
#endif
}

}  // namespace
}  // namespace zel::e2e
