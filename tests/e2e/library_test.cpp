// The shipped library, loaded as a host loads it, over real libusb and the
// emulated instrument.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>

#include "tests/e2e/fixture.h"
#include "tests/fault_codes.h"

namespace zel::emulator {
// Names rather than numbers when a sequence of kinds differs.
void PrintTo(TrafficRecord::Kind kind, std::ostream* out) { *out << trafficKindName(kind); }
}  // namespace zel::emulator

namespace zel::e2e {
namespace {

using Kind = TrafficRecord::Kind;

// Follows one successful start on the wire. The model is changed before Startup because the
// identity is read during that call.
TEST_F(EmulatedTest, StartChecksPresenceThenReadsIdentityInASecondConnection) {
  device.withModel([](emulator::InstrumentModel& model) {
    model.config().model = 7;
    // Eight characters fill the field with no terminator, which is why the comparison below passes
    // an explicit length.
    std::memcpy(model.config().idText.data(), "ZX-81 A2", 8);
  });
  DeviceInfo info{};
  ASSERT_EQ(zel.Startup(&info, productId), 1) << std::hex << zel.GetDetailedError(nullptr);
  EXPECT_EQ(info.infoVersion, ZEL_INFO_VERSION);
  EXPECT_EQ(info.model, 7);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.idText), sizeof info.idText), "ZX-81 A2");

  // Presence check: connect, claim, open request, release, gone. Then the
  // identity connection with its two commands.
  settle();
  std::vector<Kind> kinds;
  for (const TrafficRecord& record : device.traffic()) {
    kinds.push_back(record.kind);
  }
  // The whole order is compared, so an extra transfer, a missing release or a single shared
  // connection would fail the test.
  const std::vector<Kind> expected = {Kind::Connect, Kind::Claim,  Kind::Control, Kind::Release,   Kind::Disconnect,
                                      Kind::Connect, Kind::Claim,  Kind::Control, Kind::BulkOut,   Kind::BulkIn,
                                      Kind::BulkOut, Kind::BulkIn, Kind::Release, Kind::Disconnect};
  EXPECT_EQ(kinds, expected);

  // The open request is sent once in each connection, so this loop sees two records.
  for (const TrafficRecord& control : trafficOf(Kind::Control)) {
    EXPECT_EQ(control.setup.requestType, 0x41);
    EXPECT_EQ(control.setup.request, 2);
    EXPECT_EQ(control.setup.value, 2);
    EXPECT_EQ(control.setup.index, 0);
    EXPECT_EQ(control.setup.length, 0);
    EXPECT_EQ(control.outcome, emulator::Outcome::Ok);
  }

  const std::vector<TrafficRecord> out = trafficOf(Kind::BulkOut);
  const std::vector<TrafficRecord> in = trafficOf(Kind::BulkIn);
  ASSERT_EQ(out.size(), 2u);
  ASSERT_EQ(in.size(), 2u);
  // The order matters: the loop pairs opcode, request and reply by position.
  const uint8_t opcodes[] = {0xD9, 0xC2};
  const size_t replySizes[] = {23, 37};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE("command " + std::to_string(i));
    EXPECT_EQ(out[i].endpoint, 0x01);
    ASSERT_EQ(out[i].bytes.size(), 5u);
    EXPECT_EQ(out[i].bytes[0], opcodes[i]);
    EXPECT_EQ(out[i].bytes[3], 0);  // payload length, high byte first
    EXPECT_EQ(out[i].bytes[4], 0);
    EXPECT_EQ(in[i].endpoint, 0x81);
    // A reply is a five-byte header and its payload, so the host asks for 28 bytes and then 42,
    // and gets exactly that many.
    EXPECT_EQ(in[i].requestedLength, 5 + replySizes[i]);
    EXPECT_EQ(in[i].bytes.size(), 5 + replySizes[i]);
  }
}

