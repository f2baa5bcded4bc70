// What every unit test starts from: a zeroed state record (as after load),
// the default emulated instrument behind the fake libusb, and a known rand
// sequence. Teardown fails on a leaked handle or context, or on a call made
// on a handle that was not open.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "api/state.h"
#include "emulator/model/instrument_model.h"
#include "emulator/model/wire.h"
#include "tests/fake/fake_libusb.h"
#include "tests/fault_codes.h"
#include "zel.h"

using Bytes = std::vector<uint8_t>;
// The instrument's own view of the wire: expected bytes come from here or
// are written out, never from the library's headers.
namespace wire = zel::emulator::wire;

class LibraryTest : public ::testing::Test {
 protected:
  LibraryTest() : usb(model) {
    zel::state = zel::LibraryState{};
    zel::state.productId = usb.productId;
    std::srand(1);
  }

  void TearDown() override {
    EXPECT_EQ(usb.contextRefs(), 0) << "libusb context left open; calls: " << usb.sequenceText();
    EXPECT_EQ(usb.openHandles(), 0) << "device handle left open; calls: " << usb.sequenceText();
    EXPECT_EQ(usb.misuse(), 0) << "call on a handle that was not open; calls: " << usb.sequenceText();
  }

  // Starts the library on the emulated instrument and forgets the traffic.
  void start() {
    DeviceInfo info{};
    ASSERT_EQ(ZEL_Startup(&info, usb.productId), 1)
        << "start failed with 0x" << std::hex << ZEL_GetDetailedError(nullptr);
    usb.clearCalls();
    model.clearTraffic();
  }

  // Sets up a failure, either of the fake libusb (arrange, expected to give
  // code) or of the instrument (fault in the fault grammar, "" for no
  // instrument at all), and gives the code the host is to see: for the
  // instrument's faults, the one from the table of fault codes.
  uint32_t arrangeFailure(const char* fault, void (*arrange)(fakeusb::FakeUsb&), uint32_t code) {
    if (fault == nullptr) {
      arrange(usb);
      return code;
    }
    if (*fault == '\0') {
      model.unplug();
    } else {
      const auto parsed = zel::emulator::parseFault(fault);
      EXPECT_TRUE(parsed) << "cannot read fault " << fault;
      if (parsed) {
        model.addFault(*parsed);
      }
    }
    const uint32_t expected = zeltest::hostCodeFor(fault);
    EXPECT_NE(expected, 0u) << "tests/fault_codes.def has no code for '" << fault << "'";
    return expected;
  }

  // The request frames the instrument received, whole.
  std::vector<Bytes> requestFrames() const {
    std::vector<Bytes> frames;
    for (const auto& entry : model.traffic()) {
      if (entry.kind == zel::emulator::TrafficRecord::Kind::BulkOut) {
        frames.push_back(entry.bytes);
      }
    }
    return frames;
  }

  static uint32_t apiFlag() { return zel::state.apiError.flag; }

  zel::emulator::InstrumentModel model;
  fakeusb::FakeUsb usb;
};

// Puts a float in the model's calibration 0 as it would travel: convenience
// for tables that give the matrix as raw bytes.
inline float floatFromLeBytes(std::array<uint8_t, 4> bytes) {
  uint32_t bits = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Names parameterised cases after their `name` field, as gtest wants them.
struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    std::string name = info.param.name;
    for (char& ch : name) {
      if (!std::isalnum(static_cast<unsigned char>(ch))) {
        ch = '_';
      }
    }
    return name;
  }
};
