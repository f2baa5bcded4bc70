// Readings: the calibration and setup records, the measurement, the XYZ
// arithmetic, the conversion to thousandths and the ambient level.
#include <libusb.h>

#include <cctype>
#include <cmath>
#include <iomanip>
#include <limits>
#include <string>

#include "api/scale.h"
#include "instrument/ambient.h"
#include "instrument/codec.h"
#include "instrument/measurement.h"
#include "instrument/records.h"
#include "tests/unit/fixture.h"

using fakeusb::Call;
using zel::emulator::CalibrationData;
using zel::emulator::Fault;
using zel::emulator::FaultKind;
using zel::emulator::SetupData;

namespace {

// The instrument of the worked example: calibration 0 points at setup 2.
void configureWorkedExample(zel::emulator::InstrumentModel& model) {
  // With offsets 10, 20 and 30 the corrected counts are 1000, 500 and -5. X = 500 + 125 - 10 =
  // 615, Y = 1000 + 0 + 5 = 1005 and Z = 0 + 62.5 - 20 = 42.5. All these values are exact in
  // single precision, so tests can compare with equality.
  CalibrationData& cal = model.config().calibrations[0];
  cal.setupArgument = 2;
  // 300 is 0x012C, two different bytes, so a swapped order shows up in the measurement request.
  cal.measureParameter = 300;
  cal.matrix = {0.5f, 0.25f, 2.0f, 1.0f, 0.0f, -1.0f, 0.0f, 0.125f, 4.0f};
  SetupData setup;
  setup.measureSettings = {0x11, 0x22, 0x33, 0x44};
  setup.countOffsets = {10, 20, 30};
  // The key must equal the calibration's setupArgument, because that is the setup the library asks
  // for.
  model.config().setups[2] = setup;
  model.config().counts = {1010, 520, 25, 999};
  model.config().targetXyz.reset();
}

// An instrument with zero offsets and the given counts and X row.
void configureRow(zel::emulator::InstrumentModel& model, std::array<uint16_t, 4> counts, std::array<float, 3> row) {
  CalibrationData& cal = model.config().calibrations[0];
  // The matrix is stored row by row: the first three values make X, and the zeros make Y and Z
  // come out as 0.
  cal.matrix = {row[0], row[1], row[2], 0, 0, 0, 0, 0, 0};
  // The offsets are cleared in the setup that calibration 0 names, whichever that is; clearing
  // another one would leave the counts corrected.
  model.config().setups[cal.setupArgument].countOffsets = {0, 0, 0};
  model.config().counts = counts;
  model.config().targetXyz.reset();
}

class ReadingTest : public LibraryTest {
 protected:
  void SetUp() override { start(); }
  // Three different marks, so that a partial write to any output, or one that lands in the wrong
  // output, can be seen.
  int32_t x = 0x11111111;
  int32_t y = 0x22222222;
  int32_t z = 0x33333333;
  void expectOutputsUntouched() const {
    EXPECT_EQ(x, 0x11111111);
    EXPECT_EQ(y, 0x22222222);
    EXPECT_EQ(z, 0x33333333);
  }
};

TEST_F(ReadingTest, WorkedExample) {
  configureWorkedExample(model);
  ASSERT_EQ(ZEL_GetXYZ(&x, &y, &z), 1);
  // The outputs are thousandths: 615, 1005 and 42.5 times 1000.
  EXPECT_EQ(x, 615000);
  EXPECT_EQ(y, 1005000);
  EXPECT_EQ(z, 42500);

  // One connection serves the whole reading: the control request opens it, then six bulk transfers
  // make three request and reply pairs, for calibration, setup and measurement.
  const std::vector<Call> oneConnection = {Call::Init,    Call::Open,  Call::Claim, Call::Control, Call::Bulk,
                                           Call::Bulk,    Call::Bulk,  Call::Bulk,  Call::Bulk,    Call::Bulk,
                                           Call::Release, Call::Close, Call::Exit};
  EXPECT_EQ(usb.sequence(), oneConnection) << usb.sequenceText();
  const auto frames = requestFrames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(Bytes(frames[0].begin(), frames[0].begin() + 1), Bytes{0xCB});
  // Payload length 1, then calibration index 0.
  EXPECT_EQ(Bytes(frames[0].begin() + 3, frames[0].end()), (Bytes{0x00, 0x01, 0x00}));
  EXPECT_EQ(Bytes(frames[1].begin(), frames[1].begin() + 1), Bytes{0xC3});
  // The payload 2 is the setupArgument from the calibration reply, which is why the calibration
  // has to be read first.
  EXPECT_EQ(Bytes(frames[1].begin() + 3, frames[1].end()), (Bytes{0x00, 0x01, 0x02}));
  EXPECT_EQ(Bytes(frames[2].begin(), frames[2].begin() + 1), Bytes{0xD2});
  // Seven payload bytes put together from both records: 0x012C is the measureParameter 300, 0x02
  // the setupArgument, and the last four are the setup's measureSettings.
  EXPECT_EQ(Bytes(frames[2].begin() + 3, frames[2].end()),
            (Bytes{0x00, 0x07, 0x01, 0x2C, 0x02, 0x11, 0x22, 0x33, 0x44}));
  const auto bulk = usb.bulkCalls();
  // Even entries are requests and odd ones replies, each with the five-byte header in front of its
  // data.
  EXPECT_EQ(bulk[1].transferLength, 5 + 42);
  EXPECT_EQ(bulk[3].transferLength, 5 + 10);
  EXPECT_EQ(bulk[5].transferLength, 5 + 8);
  EXPECT_EQ(zel::state.linkError.code, 0u);
}

TEST_F(ReadingTest, MeasurementHandsBackTheTripleInInstrumentUnits) {
  configureWorkedExample(model);
  zel::XyzTriple xyz{-1, -1, -1};
  // measureXyz returns 0 for success, the opposite of the ZEL_ calls, which return 1. The triple
  // is not yet scaled to thousandths.
  ASSERT_EQ(zel::measureXyz(xyz, 0), 0);
  EXPECT_EQ(xyz.x, 615.0);
  EXPECT_EQ(xyz.y, 1005.0);
  EXPECT_EQ(xyz.z, 42.5);
}

// Cases where another order of rounding would hand out another integer.
struct ArithmeticCase {
  const char* name;
  // GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes of
  // the struct.
  friend void PrintTo(const ArithmeticCase& c, std::ostream* os) { *os << c.name; }
  std::array<uint16_t, 4> counts;
  std::array<float, 3> row;
  int32_t x;
};

const ArithmeticCase kArithmetic[] = {
    // 65535 + 0.001 rounds back to 65535 in single precision; in double it
    // would stay above and hand out 65535001.
    {"single precision sum", {65535, 1, 0, 0}, {1.0f, 0.001f, 0.0f}, 65535000},
    // 4097 × (1 + 2^-12) rounds to 4098 before the sum; fused with the sum it
    // would leave 2^-12 and a double sum would give 0.244.
    {"product rounded before the sum", {1, 4097, 0, 0}, {-4098.0f, 1.000244140625f, 0.0f}, 0},
    // The same for the third product and the second sum.
    {"third product rounded before the sum", {1, 0, 4097, 0}, {-4098.0f, 0.0f, 1.000244140625f}, 0},
    {"zero matrix", {65535, 65535, 65535, 65535}, {0.0f, 0.0f, 0.0f}, 0},
};

class ArithmeticTest : public ReadingTest, public ::testing::WithParamInterface<ArithmeticCase> {};

// Runs the whole public call, so the expected X has also been scaled to thousandths: 65535 becomes
// 65535000, which still fits 32 bits.
TEST_P(ArithmeticTest, MatchesSinglePrecisionRoundedAtEveryStep) {
  configureRow(model, GetParam().counts, GetParam().row);
  ASSERT_EQ(ZEL_GetXYZ(&x, &y, &z), 1);
  EXPECT_EQ(x, GetParam().x);
}

INSTANTIATE_TEST_SUITE_P(Readings, ArithmeticTest, ::testing::ValuesIn(kArithmetic), CaseName());

TEST(XyzArithmetic, ProductsAndSumsAreRoundedToSinglePrecisionInOrder) {
  // Both records start as all zeros, so matrix entries not set below add nothing to their row.
  zel::CalibrationRecord cal{};
  zel::SetupRecord setup{};
  // Corrected counts 1, 4097 and 3 - 8 = -5.
  zel::RawCounts counts{{1, 4097, 3, 0}};
  setup.countOffsets[2] = 8;
  // Row X: -4098 + 4097 × (1 + 2^-12). The second product rounds to 4098
  // before the sum; fused, 2^-12 would be left over.
  cal.matrix[0] = -4098.0f;
  // 4097 × (1 + 2^-12) is 4098 + 2^-12. Single precision values are 2^-11 apart here, so this is
  // an exact tie and goes to the even neighbour, 4098.
  cal.matrix[1] = 1.000244140625f;
  // Row Y: 2^24 + (1 + 2^-12) rounds to 2^24 + 2, then + 1 ties to 2^24 + 4.
  // Adding the last two products first would give 2^24 + 2.
  cal.matrix[3] = 16777216.0f;
  // This is 2^-12, and times 4097 it gives exactly 1 + 2^-12. The small excess matters: adding a
  // plain 1 to 2^24 would be a tie and fall back to 2^24.
  cal.matrix[4] = 0.000244140625f;
  cal.matrix[5] = -0.2f;  // -5 × -0.2 rounds to exactly 1
  // Row Z: the negative corrected count enters as it is.
  cal.matrix[8] = 1.0f;
  // Calling computeXyz directly compares the values before they are truncated to thousandths,
  // where a leftover of 2^-12 would vanish.
  const zel::XyzTriple xyz = zel::computeXyz(counts, setup, cal);
  EXPECT_EQ(xyz.x, 0.0) << "the second product must be rounded before it is added";
  EXPECT_EQ(xyz.y, 16777220.0) << "the sum runs left to right, rounded at each step";
  EXPECT_EQ(xyz.z, -5.0);
}

TEST(XyzArithmetic, NonFiniteMatrixValuesPassThrough) {
  zel::CalibrationRecord cal{};
  zel::SetupRecord setup{};
  // The three counts must not be zero, because infinity times 0 would give NaN instead of
  // infinity.
  zel::RawCounts counts{{1, 1, 1, 0}};
  cal.matrix[0] = std::numeric_limits<float>::quiet_NaN();
  cal.matrix[3] = std::numeric_limits<float>::infinity();
  cal.matrix[6] = -std::numeric_limits<float>::infinity();
  const zel::XyzTriple xyz = zel::computeXyz(counts, setup, cal);
  // NaN is unequal to itself, so it needs isnan where the infinities can be compared directly.
  EXPECT_TRUE(std::isnan(xyz.x));
  EXPECT_EQ(xyz.y, std::numeric_limits<double>::infinity());
  EXPECT_EQ(xyz.z, -std::numeric_limits<double>::infinity());
}

struct ScaleCase {
  double value;
  int32_t expected;
};

// INT32_MIN has two meanings: the true lowest result and the mark for values that do not fit, NaN
// included. The range applies after scaling and truncating, so 2147483.6479 still gives
// 2147483647. The cut goes toward zero: 0.29f is slightly below 0.29 and gives 289, where rounding
// would give 290.
TEST(Thousandths, TruncateTowardZeroAndMarkWhatDoesNotFit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const ScaleCase cases[] = {
      {static_cast<double>(0.29f), 289},  // 0.2899999916553497314453125
      {0.5, 500},
      {-0.25, -250},
      {-0.0004, 0},
      {0.0004, 0},
      {-0.0, 0},
      {615.0, 615000},
      {-1.9999, -1999},
      {2147483.647, 2147483647},
      {2147483.6479, 2147483647},  // 2147483647.9 truncates into range
      {-2147483.648, INT32_MIN},   // exactly the lowest value
      {-2147483.6489, INT32_MIN},  // -2147483648.9 truncates to the lowest
      {2147483.648, INT32_MIN},    // one past the top
      {2.5e6, INT32_MIN},
      {-2.5e6, INT32_MIN},
      {nan, INT32_MIN},
      {-nan, INT32_MIN},
      {inf, INT32_MIN},
      {-inf, INT32_MIN},
      {1e300, INT32_MIN},
  };
  for (const ScaleCase& c : cases) {
    // 17 digits are enough to tell any two doubles apart, which the cases next to the limits need.
    EXPECT_EQ(zel::toThousandths(c.value), c.expected) << "value " << std::setprecision(17) << c.value;
  }
}

TEST_F(ReadingTest, NonFiniteReadingIsStoredAsTheLowestValue) {
  configureRow(model, {1, 0, 0, 0}, {std::numeric_limits<float>::quiet_NaN(), 0, 0});
  // Has to follow configureRow, which zeroes the Y and Z rows. With a count of 1 and no offset, Y
  // is 2.5e6, and 2.5e9 thousandths lie outside 32 bits.
  model.config().calibrations[0].matrix[4] = 2.5e6f;
  model.config().counts[1] = 1;
  model.config().calibrations[0].matrix[8] = -2.5e6f;
  model.config().counts[2] = 1;
  // The call still succeeds, so a caller sees an unusable value only by the INT32_MIN in the
  // output.
  ASSERT_EQ(ZEL_GetXYZ(&x, &y, &z), 1) << "matrix values are not tested";
  EXPECT_EQ(x, INT32_MIN);
  EXPECT_EQ(y, INT32_MIN);
  EXPECT_EQ(z, INT32_MIN);
}

TEST(RecordDecoding, MatrixValuesComeLowByteFirstAndPassUnchanged) {
  // Matrix value k starts at byte 4 + 4k, so the copies below to 4, 8, 16 and 36 fill values 0, 1,
  // 3 and 8.
  uint8_t reply[42] = {};
  const uint8_t one[] = {0x00, 0x00, 0x80, 0x3F};
  const uint8_t oneReversed[] = {0x3F, 0x80, 0x00, 0x00};
  const uint8_t minusOne[] = {0x00, 0x00, 0x80, 0xBF};
  const uint8_t nanPattern[] = {0x01, 0x00, 0xC0, 0x7F};
  std::memcpy(reply + 4, one, 4);
  std::memcpy(reply + 8, oneReversed, 4);
  std::memcpy(reply + 16, nanPattern, 4);
  std::memcpy(reply + 36, minusOne, 4);
  // Byte 1 is the setup argument, and bytes 2 and 3 are the measure parameter with its high byte
  // first, unlike the matrix values.
  reply[1] = 0xFF;
  reply[2] = 0x01;
  reply[3] = 0x2C;
  const zel::CalibrationRecord record = zel::decodeCalibration(reply);
  EXPECT_EQ(record.matrix[0], 1.0f);
  EXPECT_EQ(record.matrix[1], floatFromLeBytes({0x3F, 0x80, 0x00, 0x00}));
  EXPECT_NEAR(record.matrix[1], 4.6e-41, 0.01e-41) << "a denormal, not 1.0";
  EXPECT_EQ(record.matrix[8], -1.0f);
  uint32_t bits = 0;
  // The bits are copied out because comparing NaN values could not show whether the payload
  // survived.
  std::memcpy(&bits, &record.matrix[3], sizeof bits);
  EXPECT_EQ(bits, 0x7FC00001u) << "NaN payload kept";
  // 0xFF has to widen to 255; taken as a signed byte it would become -1.
  EXPECT_EQ(record.setupArgument, 255u);
  EXPECT_EQ(record.measureParameter, 300);
}

TEST(RecordDecoding, Be16CodecsAreHighByteFirst) {
  const uint8_t bytes[] = {0x01, 0x2C};
  // 0x01 × 256 + 0x2C = 256 + 44 = 300.
  EXPECT_EQ(zel::readBe16(bytes), 300);
  uint8_t out[2] = {};
  zel::writeBe16(300, out);
  EXPECT_EQ(out[0], 0x01);
  EXPECT_EQ(out[1], 0x2C);
  // Both bytes have the top bit set, so a sign extension of either would spoil the result.
  const uint8_t high[] = {0xFF, 0xFE};
  EXPECT_EQ(zel::readBe16(high), 0xFFFE);
}

TEST(RecordDecoding, SetupOffsetsAreUnsignedBytes) {
  // Settings sit at bytes 1 to 4 and offsets at 5 to 7. The 0x99 on each side would show up if a
  // field were read one byte out of place.
  uint8_t reply[10] = {0x99, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0x99, 0};
  const zel::SetupRecord record = zel::decodeSetup(reply);
  EXPECT_EQ(Bytes(record.measureSettings, record.measureSettings + 4), (Bytes{1, 2, 3, 4}));
  for (uint8_t offset : record.countOffsets) {
    EXPECT_EQ(offset, 255);
  }
}

TEST_F(ReadingTest, SetupArgument255IsSentAsTheSetupPayload) {
  model.config().calibrations[0].setupArgument = 0xFF;
  // The model needs a setup under this key to answer the request, so setup 1 is copied there.
  model.config().setups[0xFF] = model.config().setups[1];
  ASSERT_EQ(ZEL_GetXYZ(&x, &y, &z), 1);
  const auto frames = requestFrames();
  EXPECT_EQ(frames.at(1).back(), 0xFF);
  // Past the 5 header bytes and the 2 bytes of measureParameter comes the setup argument.
  EXPECT_EQ(frames.at(2)[5 + 2], 0xFF);
}

TEST_F(ReadingTest, OffsetsAbove127SubtractAsUnsigned) {
  configureRow(model, {300, 0, 0, 0}, {1.0f, 0.0f, 0.0f});
  model.config().setups[model.config().calibrations[0].setupArgument].countOffsets = {0xFF, 0, 0};
  ASSERT_EQ(ZEL_GetXYZ(&x, &y, &z), 1);
  // 300 - 255 = 45. As a signed byte the offset would be -1 and the result 301000.
  EXPECT_EQ(x, 45000);
}

TEST_F(ReadingTest, CountBelowItsOffsetIsNegative) {
  configureRow(model, {5, 0, 0, 0}, {1.0f, 0.0f, 0.0f});
  model.config().setups[model.config().calibrations[0].setupArgument].countOffsets = {10, 0, 0};
  ASSERT_EQ(ZEL_GetXYZ(&x, &y, &z), 1);
  // 5 - 10 = -5 must keep its sign; in unsigned 16 bits it would be 65531.
  EXPECT_EQ(x, -5000);
}

// Every byte changed here differs from the worked example, yet the results must stay the same. The
// fault is built directly, because the text form refuses bad-checksum at the measurement.
TEST_F(ReadingTest, UninterpretedBytesAndCountThreeHaveNoEffect) {
  configureWorkedExample(model);
  model.config().counts[3] = 0xFFFF;
  model.config().calibrations[0].leadByte = 0xEE;
  model.config().calibrations[0].trailByte = 0x01;
  model.config().setups[2].leadByte = 0x77;
  model.config().setups[2].trailByte = 0x88;
  // The measurement reply is not checksummed: a "wrong" last byte is fine.
  model.addFault(Fault{FaultKind::BadChecksum, wire::kOpMeasure});
  ASSERT_EQ(ZEL_GetXYZ(&x, &y, &z), 1);
  EXPECT_EQ(x, 615000);
  EXPECT_EQ(y, 1005000);
  EXPECT_EQ(z, 42500);
}

TEST_F(ReadingTest, EveryMeasurementReadsBothRecordsAfresh) {
  configureWorkedExample(model);
  ASSERT_EQ(ZEL_GetXYZ(&x, &y, &z), 1);
  model.config().calibrations[0].matrix[0] = 1.0f;  // X = 1000 + 125 - 10
  ASSERT_EQ(ZEL_GetXYZ(&x, &y, &z), 1);
  EXPECT_EQ(x, 1115000);
  EXPECT_EQ(model.connections(), 2u);
  // All three commands are sent again for the second reading. Nothing is kept from the first, so
  // the changed matrix takes effect at once.
  EXPECT_EQ(model.commandsReceived(), (Bytes{0xCB, 0xC3, 0xD2, 0xCB, 0xC3, 0xD2}));
}

TEST_F(ReadingTest, ChosenCalibrationIsAskedFor) {
  ASSERT_EQ(ZEL_UseCalibration(3), 1);
  ASSERT_EQ(ZEL_GetXYZ(&x, &y, &z), 1);
  EXPECT_EQ(requestFrames().at(0).back(), 0x03);
  // The setup request follows the chosen calibration's own setupArgument, not the calibration
  // index.
  EXPECT_EQ(requestFrames().at(1).back(), model.config().calibrations[3].setupArgument);
}

TEST_F(ReadingTest, IndexOutsideZeroToThreeIsRefusedWithoutTraffic) {
  for (int32_t index : {4, INT32_MIN, -1, INT32_MAX}) {
    // The choice itself is accepted with any index; only the reading that uses it is refused.
    ASSERT_EQ(ZEL_UseCalibration(index), 1);
    // A planted link error, which any attempt to reach the instrument could overwrite.
    zel::state.linkError = {0x99, 1};
    EXPECT_EQ(ZEL_GetXYZ(&x, &y, &z), 0) << index;
    uint8_t flag = 1;
    EXPECT_EQ(ZEL_GetDetailedError(&flag), ZEL_ERR_INVALID_PARAMETER) << index;
    // Flag 0 marks an error the library found by itself; failures on the link set it to 1.
    EXPECT_EQ(flag, 0);
    EXPECT_TRUE(usb.calls().empty()) << index;
    EXPECT_EQ(zel::state.linkError.code, 0x99u) << "the link was never reached";
    expectOutputsUntouched();
    zel::XyzTriple xyz{7, 7, 7};
    // As unsigned, -1 becomes 4294967295, so negative indexes lie above 3 as well. The result
    // 0x10002 keeps a bad index apart from a link failure, which returns 1.
    EXPECT_EQ(zel::measureXyz(xyz, static_cast<uint32_t>(index)), 0x10002);
    EXPECT_EQ(xyz.x, 7);
  }
}

struct MeasureFailure {
  const char* name;
  friend void PrintTo(const MeasureFailure& c, std::ostream* os) { *os << c.name; }
  const char* fault;  // in the fault grammar; nullptr for a fault of the fake
  void (*arrange)(fakeusb::FakeUsb&);
  // 0 in the rows with a fault text; the code the test compares with is the one arrangeFailure
  // returns.
  uint32_t code;
  // Opcodes the instrument received, in order, showing how far the reading got before it stopped.
  Bytes commands;
};

// The rows follow the course of a reading. Bulk transfers are numbered from 1, so bulkResults[1]
// fails the first send and the instrument sees no command, whereas a damaged reply still leaves
// its own opcode in the list.
const MeasureFailure kMeasureFailures[] = {
    {"no instrument",
     nullptr,
     [](fakeusb::FakeUsb& usb) { usb.faults.deviceMissing = true; },
     ZEL_ERR_DEVICE_NOT_FOUND,
     {}},
    {"open request refused", "stall:open", nullptr, 0, {}},
    {"calibration checksum", "bad-checksum:calibration", nullptr, 0, {0xCB}},
    {"calibration short", "short-reply:calibration", nullptr, 0, {0xCB}},
    {"calibration send fails",
     nullptr,
     [](fakeusb::FakeUsb& usb) { usb.faults.bulkResults[1] = LIBUSB_ERROR_IO; },
     ZEL_ERR_WRITE_FAILED,
     {}},
    {"setup checksum", "bad-checksum:setup", nullptr, 0, {0xCB, 0xC3}},
    {"setup missing on the instrument",
     nullptr,
     [](fakeusb::FakeUsb& usb) { usb.model().config().setups.clear(); },
     ZEL_ERR_READ_FAILED,
     {0xCB, 0xC3}},
    {"measure never answers", "no-answer:measure", nullptr, 0, {0xCB, 0xC3, 0xD2}},
    {"measure long", "long-reply:measure", nullptr, 0, {0xCB, 0xC3, 0xD2}},
    {"measure status", "bad-status:measure", nullptr, 0, {0xCB, 0xC3, 0xD2}},
    {"unplugged during the measurement", "unplug:measure", nullptr, 0, {0xCB, 0xC3, 0xD2}},
};

class MeasureFailureTest : public ReadingTest, public ::testing::WithParamInterface<MeasureFailure> {};

TEST_P(MeasureFailureTest, ReportsTheLinkErrorAndLeavesTheOutputs) {
  const MeasureFailure& c = GetParam();
  const uint32_t code = arrangeFailure(c.fault, c.arrange, c.code);
  EXPECT_EQ(ZEL_GetXYZ(&x, &y, &z), 0);
  uint8_t flag = 0;
  EXPECT_EQ(ZEL_GetDetailedError(&flag), code);
  EXPECT_EQ(flag, 1);
  expectOutputsUntouched();
  EXPECT_EQ(model.commandsReceived(), c.commands);
  // What has to be undone depends on how far the opening came: without an instrument there is no
  // handle to close, and after a refused control request the handle is closed without a release.
  const bool handleOpened = code != ZEL_ERR_DEVICE_NOT_FOUND;
  const bool connectionOpened = handleOpened && code != ZEL_ERR_CONTROL_REQUEST_FAILED;
  EXPECT_EQ(usb.count(Call::Close), handleOpened ? 1u : 0u) << usb.sequenceText();
  EXPECT_EQ(usb.count(Call::Release), connectionOpened ? 1u : 0u) << usb.sequenceText();
  EXPECT_EQ(zel::state.started, 1) << "a failed reading does not stop the library";
}

INSTANTIATE_TEST_SUITE_P(Readings, MeasureFailureTest, ::testing::ValuesIn(kMeasureFailures), CaseName());

TEST_F(LibraryTest, ReadingsNeedAStartedLibraryBeforeAnythingElse) {
  // The null outputs would be an error too, but NOT_STARTED must win, so the started check comes
  // before the parameter check.
  EXPECT_EQ(ZEL_GetXYZ(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ZEL_GetDetailedError(nullptr), ZEL_ERR_NOT_STARTED);
  // Cleared so that the next error can only come from the ambient call.
  zel::state.apiError = {};
  EXPECT_EQ(ZEL_ReadAmbientLightLevel(nullptr), 0);
  uint8_t flag = 1;
  EXPECT_EQ(ZEL_GetDetailedError(&flag), ZEL_ERR_NOT_STARTED);
  EXPECT_EQ(flag, 0);
  start();
  ZEL_Shutdown();
  int32_t x = 0;
  EXPECT_EQ(ZEL_GetXYZ(&x, &x, &x), 0);
  EXPECT_EQ(ZEL_GetDetailedError(nullptr), ZEL_ERR_NOT_STARTED);
  EXPECT_TRUE(usb.calls().empty());
}

TEST_F(ReadingTest, NullOutputIsRefusedWithoutAConnection) {
  uint8_t flag = 1;
  // Each of the three outputs null in turn, the other two valid.
  for (int missing = 0; missing < 3; ++missing) {
    SCOPED_TRACE(missing);
    // Each round starts without an error; otherwise the code from the round before would satisfy
    // the check.
    zel::state.apiError = {};
    EXPECT_EQ(ZEL_GetXYZ(missing == 0 ? nullptr : &x, missing == 1 ? nullptr : &y, missing == 2 ? nullptr : &z), 0);
    EXPECT_EQ(ZEL_GetDetailedError(&flag), ZEL_ERR_INVALID_PARAMETER);
    EXPECT_EQ(flag, 0);
    expectOutputsUntouched();
  }
  EXPECT_EQ(ZEL_ReadAmbientLightLevel(nullptr), 0);
  EXPECT_EQ(ZEL_GetDetailedError(&flag), ZEL_ERR_INVALID_PARAMETER);
  EXPECT_TRUE(usb.calls().empty());

  // A later success leaves the refusal in place.
  ASSERT_EQ(ZEL_GetXYZ(&x, &y, &z), 1);
  EXPECT_EQ(ZEL_GetDetailedError(&flag), ZEL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(flag, 0);
}

TEST_F(ReadingTest, FailedMeasurementLeavesTheTriple) {
  for (const char* fault :
       {"stall:open", "bad-checksum:calibration", "bad-checksum:setup", "short-reply:measure", "bad-status:measure"}) {
    SCOPED_TRACE(fault);
    // Leaves one fault at a time and restarts its count, so each fault strikes the first request
    // it matches.
    model.clearFaults();
    model.addFault(*zel::emulator::parseFault(fault));
    zel::XyzTriple xyz{7.5, 8.5, 9.5};
    // Any link failure returns a plain 1; the precise cause is in state.linkError, checked below.
    EXPECT_EQ(zel::measureXyz(xyz, 0), 1);
    EXPECT_EQ(xyz.x, 7.5);
    EXPECT_EQ(xyz.y, 8.5);
    EXPECT_EQ(xyz.z, 9.5);
    EXPECT_EQ(zel::state.linkError.code, zeltest::hostCodeFor(fault));
  }
}

TEST_F(ReadingTest, SuccessfulReadingsLeaveTheLastFailureInPlace) {
  // A planted failure: successful calls do not clear the last error, so callers must look at the
  // return value before they ask for details.
  zel::state.apiError = {ZEL_ERR_CHECKSUM, 1};
  uint16_t level = 0;
  ASSERT_EQ(ZEL_ReadAmbientLightLevel(&level), 1);
  uint8_t flag = 0;
  EXPECT_EQ(ZEL_GetDetailedError(&flag), ZEL_ERR_CHECKSUM) << "after a reading of the ambient light";
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(ZEL_GetXYZ(&x, &y, &z), 1);
  // Set back to 0 so that the 1 from the first query cannot pass for the second.
  flag = 0;
  EXPECT_EQ(ZEL_GetDetailedError(&flag), ZEL_ERR_CHECKSUM) << "after an XYZ reading";
  EXPECT_EQ(flag, 1);
}

TEST_F(ReadingTest, UnpluggedBetweenCallsThenBack) {
  uint16_t level = 0x5555;
  model.unplug();
  EXPECT_EQ(ZEL_GetXYZ(&x, &y, &z), 0);
  EXPECT_EQ(ZEL_GetDetailedError(nullptr), ZEL_ERR_DEVICE_NOT_FOUND);
  EXPECT_EQ(ZEL_ReadAmbientLightLevel(&level), 0);
  EXPECT_EQ(ZEL_GetDetailedError(nullptr), ZEL_ERR_DEVICE_NOT_FOUND);
  expectOutputsUntouched();
  EXPECT_EQ(level, 0x5555);
  EXPECT_EQ(zel::state.started, 1);
  model.replug();
  // No restart is needed after the instrument returns, since each reading opens its own
  // connection.
  EXPECT_EQ(ZEL_GetXYZ(&x, &y, &z), 1);
  EXPECT_EQ(ZEL_ReadAmbientLightLevel(&level), 1);
  EXPECT_EQ(level, model.config().ambient);
}

class AmbientTest : public ReadingTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(AmbientTest, HandsOutTheInstrumentsValueExactly) {
  model.config().ambient = GetParam();
  // The complement differs from the expected value in every bit, so an output that was never
  // written cannot pass. The cast is needed because ~ works on int.
  uint16_t level = static_cast<uint16_t>(~GetParam());
  ASSERT_EQ(ZEL_ReadAmbientLightLevel(&level), 1);
  EXPECT_EQ(level, GetParam());
  const auto frames = requestFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0][0], 0xD4);
  EXPECT_EQ(Bytes(frames[0].begin() + 3, frames[0].end()), (Bytes{0x00, 0x02, 0x65, 0x10}));
  EXPECT_EQ(usb.bulkCalls().at(1).transferLength, 5 + 6);
  EXPECT_EQ(model.connections(), 1u);

  double reading = -1;
  // Returns 1 for success like the ZEL_ calls, unlike measureXyz. The value comes as a double
  // without scaling.
  ASSERT_EQ(zel::readAmbient(reading), 1);
  EXPECT_EQ(reading, static_cast<double>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Readings, AmbientTest, ::testing::Values(258, 65535, 0, 256, 1, 0x8000),
                         [](const auto& info) { return "level_" + std::to_string(info.param); });

TEST_F(ReadingTest, AmbientIgnoresTheLastFourBytes) {
  // Transfer 2 is the reply to the first request: five header bytes ending in the length 6, then
  // 0x01 0x02 for 258, then four bytes that must not matter.
  usb.faults.bulkReplies[2] = {0, 0, 0, 0, 6, 0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFF};
  uint16_t level = 0;
  ASSERT_EQ(ZEL_ReadAmbientLightLevel(&level), 1);
  EXPECT_EQ(level, 258);
}

TEST_F(ReadingTest, FailedAmbientReadingLeavesTheLevel) {
  model.addFault(Fault{FaultKind::ShortReply, wire::kOpAmbient});
  uint16_t level = 0x5555;
  EXPECT_EQ(ZEL_ReadAmbientLightLevel(&level), 0);
  EXPECT_EQ(level, 0x5555);
  uint8_t flag = 0;
  EXPECT_EQ(ZEL_GetDetailedError(&flag), ZEL_ERR_READ_FAILED);
  EXPECT_EQ(flag, 1);
  // The connection is closed after a failed reading too.
  EXPECT_EQ(usb.count(Call::Close), 1u);
  double reading = 4.5;
  EXPECT_EQ(zel::readAmbient(reading), 0);
  EXPECT_EQ(reading, 4.5);
}

TEST_F(LibraryTest, RecordAndMeasureCommandsRefuseANullConnection) {
  zel::CalibrationRecord cal{};
  // The 77s are marks: the refused calls must leave the caller's records as they were.
  cal.setupArgument = 77;
  zel::SetupRecord setup{};
  setup.countOffsets[0] = 77;
  zel::RawCounts counts{{77, 0, 0, 0}};
  zel::MeasureRequest request{};
  EXPECT_EQ(zel::getCalibration(nullptr, 0, cal), 1);
  EXPECT_EQ(zel::getSetup(nullptr, 0, setup), 1);
  EXPECT_EQ(zel::measureCounts(nullptr, request, counts), 1);
  EXPECT_EQ(cal.setupArgument, 77u);
  EXPECT_EQ(setup.countOffsets[0], 77);
  EXPECT_EQ(counts.counts[0], 77);
  EXPECT_TRUE(usb.calls().empty());
}

TEST_F(LibraryTest, FailedRecordReadKeepsTheCallersRecord) {
  zel::DeviceConnection connection = nullptr;
  ASSERT_EQ(zel::openConnection(&connection), 0);
  // Added after the connection is open, so only the calibration read is struck.
  model.addFault(Fault{FaultKind::BadChecksum, wire::kOpCalibration});
  zel::CalibrationRecord cal{};
  cal.measureParameter = 4242;
  EXPECT_EQ(zel::getCalibration(connection, 1, cal), 1);
  // The mark survives because a reply with a wrong checksum never reaches the caller's record.
  EXPECT_EQ(cal.measureParameter, 4242);
  EXPECT_EQ(zel::state.linkError.code, ZEL_ERR_CHECKSUM);
  // A failed read leaves the connection open; closing it remains the caller's duty.
  zel::closeConnection(connection);
}

}  // namespace