// The worked example: calibration 0 points at setup record 2; the counts
// less the offsets are (1000, 500, -5).
emulator::InstrumentConfig workedExample() {
  // Setup record 2 is the only one left, so a host that used the calibration number 0 as the setup
  // number would not find it. The third count less its offset, 25 - 30, is negative, which catches
  // unsigned arithmetic. The fourth count, 999, has no part in the expected result.
  emulator::InstrumentConfig config = emulator::defaultConfig();
  config.calibrations[0].setupArgument = 2;
  config.calibrations[0].measureParameter = 300;
  config.calibrations[0].matrix = {0.5f, 0.25f, 2.0f, 1.0f, 0.0f, -1.0f, 0.0f, 0.125f, 4.0f};
  config.setups.clear();
  config.setups[2].measureSettings = {0x11, 0x22, 0x33, 0x44};
  config.setups[2].countOffsets = {10, 20, 30};
  config.targetXyz.reset();
  config.counts = {1010, 520, 25, 999};
  return config;
}

class WorkedExampleTest : public EmulatedTest {
 protected:
  // The configuration has to be in place when the emulated instrument is built, so it goes through
  // the base constructor.
  WorkedExampleTest() : EmulatedTest(workedExample()) {}
};

TEST_F(WorkedExampleTest, ReadingGivesTheMatrixTimesTheCorrectedCounts) {
  start();
  int32_t x = 0, y = 0, z = 0;
  ASSERT_EQ(zel.GetXYZ(&x, &y, &z), 1) << std::hex << zel.GetDetailedError(nullptr);
  // X is 0.5 * 1000 + 0.25 * 500 + 2 * -5 = 615, Y is 1000 + 5 = 1005 and Z is 0.125 * 500 + 4 *
  // -5 = 42.5, each reported in thousandths.
  EXPECT_EQ(x, 615000);
  EXPECT_EQ(y, 1005000);
  EXPECT_EQ(z, 42500);

  EXPECT_EQ(device.withModel([](emulator::InstrumentModel& model) { return model.connections(); }), 1u);
  const std::vector<TrafficRecord> out = trafficOf(Kind::BulkOut);
  ASSERT_EQ(out.size(), 3u);
  // Bytes 1 and 2 are compared with themselves, so their values are left open. The rest is a
  // payload length of 1 and the calibration number 0.
  EXPECT_EQ(out[0].bytes, (Bytes{0xCB, out[0].bytes[1], out[0].bytes[2], 0x00, 0x01, 0x00}));
  // The payload is the setup number 2, which the host can have learned only from the calibration
  // reply.
  EXPECT_EQ(out[1].bytes, (Bytes{0xC3, out[1].bytes[1], out[1].bytes[2], 0x00, 0x01, 0x02}));
  const Bytes measurePayload(out[2].bytes.begin() + 5, out[2].bytes.end());
  EXPECT_EQ(out[2].bytes[0], 0xD2);
  // 0x012C is the measure parameter 300, high byte first. The setup number and the setup record's
  // four settings follow, so this request depends on both earlier replies.
  EXPECT_EQ(measurePayload, (Bytes{0x01, 0x2C, 0x02, 0x11, 0x22, 0x33, 0x44}));
}

TEST_F(EmulatedTest, AmbientReadingSendsItsFixedPayloadAndGivesTheValue) {
  // The two bytes of 0xBEEF differ and the top bit is set, so swapped bytes or a sign-extended
  // value would show.
  device.withModel([](emulator::InstrumentModel& model) { model.config().ambient = 0xBEEF; });
  start();
  uint16_t level = 0;
  ASSERT_EQ(zel.ReadAmbientLightLevel(&level), 1) << std::hex << zel.GetDetailedError(nullptr);
  EXPECT_EQ(level, 0xBEEF);
  const std::vector<TrafficRecord> out = trafficOf(Kind::BulkOut);
  ASSERT_EQ(out.size(), 1u);
  // A payload length of 2 and the two fixed bytes; bytes 1 and 2 are again left open.
  EXPECT_EQ(out[0].bytes, (Bytes{0xD4, out[0].bytes[1], out[0].bytes[2], 0x00, 0x02, 0x65, 0x10}));
  // A five-byte header and a six-byte payload, so 11 bytes are asked for.
  EXPECT_EQ(trafficOf(Kind::BulkIn).at(0).requestedLength, 5u + 6u);
}

