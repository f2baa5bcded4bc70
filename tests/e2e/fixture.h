// Every end-to-end test starts from a freshly loaded libzel.so.1 (its state
// record zeroed, as a host sees it) and a freshly plugged emulated
// instrument, in this process, over real libusb.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "emulator/model/instrument_model.h"
#include "emulator/umockdev/umockdev_transport.h"
#include "tests/e2e/host_library.h"

namespace zel::e2e {

using emulator::TrafficRecord;
using Bytes = std::vector<uint8_t>;

class EmulatedTest : public ::testing::Test {
 protected:
  explicit EmulatedTest(emulator::InstrumentConfig config = emulator::defaultConfig()) : device(std::move(config)) {}

  // Starts the library and forgets the start's traffic.
  void start() {
    DeviceInfo info{};
    ASSERT_EQ(zel.Startup(&info, productId), 1) << "start failed with 0x" << std::hex << zel.GetDetailedError(nullptr);
    settle();
    device.clearTraffic();
  }

  // Waits until the host's connections have all been seen to close, so
  // that the traffic is complete.
  void settle() { ASSERT_TRUE(device.waitUntilDisconnected()) << "a connection stayed open"; }

  // The error the host reads after a failed call: code and flag byte.
  struct Error {
    uint32_t code;
    uint8_t flag;
  };
  Error lastError() {
    uint8_t flag = 0xEE;
    const uint32_t code = zel.GetDetailedError(&flag);
    return Error{code, flag};
  }

  // The complete traffic of one kind.
  std::vector<TrafficRecord> trafficOf(TrafficRecord::Kind kind) {
    settle();
    std::vector<TrafficRecord> selected;
    for (const TrafficRecord& record : device.traffic()) {
      if (record.kind == kind) {
        selected.push_back(record);
      }
    }
    return selected;
  }

  const uint16_t productId = emulator::defaultUsbIds().productId;
  emulator::UmockdevTransport device;
  HostLibrary zel;
};

}  // namespace zel::e2e
