// What libusb itself reports for each outcome of the model: the transport's
// side of the bargain, below the library.
#include <gtest/gtest.h>
#include <libusb.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "emulator/model/wire.h"
#include "emulator/umockdev/umockdev_transport.h"

namespace zel::e2e {
namespace {

namespace wire = emulator::wire;

constexpr unsigned kTimeoutMs = 5000;  // as the library waits
// The ambient request and its reply, whole.
constexpr unsigned char kAmbientRequest[] = {0xD4, 0x34, 0x12, 0x00, 0x02, 0x65, 0x10};
constexpr int kAmbientReplySize = 5 + 6;

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(libusb_init(&context), 0); }
  void TearDown() override {
    if (handle != nullptr) {
      libusb_close(handle);
    }
    libusb_exit(context);
  }

  libusb_device_handle* openDevice() {
    const emulator::UsbIds ids = emulator::defaultUsbIds();
    return libusb_open_device_with_vid_pid(context, ids.vendorId, ids.productId);
  }

  // A fresh look at the bus, in a context of its own, as the library takes
  // one for every connection.
  static bool instrumentFound() {
    libusb_context* fresh = nullptr;
    EXPECT_EQ(libusb_init(&fresh), 0);
    const emulator::UsbIds ids = emulator::defaultUsbIds();
    libusb_device_handle* opened = libusb_open_device_with_vid_pid(fresh, ids.vendorId, ids.productId);
    const bool found = opened != nullptr;
    if (found) {
      libusb_close(opened);
    }
    libusb_exit(fresh);
    return found;
  }

  int sendOpenRequest() {
    return libusb_control_transfer(handle, wire::kOpenRequestType, wire::kOpenRequest, wire::kOpenRequestValue,
                                   wire::kOpenRequestIndex, nullptr, 0, kTimeoutMs);
  }

  int sendAmbientRequest(int* sent) {
    unsigned char frame[sizeof kAmbientRequest];
    std::memcpy(frame, kAmbientRequest, sizeof frame);
    return libusb_bulk_transfer(handle, wire::kEndpointRequest, frame, sizeof frame, sent, kTimeoutMs);
  }

  emulator::UmockdevTransport device;
  libusb_context* context = nullptr;
  libusb_device_handle* handle = nullptr;
};

TEST_F(TransportTest, WholeExchangeSucceedsWithTheReplyInTheBuffer) {
  handle = openDevice();
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(libusb_claim_interface(handle, wire::kInterface), 0);
  EXPECT_EQ(sendOpenRequest(), 0);
  int sent = 0;
  EXPECT_EQ(sendAmbientRequest(&sent), 0);
  EXPECT_EQ(sent, static_cast<int>(sizeof kAmbientRequest));
  unsigned char reply[64] = {};
  int received = 0;
  EXPECT_EQ(libusb_bulk_transfer(handle, wire::kEndpointReply, reply, sizeof reply, &received, kTimeoutMs), 0);
  ASSERT_EQ(received, kAmbientReplySize);
  const std::vector<emulator::TrafficRecord> traffic = device.traffic();
  ASSERT_FALSE(traffic.empty());
  EXPECT_EQ(std::vector<uint8_t>(reply, reply + received), traffic.back().bytes);
  EXPECT_EQ(libusb_release_interface(handle, wire::kInterface), 0);
}

struct OutcomeCase {
  const char* name;
  const char* fault;
  // The step that shows the outcome, and what libusb returns from it.
  enum class Step { Claim, OpenRequest, Request, Reply } step;
  int result;
  int received;  // bytes in the reply buffer, for Step::Reply; -1: the
                 // transfer was refused before it began, nothing written
};

std::ostream& operator<<(std::ostream& out, const OutcomeCase& param) { return out << param.name; }

using Step = OutcomeCase::Step;
// The reply buffer is exactly the ambient reply's size, so that one byte
// more overflows it.
const OutcomeCase kOutcomes[] = {
    {"BusyClaim", "busy", Step::Claim, LIBUSB_ERROR_BUSY, 0},
    {"StalledOpenRequest", "stall:open", Step::OpenRequest, LIBUSB_ERROR_PIPE, 0},
    {"GoneAtOpenRequest", "unplug:open", Step::OpenRequest, LIBUSB_ERROR_NO_DEVICE, 0},
    {"StalledRequest", "reject-request:ambient", Step::Request, LIBUSB_ERROR_PIPE, 0},
    {"StalledReply", "stall:ambient", Step::Reply, LIBUSB_ERROR_PIPE, 0},
    {"ShortReply", "short-reply:ambient", Step::Reply, 0, kAmbientReplySize - 1},
    {"LongReplyOverflows", "long-reply:ambient", Step::Reply, LIBUSB_ERROR_OVERFLOW, kAmbientReplySize},
    {"GoneAfterRequest", "unplug:ambient", Step::Reply, LIBUSB_ERROR_NO_DEVICE, -1},
};

class TransportOutcomeTest : public TransportTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(TransportOutcomeTest, ReachesLibusbAsTheKernelWouldReportIt) {
  const OutcomeCase& outcome = GetParam();
  device.addFault(*emulator::parseFault(outcome.fault));
  handle = openDevice();
  ASSERT_NE(handle, nullptr);
  int result = libusb_claim_interface(handle, wire::kInterface);
  if (outcome.step != Step::Claim) {
    ASSERT_EQ(result, 0);
    result = sendOpenRequest();
  }
  if (outcome.step == Step::Request || outcome.step == Step::Reply) {
    ASSERT_EQ(result, 0);
    int sent = 0;
    result = sendAmbientRequest(&sent);
  }
  unsigned char reply[kAmbientReplySize];
  std::memset(reply, 0, sizeof reply);
  int received = -1;
  if (outcome.step == Step::Reply) {
    ASSERT_EQ(result, 0);
    result = libusb_bulk_transfer(handle, wire::kEndpointReply, reply, sizeof reply, &received, kTimeoutMs);
  }
  EXPECT_EQ(result, outcome.result) << libusb_error_name(result);

  if (outcome.step == Step::Reply) {
    EXPECT_EQ(received, outcome.received);
    // What arrived is the start of what the instrument sent.
    const std::vector<emulator::TrafficRecord> traffic = device.traffic();
    ASSERT_FALSE(traffic.empty());
    const std::vector<uint8_t>& sentByDevice = traffic.back().bytes;
    ASSERT_GE(sentByDevice.size(), static_cast<size_t>(std::max(received, 0)));
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + std::max(received, 0)),
              std::vector<uint8_t>(sentByDevice.begin(), sentByDevice.begin() + std::max(received, 0)));
  }
  if (outcome.result == LIBUSB_ERROR_NO_DEVICE) {
    // Gone for good: the device left the bus.
    EXPECT_FALSE(device.plugged());
    EXPECT_FALSE(instrumentFound());
  }
}

INSTANTIATE_TEST_SUITE_P(Transport, TransportOutcomeTest, ::testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransportTest, UnpluggedDeviceIsNotFoundAndReplugFindsItAgain) {
  EXPECT_TRUE(instrumentFound());
  device.unplug();
  EXPECT_FALSE(instrumentFound());
  device.replug();
  EXPECT_TRUE(instrumentFound());
}

}  // namespace
}  // namespace zel::e2e