// A misbehaviour of the instrument; the code the host is to see for it
// comes from the one table of fault codes.
struct FaultCase {
  // Becomes part of the test's name, so it must be unique within its table and made of letters and
  // digits.
  const char* name;
  const char* fault;  // empty: no instrument at all
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const FaultCase& param) { return out << param.name; }

// These go wrong during Startup itself, at the search for the instrument, the opening or the
// identity commands.
const FaultCase kStartFailures[] = {
    {"NoInstrument", ""},
    {"OpenRequestStalled", "stall:open"},
    {"InterfaceBusy", "busy"},
    {"IdentityNotAnswered", "stall:identity"},
    {"IdTextRefused", "reject-request:id-text"},
};

class StartFailureTest : public EmulatedTest, public ::testing::WithParamInterface<FaultCase> {};

// A failed start must report its reason, write nothing to the caller's struct and leave the
// library not started.
TEST_P(StartFailureTest, FailsWithTheLinkReasonAndLeavesInfoUntouched) {
  const FaultCase& failure = GetParam();
  // An empty text is not a fault to parse; it stands for an instrument that is absent.
  if (*failure.fault == '\0') {
    device.unplug();
  } else {
    const auto fault = emulator::parseFault(failure.fault);
    ASSERT_TRUE(fault) << failure.fault;
    device.addFault(*fault);
  }
  DeviceInfo info;
  // A fill pattern rather than zeros, so that a library clearing the struct before failing would
  // be noticed too.
  std::memset(&info, 0x5C, sizeof info);
  EXPECT_EQ(zel.Startup(&info, productId), 0);
  const Error error = lastError();
  EXPECT_EQ(error.code, zeltest::hostCodeFor(failure.fault)) << std::hex << error.code;
  // lastError presets the flag to 0xEE, so a 1 here was written by the library.
  EXPECT_EQ(error.flag, 1);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&info);
  for (size_t i = 0; i < sizeof info; ++i) {
    EXPECT_EQ(raw[i], 0x5C) << "info byte " << i;
  }
  // Not started: a reading is refused without touching the instrument.
  settle();
  // The failed start may have left traffic. It is dropped once the connections have closed, so the
  // empty check at the end covers the reading alone.
  device.clearTraffic();
  uint16_t level = 0;
  EXPECT_EQ(zel.ReadAmbientLightLevel(&level), 0);
  EXPECT_EQ(lastError().code, ZEL_ERR_NOT_STARTED);
  settle();
  EXPECT_TRUE(device.traffic().empty());
}

