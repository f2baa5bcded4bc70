// The wire, byte for byte: each command's request and reply as the
// instrument's documentation writes them out, checked against the library
// (through the fake libusb, with the instrument's reply scripted) and
// against the emulated instrument. Every byte here is written out: neither
// side's constants are used, so a wrong constant on either side shows.
#include <cstring>

#include "instrument/ambient.h"
#include "instrument/identity.h"
#include "instrument/measurement.h"
#include "tests/unit/fixture.h"

using fakeusb::Call;

namespace {

// The two tag bytes of a request are the library's random draw: the golden
// requests hold 0x00 there and the comparison masks them.
Bytes withoutTag(Bytes frame) {
  if (frame.size() >= 3) {
    frame[1] = 0;
    frame[2] = 0;
  }
  return frame;
}

// A reply header whose every byte but the status (offset 2) is nonzero:
// the host must read the status there and nowhere else.
const Bytes kReplyHeader = {0xFF, 0xEE, 0x00, 0xDD, 0xCC};

Bytes replyFrame(const Bytes& data) {
  Bytes frame = kReplyHeader;
  frame.insert(frame.end(), data.begin(), data.end());
  return frame;
}

struct GoldenExchange {
  const char* name;
  Bytes request;  // the whole request frame, tag bytes 0
  Bytes reply;    // the reply data, header not included
};

const GoldenExchange kIdText = {
    "id-text",
    {0xD9, 0x00, 0x00, 0x00, 0x00},
    {0x5A, 0x45, 0x4C, 0x20, 0x45, 0x4D, 0x55, 0x4C, 0x41, 0x54, 0x45, 0x44,
     0x20, 0x49, 0x4E, 0x53, 0x54, 0x52, 0x55, 0x4D, 0x45, 0x4E, 0x54},
};

// Identification text "EMULATED" at offsets 4 to 11, model 11 at 12, the
// rest filler.
const GoldenExchange kIdentity = {
    "identity",
    {0xC2, 0x00, 0x00, 0x00, 0x00},
    {0xA5, 0xA5, 0xA5, 0xA5, 0x45, 0x4D, 0x55, 0x4C, 0x41, 0x54, 0x45, 0x44, 0x0B, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5,
     0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5},
};

// The worked example: calibration 0 gives setup argument 2, measure
// parameter 300 and the rows (0.5, 0.25, 2), (1, 0, -1), (0, 0.125, 4);
// lead byte 0x5A, trail byte 0xC3, checksum 0x85.
const GoldenExchange kCalibration = {
    "calibration",
    {0xCB, 0x00, 0x00, 0x00, 0x01, 0x00},
    {0x5A, 0x02, 0x01, 0x2C, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x3E, 0x00, 0x00,
     0x00, 0x40, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xBF,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3E, 0x00, 0x00, 0x80, 0x40, 0xC3, 0x85},
};

// Setup 2: settings 11 22 33 44, offsets 10, 20, 30; lead 0x3C, trail 0x96.
const GoldenExchange kSetup = {
    "setup",
    {0xC3, 0x00, 0x00, 0x00, 0x01, 0x02},
    {0x3C, 0x11, 0x22, 0x33, 0x44, 0x0A, 0x14, 0x1E, 0x96, 0xB8},
};

// Counts 1010, 520, 25, 999.
const GoldenExchange kMeasure = {
    "measure",
    {0xD2, 0x00, 0x00, 0x00, 0x07, 0x01, 0x2C, 0x02, 0x11, 0x22, 0x33, 0x44},
    {0x03, 0xF2, 0x02, 0x08, 0x00, 0x19, 0x03, 0xE7},
};

// Ambient value 256; offsets 2 to 5 are not read.
const GoldenExchange kAmbient = {
    "ambient",
    {0xD4, 0x00, 0x00, 0x00, 0x02, 0x65, 0x10},
    {0x01, 0x00, 0x7E, 0x7E, 0x7E, 0x7E},
};

// The open request's setup packet as it goes on the wire: request type,
// request, value (low byte first), index, length.
const Bytes kOpenRequestSetup = {0x41, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr unsigned kTimeoutMs = 5000;

// What the library sent for one exchange and asked to receive.
void expectExchange(const GoldenExchange& golden, const Bytes& sent, const fakeusb::CallRecord& out,
                    const fakeusb::CallRecord& in) {
  SCOPED_TRACE(golden.name);
  EXPECT_EQ(withoutTag(sent), golden.request);
  EXPECT_EQ(out.endpoint, 0x01);
  EXPECT_EQ(out.transferLength, static_cast<int>(golden.request.size()));
  EXPECT_EQ(out.timeout, kTimeoutMs);
  EXPECT_EQ(in.endpoint, 0x81);
  EXPECT_EQ(in.transferLength, static_cast<int>(5 + golden.reply.size()));
  EXPECT_EQ(in.timeout, kTimeoutMs);
}

class GoldenLibraryTest : public LibraryTest {
 protected:
  // Replies to the connection's IN transfers 2, 4, 6, ... in turn.
  void scriptReplies(std::initializer_list<const GoldenExchange*> exchanges) {
    unsigned transfer = 2;
    for (const GoldenExchange* exchange : exchanges) {
      usb.faults.bulkReplies[transfer] = replyFrame(exchange->reply);
      transfer += 2;
    }
  }
  void expectExchanges(std::initializer_list<const GoldenExchange*> exchanges) {
    const auto frames = requestFrames();
    const auto bulk = usb.bulkCalls();
    ASSERT_EQ(frames.size(), exchanges.size());
    ASSERT_EQ(bulk.size(), 2 * exchanges.size());
    size_t i = 0;
    for (const GoldenExchange* exchange : exchanges) {
      expectExchange(*exchange, frames[i], bulk[2 * i], bulk[2 * i + 1]);
      ++i;
    }
  }
};

TEST_F(GoldenLibraryTest, OpenRequest) {
  zel::DeviceConnection connection = nullptr;
  ASSERT_EQ(zel::openConnection(&connection), 0);
  zel::closeConnection(connection);
  ASSERT_EQ(usb.count(Call::Control), 1u);
  for (const fakeusb::CallRecord& call : usb.calls()) {
    if (call.call == Call::Control) {
      const Bytes setup = {call.requestType,
                           call.request,
                           static_cast<uint8_t>(call.value & 0xFF),
                           static_cast<uint8_t>(call.value >> 8),
                           static_cast<uint8_t>(call.index & 0xFF),
                           static_cast<uint8_t>(call.index >> 8),
                           static_cast<uint8_t>(call.length & 0xFF),
                           static_cast<uint8_t>(call.length >> 8)};
      EXPECT_EQ(setup, kOpenRequestSetup);
      EXPECT_TRUE(call.nullData);
      EXPECT_EQ(call.timeout, kTimeoutMs);
    }
    if (call.call == Call::Claim || call.call == Call::Release) {
      EXPECT_EQ(call.interfaceNumber, 0);
    }
  }
}

TEST_F(GoldenLibraryTest, IdTextThenIdentity) {
  scriptReplies({&kIdText, &kIdentity});
  uint8_t idText[8] = {};
  uint8_t modelByte = 0;
  ASSERT_EQ(zel::readIdentity(idText, modelByte), 0);
  expectExchanges({&kIdText, &kIdentity});
  EXPECT_EQ(Bytes(idText, idText + 8), (Bytes{0x45, 0x4D, 0x55, 0x4C, 0x41, 0x54, 0x45, 0x44}));
  EXPECT_EQ(modelByte, 0x0B);
}

TEST_F(GoldenLibraryTest, CalibrationSetupAndMeasure) {
  scriptReplies({&kCalibration, &kSetup, &kMeasure});
  zel::XyzTriple xyz{};
  ASSERT_EQ(zel::measureXyz(xyz, 0), 0);
  expectExchanges({&kCalibration, &kSetup, &kMeasure});
  EXPECT_EQ(xyz.x, 615.0);
  EXPECT_EQ(xyz.y, 1005.0);
  EXPECT_EQ(xyz.z, 42.5);
}

TEST_F(GoldenLibraryTest, Ambient) {
  scriptReplies({&kAmbient});
  double reading = -1;
  ASSERT_EQ(zel::readAmbient(reading), 1);
  expectExchanges({&kAmbient});
  EXPECT_EQ(reading, 256.0);
}

// The emulated instrument configured as in the golden exchanges.
zel::emulator::InstrumentModel goldenInstrument() {
  zel::emulator::InstrumentConfig config = zel::emulator::defaultConfig();
  std::memcpy(config.idText.data(), "EMULATED", 8);
  config.model = 11;
  zel::emulator::CalibrationData& cal = config.calibrations[0];
  cal.leadByte = 0x5A;
  cal.setupArgument = 2;
  cal.measureParameter = 300;
  cal.matrix = {0.5f, 0.25f, 2.0f, 1.0f, 0.0f, -1.0f, 0.0f, 0.125f, 4.0f};
  cal.trailByte = 0xC3;
  zel::emulator::SetupData setup;
  setup.leadByte = 0x3C;
  setup.measureSettings = {0x11, 0x22, 0x33, 0x44};
  setup.countOffsets = {10, 20, 30};
  setup.trailByte = 0x96;
  config.setups[2] = setup;
  config.counts = {1010, 520, 25, 999};
  config.targetXyz.reset();
  config.ambient = 256;
  return zel::emulator::InstrumentModel(config);
}

TEST(GoldenInstrument, AnswersEachRequestWithItsReply) {
  zel::emulator::InstrumentModel model = goldenInstrument();
  model.onConnect();
  ASSERT_EQ(model.onClaim(0), zel::emulator::Outcome::Ok);
  for (const GoldenExchange* golden : {&kIdText, &kIdentity, &kCalibration, &kSetup, &kMeasure, &kAmbient}) {
    SCOPED_TRACE(golden->name);
    Bytes request = golden->request;
    request[1] = 0x34;  // any tag will do
    request[2] = 0x12;
    ASSERT_EQ(model.onBulkOut(0x01, request.data(), request.size()), zel::emulator::Outcome::Ok);
    const zel::emulator::InReply reply = model.onBulkIn(0x81, 2056);
    ASSERT_EQ(reply.outcome, zel::emulator::Outcome::Ok);
    ASSERT_EQ(reply.bytes.size(), 5 + golden->reply.size());
    EXPECT_EQ(reply.bytes[2], 0x00) << "status";
    EXPECT_EQ(Bytes(reply.bytes.begin() + 5, reply.bytes.end()), golden->reply);
  }
}

TEST(GoldenInstrument, AcceptsTheOpenRequestAndNothingElse) {
  zel::emulator::InstrumentModel model = goldenInstrument();
  const auto setupOf = [](const Bytes& bytes) {
    return zel::emulator::SetupPacket{bytes[0], bytes[1], static_cast<uint16_t>(bytes[2] | (bytes[3] << 8)),
                                      static_cast<uint16_t>(bytes[4] | (bytes[5] << 8)),
                                      static_cast<uint16_t>(bytes[6] | (bytes[7] << 8))};
  };
  EXPECT_EQ(model.onControl(setupOf(kOpenRequestSetup)), zel::emulator::Outcome::Ok);
  for (size_t i = 0; i < kOpenRequestSetup.size(); ++i) {
    Bytes changed = kOpenRequestSetup;
    changed[i] ^= 0x01;
    EXPECT_EQ(model.onControl(setupOf(changed)), zel::emulator::Outcome::Stall) << "byte " << i << " changed";
  }
}

TEST(GoldenInstrument, RefusesARequestWhosePayloadIsNotTheDocumentedOne) {
  zel::emulator::InstrumentModel model = goldenInstrument();
  for (const GoldenExchange* golden : {&kIdText, &kIdentity, &kCalibration, &kSetup, &kMeasure, &kAmbient}) {
    SCOPED_TRACE(golden->name);
    Bytes longer = golden->request;
    longer.push_back(0x00);
    longer[4] = static_cast<uint8_t>(longer[4] + 1);
    ASSERT_EQ(model.onBulkOut(0x01, longer.data(), longer.size()), zel::emulator::Outcome::Ok);
    const zel::emulator::InReply reply = model.onBulkIn(0x81, 2056);
    ASSERT_EQ(reply.outcome, zel::emulator::Outcome::Ok);
    ASSERT_EQ(reply.bytes.size(), 5u);
    EXPECT_NE(reply.bytes[2], 0x00) << "a request one payload byte too long is not accepted";
  }
}

}  // namespace
