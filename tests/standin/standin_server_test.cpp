// The stand-in's wire and the instrument behind it, without a host: the
// frames' bytes as the layout in standin_wire.h puts them, frames that must
// be refused, an unplug that ends a transfer still waiting for its reply,
// and the device described for a device list.
#include "emulator/standin/standin_server.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "emulator/model/fault_grammar.h"
#include "emulator/model/wire.h"
#include "emulator/standin/standin_wire.h"

namespace {

using zel::emulator::StandinCall;
using zel::emulator::StandinRequest;
using zel::emulator::StandinResponse;
using zel::emulator::StandinServer;

TEST(StandinWire, PutsEachFieldWhereTheLayoutSays) {
  StandinRequest request;
  request.call = StandinCall::Bulk;
  request.endpoint = 0x81;
  request.request = 0x02;
  request.value = 0x1234;
  request.index = 0xabcd;
  request.length = 64;
  request.timeoutMs = 5000;
  request.data = {0xde, 0xad};
  const std::vector<uint8_t> expected = {7, 0x81, 0x02, 0, 0x34, 0x12, 0xcd, 0xab, 64, 0,    0,
                                         0, 0x88, 0x13, 0, 0,    2,    0,    0,    0,  0xde, 0xad};
  EXPECT_EQ(zel::emulator::encodeRequest(request), expected);
  const auto decoded = zel::emulator::decodeRequest(expected);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(zel::emulator::encodeRequest(*decoded), expected);

  StandinResponse response;
  response.result = LIBUSB_ERROR_OVERFLOW;  // -8
  response.transferred = 3;
  response.data = {1, 2, 3};
  const std::vector<uint8_t> answer = {0xf8, 0xff, 0xff, 0xff, 3, 0, 0, 0, 3, 0, 0, 0, 1, 2, 3};
  EXPECT_EQ(zel::emulator::encodeResponse(response), answer);
  const auto back = zel::emulator::decodeResponse(answer);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->result, LIBUSB_ERROR_OVERFLOW);
  EXPECT_EQ(back->data, response.data);
}

TEST(StandinWire, RefusesFramesThatAreNotOnes) {
  const std::vector<uint8_t> good = zel::emulator::encodeRequest(StandinRequest{});
  struct Broken {
    const char* what;
    std::vector<uint8_t> frame;
  };
  std::vector<Broken> broken = {{"short header", {good.begin(), good.end() - 1}},
                                {"unknown call 0", good},
                                {"unknown call 9", good},
                                {"reserved byte set", good},
                                {"more data than the header says", good},
                                {"data over the limit", good}};
  broken[1].frame[0] = 0;
  broken[2].frame[0] = 9;
  broken[3].frame[3] = 1;
  broken[4].frame.push_back(0);
  broken[5].frame[18] = 1;  // 65,536 + 0 bytes claimed: one more than the limit
  broken[5].frame[16] = 1;
  for (const Broken& b : broken) {
    EXPECT_FALSE(zel::emulator::decodeRequest(b.frame).has_value()) << b.what;
  }
  EXPECT_TRUE(zel::emulator::decodeRequest(good).has_value());
}

// A control transfer that the instrument leaves unanswered waits out the
// host's time-out, unless the instrument is unplugged: then it ends at
// once as a vanished device's transfer does.
TEST(StandinServer, AnUnplugEndsATransferWaitingForItsReply) {
  zel::emulator::EmulateOptions options;
  options.faults.push_back(*zel::emulator::parseFault("no-answer:open"));
  StandinServer server(options);
  StandinServer::Session session = server.newSession();
  StandinRequest open;
  open.call = StandinCall::Open;
  open.value = options.ids.vendorId;
  open.index = options.ids.productId;
  ASSERT_EQ(server.serve(session, open).result, LIBUSB_SUCCESS);

  namespace wire = zel::emulator::wire;
  StandinRequest request;
  request.call = StandinCall::Control;
  request.endpoint = wire::kOpenRequestType;
  request.request = wire::kOpenRequest;
  request.value = wire::kOpenRequestValue;
  request.index = wire::kOpenRequestIndex;
  request.length = wire::kOpenRequestLength;
  // Far longer than any test runs: only the unplug can end it in time.
  request.timeoutMs = 600000;
  const auto recorded = [&] {
    return server.withModel(
        [](zel::emulator::InstrumentModel& model) { return std::to_string(model.traffic().size()); });
  };
  const std::string before = recorded();
  std::future<StandinResponse> pending = std::async(std::launch::async, [&] { return server.serve(session, request); });
  // The model records the request under the lock that the transfer gives up
  // only to wait: once it is seen, the transfer is waiting.
  while (recorded() == before) {
    std::this_thread::yield();
  }
  server.unplug();
  EXPECT_EQ(pending.get().result, LIBUSB_ERROR_NO_DEVICE);
  server.endSession(session);
}

// What a device list shows of the instrument: where it sits and its
// device descriptor with the IDs it was given; nothing once unplugged, and
// again after a plug.
TEST(StandinServer, DescribesTheDevicePresentForADeviceList) {
  zel::emulator::EmulateOptions options;
  options.ids.productId = 0x0042;
  StandinServer server(options);
  StandinServer::Session session = server.newSession();
  StandinRequest describe;
  describe.call = StandinCall::Describe;
  const StandinResponse present = server.serve(session, describe);
  ASSERT_EQ(present.result, LIBUSB_SUCCESS);
  ASSERT_EQ(present.data.size(), zel::emulator::kStandinDescribedBytes);
  EXPECT_EQ(present.data[zel::emulator::kStandinDescribedBusAt], 1);
  EXPECT_EQ(present.data[zel::emulator::kStandinDescribedAddressAt], 2);
  const uint8_t* descriptor = present.data.data() + zel::emulator::kStandinDescribedDescriptorAt;
  EXPECT_EQ(descriptor[0], 18);                // bLength
  EXPECT_EQ(descriptor[1], LIBUSB_DT_DEVICE);  // bDescriptorType
  EXPECT_EQ(descriptor[8] | (descriptor[9] << 8), options.ids.vendorId);
  EXPECT_EQ(descriptor[10] | (descriptor[11] << 8), 0x0042);

  server.unplug();
  const StandinResponse gone = server.serve(session, describe);
  EXPECT_EQ(gone.result, LIBUSB_ERROR_NO_DEVICE);
  EXPECT_TRUE(gone.data.empty());
  server.replug();
  EXPECT_EQ(server.serve(session, describe).data, present.data);
  server.endSession(session);
}

}  // namespace