INSTANTIATE_TEST_SUITE_P(Start, StartFailureTest, ::testing::ValuesIn(kStartFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// How libusb's report of each misbehaviour reaches the host.
const FaultCase kReadingFailures[] = {
    {"ShortReply", "short-reply:measure"},
    {"LongReplyOverflows", "long-reply:measure"},
    {"BadStatus", "bad-status:setup"},
    {"ReplyStalled", "stall:calibration"},
    {"RequestStalled", "reject-request:measure"},
    {"BadChecksum", "bad-checksum:calibration"},
    {"OpenRequestStalled", "stall:open"},
    {"InterfaceBusy", "busy"},
    {"UnpluggedAfterTheRequest", "unplug:measure"},
};

class ReadingFailureTest : public EmulatedTest, public ::testing::WithParamInterface<FaultCase> {};

// The fault is added after a clean start, so it strikes the reading. The failure must leave the
// outputs alone and must not spoil the next reading.
TEST_P(ReadingFailureTest, FailsWithTheReasonAndTheNextReadingWorksOnceTheFaultIsGone) {
  const FaultCase& failure = GetParam();
  start();
  const auto fault = emulator::parseFault(failure.fault);
  ASSERT_TRUE(fault) << failure.fault;
  device.addFault(*fault);

  // Three different values, so an output that was overwritten or swapped is seen.
  int32_t x = 11, y = 22, z = 33;
  EXPECT_EQ(zel.GetXYZ(&x, &y, &z), 0);
  const Error error = lastError();
  EXPECT_EQ(error.code, zeltest::hostCodeFor(failure.fault)) << std::hex << error.code;
  EXPECT_EQ(error.flag, 1);
  EXPECT_EQ(x, 11);
  EXPECT_EQ(y, 22);
  EXPECT_EQ(z, 33);
  // Every connection was closed again, whatever failed.
  EXPECT_EQ(trafficOf(Kind::Connect).size(), trafficOf(Kind::Disconnect).size());

  // Both steps run for all cases: clearing the faults ends the misbehaviour, and replugging brings
  // back an instrument that the unplug fault took away. Startup is not called again, so the
  // library must have stayed started.
  device.clearFaults();
  device.replug();
  EXPECT_EQ(zel.GetXYZ(&x, &y, &z), 1) << std::hex << zel.GetDetailedError(nullptr);
}

// The generator puts the case name in place of an index, so a failure names its misbehaviour.
INSTANTIATE_TEST_SUITE_P(Reading, ReadingFailureTest, ::testing::ValuesIn(kReadingFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EmulatedTest, LongerReplyThanAskedForFailsTheReading) {
  start();
  device.addFault(*emulator::parseFault("long-reply:ambient"));
  uint16_t level = 0;
  EXPECT_EQ(zel.ReadAmbientLightLevel(&level), 0);
  const std::vector<TrafficRecord> in = trafficOf(Kind::BulkIn);
  ASSERT_EQ(in.size(), 1u);
  // The record holds what the instrument sent: 12 bytes for the 11 requested. This confirms that
  // the reply really was too long and that the failure above had this cause.
  EXPECT_EQ(in[0].bytes.size(), in[0].requestedLength + 1);
}

TEST_F(EmulatedTest, ReadingAfterUnplugFailsAndWorksAgainAfterReplug) {
  start();
  // Kept as the reference: after the replug the same instrument has to give the same three values.
  int32_t before[3] = {};
  ASSERT_EQ(zel.GetXYZ(&before[0], &before[1], &before[2]), 1);

  // The library is not told about the unplugging; it finds out at the next reading.
  device.unplug();
  EXPECT_FALSE(device.plugged());
  int32_t x = 0, y = 0, z = 0;
  EXPECT_EQ(zel.GetXYZ(&x, &y, &z), 0);
  EXPECT_EQ(lastError().code, ZEL_ERR_DEVICE_NOT_FOUND);
  EXPECT_EQ(lastError().flag, 1);
  uint16_t level = 0;
  EXPECT_EQ(zel.ReadAmbientLightLevel(&level), 0);
  EXPECT_EQ(lastError().code, ZEL_ERR_DEVICE_NOT_FOUND);

  // Still started: a second start is refused as such.
  DeviceInfo info{};
  // The refusal shows that failed readings do not end the started state. Otherwise this call would
  // report that no device was found.
  EXPECT_EQ(zel.Startup(&info, productId), 0);
  EXPECT_EQ(lastError().code, ZEL_ERR_ALREADY_STARTED);

  device.replug();
  ASSERT_EQ(zel.GetXYZ(&x, &y, &z), 1) << std::hex << zel.GetDetailedError(nullptr);
  EXPECT_EQ(x, before[0]);
  EXPECT_EQ(y, before[1]);
  EXPECT_EQ(z, before[2]);
  EXPECT_EQ(zel.ReadAmbientLightLevel(&level), 1);
}

TEST_F(EmulatedTest, InstrumentThatVanishesMidCommandIsNotFoundAfterwards) {
  start();
  // The setup request is the second of a reading, so the instrument goes after the calibration
  // exchange has succeeded.
  device.addFault(*emulator::parseFault("unplug:setup"));
  int32_t x = 0, y = 0, z = 0;
  EXPECT_EQ(zel.GetXYZ(&x, &y, &z), 0);
  EXPECT_FALSE(device.plugged());
  // The first failure came in the middle of a connection; this one must come from the search for
  // the instrument, hence the definite error code.
  EXPECT_EQ(zel.GetXYZ(&x, &y, &z), 0);
  EXPECT_EQ(lastError().code, ZEL_ERR_DEVICE_NOT_FOUND);
}

TEST_F(EmulatedTest, ChosenCalibrationIsTheOneAskedFor) {
  start();
  ASSERT_EQ(zel.UseCalibration(3), 1);
  int32_t x = 0, y = 0, z = 0;
  ASSERT_EQ(zel.GetXYZ(&x, &y, &z), 1);
  const std::vector<TrafficRecord> out = trafficOf(Kind::BulkOut);
  ASSERT_FALSE(out.empty());
  // The first request of a reading carries the calibration number as its last byte, 3 here where
  // the worked example has 0.
  EXPECT_EQ(out[0].bytes.back(), 3);
}

TEST_F(EmulatedTest, NewConnectionSupersedesOneWhoseCloseIsStillOnItsWay) {
  // Two descriptors at once stand for a close() that the emulation has not
  // seen yet when the next open() arrives.
  // A descriptor becomes a connection with its first ioctl, as with libusb.
  uint32_t capabilities = 0;
  const int first = open(emulator::UmockdevTransport::devNode(), O_RDWR);
  ASSERT_GE(first, 0);
  ASSERT_EQ(ioctl(first, USBDEVFS_GET_CAPABILITIES, &capabilities), 0);
  const int second = open(emulator::UmockdevTransport::devNode(), O_RDWR);
  ASSERT_GE(second, 0);
  ASSERT_EQ(ioctl(second, USBDEVFS_GET_CAPABILITIES, &capabilities), 0);
  EXPECT_NE(capabilities, 0u);
  // Takes the traffic as it stands. trafficOf cannot be used while the descriptors are open,
  // because it first waits for the connection to close.
  const auto connects = [this] {
    std::vector<Kind> kinds;
    for (const TrafficRecord& record : device.traffic()) {
      kinds.push_back(record.kind);
    }
    return kinds;
  };
  // The first connection is recorded as gone before the second appears, although its descriptor is
  // still open.
  EXPECT_EQ(connects(), (std::vector<Kind>{Kind::Connect, Kind::Disconnect, Kind::Connect}));
  close(first);
  close(second);
  settle();
  // Two closes add one Disconnect, since the first connection had already been counted as ended.
  EXPECT_EQ(connects(), (std::vector<Kind>{Kind::Connect, Kind::Disconnect, Kind::Connect, Kind::Disconnect}));
  // The reading that follows is served in full.
  start();
  int32_t x = 0, y = 0, z = 0;
  EXPECT_EQ(zel.GetXYZ(&x, &y, &z), 1) << std::hex << zel.GetDetailedError(nullptr);
}

TEST_F(EmulatedTest, SecondEmulatedInstrumentInTheSameProcessIsRefused) {
  // The fixture already holds one emulated instrument, so constructing another must throw.
  EXPECT_THROW(emulator::UmockdevTransport second, std::runtime_error);
  // The first one is unharmed.
  start();
  uint16_t level = 0;
  EXPECT_EQ(zel.ReadAmbientLightLevel(&level), 1);
}

TEST_F(EmulatedTest, OtherProductIdFindsNoInstrument) {
  DeviceInfo info{};
  // The sum is an int and is cast back to the 16 bits of a USB product ID.
  EXPECT_EQ(zel.Startup(&info, static_cast<uint16_t>(productId + 1)), 0);
  EXPECT_EQ(lastError().code, ZEL_ERR_DEVICE_NOT_FOUND);
  settle();
  // An instrument with another ID must not even be connected to, so no traffic at all is expected.
  EXPECT_TRUE(device.traffic().empty());
}

}  // namespace
}  // namespace zel::e2e
