// Starting and stopping the library, the identity read and the choice of
// calibration.
#include <libusb.h>

#include <cctype>
#include <string>

#include "instrument/commands.h"
#include "instrument/identity.h"
#include "link/transaction.h"
#include "tests/unit/fixture.h"

using fakeusb::Call;

namespace {

// Runs library start, stop, identity read and calibration choice against a fake USB layer and a
// model instrument, with no hardware. Each test arranges faults or state, makes the call, then
// compares three records: the order of USB calls in usb, the command bytes that reached model, and
// the fields of zel::state. The expected call orders are put together from this empty connection
// and the two helpers below. Failing starts and calibration choices are tables of rows, each run
// by one parameterized test. Several tests first fill outputs or state with marker values, so that
// a missing write or an unwanted one shows.
const std::vector<Call> kEmptyConnection = {Call::Init,    Call::Open,  Call::Claim, Call::Control,
                                            Call::Release, Call::Close, Call::Exit};

// Each transaction adds two Bulk calls, first the send and then the reply. With 2 transactions
// that makes 4 opening calls, 4 Bulk and 3 closing ones, 11 in all; with 0 the result equals
// kEmptyConnection.
std::vector<Call> connectionWith(int transactions) {
  std::vector<Call> calls = {Call::Init, Call::Open, Call::Claim, Call::Control};
  for (int i = 0; i < transactions; ++i) {
    calls.push_back(Call::Bulk);
    calls.push_back(Call::Bulk);
  }
  calls.insert(calls.end(), {Call::Release, Call::Close, Call::Exit});
  return calls;
}

// Takes the first list by value and appends to that copy, so passing kEmptyConnection leaves the
// constant as it was.
std::vector<Call> concat(std::vector<Call> first, const std::vector<Call>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST_F(LibraryTest, StartOpensAnEmptyConnectionThenReadsTheIdentity) {
  // The 0x00 and 0xFF inside the text, and the lack of a terminator, catch a copy that treats
  // these eight bytes as a C string.
  const std::array<uint8_t, 8> id = {'b', '0', 0x00, 0xFF, 'b', '4', 0x7F, '7'};
  model.config().idText = id;
  model.config().model = 0x0B;
  DeviceInfo info;
  std::memset(&info, 0xCC, sizeof info);

  ASSERT_EQ(ZEL_Startup(&info, usb.productId), 1);

  // The start makes 7 + 11 = 18 calls: one connection without transactions, then one that carries
  // both identity commands.
  EXPECT_EQ(usb.sequence(), concat(kEmptyConnection, connectionWith(2))) << usb.sequenceText();
  EXPECT_EQ(model.commandsReceived(), (Bytes{wire::kOpIdText, wire::kOpIdentity}));
  EXPECT_EQ(model.connections(), 2u);
  // The size is checked too, because the compared vector has sizeof info elements: padding or a
  // new field in DeviceInfo fails here. The 0xCC fill shows up in any byte that the start did not
  // write.
  const Bytes expected = {0x01, 0x01, 0x0B, 0x00, 'b', '0', 0x00, 0xFF, 'b', '4', 0x7F, '7'};
  Bytes bytes(sizeof info);
  std::memcpy(bytes.data(), &info, sizeof info);
  EXPECT_EQ(bytes, expected) << "DeviceInfo as a little-endian host lays it out";
  EXPECT_EQ(zel::state.started, 1);
  EXPECT_EQ(zel::state.model, 11);
  EXPECT_EQ(zel::state.productId, usb.productId);
}

// A model byte that passed through a signed char would become -1 on its way to a wider field, not
// 255.
TEST_F(LibraryTest, StartHandsOutAModelByteAbove127Unsigned) {
  model.config().model = 0xFF;
  DeviceInfo info{};
  ASSERT_EQ(ZEL_Startup(&info, usb.productId), 1);
  EXPECT_EQ(info.model, 255);
  EXPECT_EQ(zel::state.model, 0xFF);
}

// A successful start clears neither the code nor the flag of an earlier failure. The flag variable
// begins at 0, so the 1 must come from the stored error.
TEST_F(LibraryTest, StartLeavesAnEarlierErrorInPlace) {
  usb.faults.deviceMissing = true;
  DeviceInfo info{};
  ASSERT_EQ(ZEL_Startup(&info, usb.productId), 0);
  usb.faults.deviceMissing = false;
  ASSERT_EQ(ZEL_Startup(&info, usb.productId), 1);
  uint8_t flag = 0;
  EXPECT_EQ(ZEL_GetDetailedError(&flag), ZEL_ERR_DEVICE_NOT_FOUND);
  EXPECT_EQ(flag, 1);
}

TEST_F(LibraryTest, IdentityReadAcceptsAllZeroTextAndAnyLastByte) {
  model.config().idText = {};
  const Bytes replies[] = {*model.replyData(wire::kOpIdText, nullptr, 0),
                           *model.replyData(wire::kOpIdentity, nullptr, 0)};
  for (const Bytes& reply : replies) {
    // Guards the premise of the test: only if both replies fail the checksum does their acceptance
    // show that readIdentity does not demand one.
    ASSERT_EQ(zel::replyChecksumOk(reply.data(), static_cast<int32_t>(reply.size())), 0)
        << "the replies must not happen to carry a checksum";
  }
  uint8_t idText[8];
  std::memset(idText, 0x55, sizeof idText);
  uint8_t modelByte = 0;
  ASSERT_EQ(zel::readIdentity(idText, modelByte), 0);
  EXPECT_EQ(Bytes(idText, idText + 8), Bytes(8, 0));
}

// The identity faults strike after the id text has arrived in full, so the outputs stay untouched
// only if readIdentity holds them back until both replies are good.
TEST_F(LibraryTest, FailedIdentityReadLeavesItsOutputs) {
  for (const char* fault :
       {"stall:open", "short-reply:id-text", "short-reply:identity", "bad-status:identity", "no-answer:identity"}) {
    SCOPED_TRACE(fault);
    // Without this the faults of earlier rounds would pile up and could hide the one under test.
    model.clearFaults();
    model.addFault(*zel::emulator::parseFault(fault));
    uint8_t idText[8];
    std::memset(idText, 0x55, sizeof idText);
    uint8_t modelByte = 0x66;
    EXPECT_EQ(zel::readIdentity(idText, modelByte), 1);
    EXPECT_EQ(Bytes(idText, idText + 8), Bytes(8, 0x55));
    EXPECT_EQ(modelByte, 0x66);
    EXPECT_EQ(zel::state.linkError.code, zeltest::hostCodeFor(fault));
  }
}

TEST_F(LibraryTest, IdentityCommandsRefuseANullConnection) {
  uint8_t text[zel::ZEL_ID_TEXT_REPLY_SIZE];
  uint8_t identity[zel::ZEL_IDENTITY_REPLY_SIZE];
  EXPECT_EQ(zel::getIdText(nullptr, text), 1);
  EXPECT_EQ(zel::getIdentity(nullptr, identity), 1);
  EXPECT_TRUE(usb.calls().empty());
}

// A start that fails: what it records and what it leaves alone.
struct StartFailure {
  const char* name;
  // GoogleTest finds this by argument lookup and prints the row's name for a failing case instead
  // of its raw bytes.
  friend void PrintTo(const StartFailure& c, std::ostream* os) { *os << c.name; }
  const char* fault;  // in the fault grammar; nullptr for a fault of the fake
  void (*arrange)(fakeusb::FakeUsb&);
  // Rows with a fault string leave this at 0. The test compares against what arrangeFailure
  // returns, not against this field directly.
  uint32_t code;
  std::vector<Call> calls;
  Bytes commands;  // what the instrument received
};

// The rows follow a start from its first step to its last. Call lists undo only what was reached:
// a failed open goes straight to Exit, and a failed claim closes without Release. The commands
// list is empty when the send itself fails, but holds both commands when only the identity reply
// goes wrong. The instrument that never answers has the same calls as a good start, so a retry
// would break that row.
const StartFailure kStartFailures[] = {
    {"init fails",
     nullptr,
     [](fakeusb::FakeUsb& usb) { usb.faults.initResult = LIBUSB_ERROR_OTHER; },
     ZEL_ERR_USB_INIT_FAILED,
     {Call::Init},
     {}},
    {"no instrument",
     nullptr,
     [](fakeusb::FakeUsb& usb) { usb.faults.deviceMissing = true; },
     ZEL_ERR_DEVICE_NOT_FOUND,
     {Call::Init, Call::Open, Call::Exit},
     {}},
    {"interface busy", "busy", nullptr, 0, {Call::Init, Call::Open, Call::Claim, Call::Close, Call::Exit}, {}},
    {"second opening refused",
     "stall:open:2",
     nullptr,
     0,
     concat(kEmptyConnection, {Call::Init, Call::Open, Call::Claim, Call::Control, Call::Close, Call::Exit}),
     {}},
    {"id text send fails",
     nullptr,
     [](fakeusb::FakeUsb& usb) { usb.faults.bulkResults[1] = LIBUSB_ERROR_TIMEOUT; },
     ZEL_ERR_WRITE_FAILED,
     concat(kEmptyConnection,
            {Call::Init, Call::Open, Call::Claim, Call::Control, Call::Bulk, Call::Release, Call::Close, Call::Exit}),
     {}},
    {"id text reply short",
     "short-reply:id-text",
     nullptr,
     0,
     concat(kEmptyConnection, connectionWith(1)),
     {wire::kOpIdText}},
    {"identity reply short",
     "short-reply:identity",
     nullptr,
     0,
     concat(kEmptyConnection, connectionWith(2)),
     {wire::kOpIdText, wire::kOpIdentity}},
    {"identity status nonzero",
     "bad-status:identity",
     nullptr,
     0,
     concat(kEmptyConnection, connectionWith(2)),
     {wire::kOpIdText, wire::kOpIdentity}},
    {"identity never answers",
     "no-answer:identity",
     nullptr,
     0,
     concat(kEmptyConnection, connectionWith(2)),
     {wire::kOpIdText, wire::kOpIdentity}},
};

class StartFailureTest : public LibraryTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(StartFailureTest, ReportsTheLinkErrorAndWritesNothingElse) {
  const StartFailure& c = GetParam();
  const uint32_t code = arrangeFailure(c.fault, c.arrange, c.code);
  // These three differ from what a start would store, so the checks below can tell a field left
  // alone from one rewritten.
  zel::state.model = 0x42;
  zel::state.calibrationIndex = 3;
  zel::state.productId = 0x1111;
  DeviceInfo info;
  std::memset(&info, 0xCC, sizeof info);

  EXPECT_EQ(ZEL_Startup(&info, usb.productId), 0);

  // Neither 0 nor 1, so the flag check passes only if the call writes it.
  uint8_t flag = 0xEE;
  EXPECT_EQ(ZEL_GetDetailedError(&flag), code);
  EXPECT_NE(ZEL_GetDetailedError(nullptr), ZEL_OK) << "a failed start never reports code 0";
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(usb.sequence(), c.calls) << usb.sequenceText();
  EXPECT_EQ(model.commandsReceived(), c.commands);
  EXPECT_EQ(zel::state.started, 0);
  EXPECT_EQ(zel::state.productId, usb.productId) << "stored even when the start fails";
  EXPECT_EQ(zel::state.model, 0x42);
  EXPECT_EQ(zel::state.calibrationIndex, 3);
  DeviceInfo untouched;
  std::memset(&untouched, 0xCC, sizeof untouched);
  EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);
}

INSTANTIATE_TEST_SUITE_P(Startup, StartFailureTest, ::testing::ValuesIn(kStartFailures), CaseName());

TEST_F(LibraryTest, StartRefusesANullRecordBeforeAnythingElse) {
  EXPECT_EQ(ZEL_Startup(nullptr, usb.productId), 0);
  uint8_t flag = 0;
  EXPECT_EQ(ZEL_GetDetailedError(&flag), ZEL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(flag, 1);
  EXPECT_TRUE(usb.calls().empty());
  EXPECT_EQ(zel::state.productId, usb.productId);

  // Also when started: the null test comes first and the library stays up.
  start();
  // The id 0x7777 differs from the running one, so the last check shows that a call refused while
  // started does not replace it.
  EXPECT_EQ(ZEL_Startup(nullptr, 0x7777), 0);
  EXPECT_EQ(ZEL_GetDetailedError(&flag), ZEL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(zel::state.started, 1);
  EXPECT_EQ(zel::state.productId, usb.productId);
}

TEST_F(LibraryTest, StartWhileStartedIsRefusedAndKeepsTheProductId) {
  start();
  DeviceInfo info;
  std::memset(&info, 0xCC, sizeof info);
  EXPECT_EQ(ZEL_Startup(&info, static_cast<uint16_t>(usb.productId + 1)), 0);
  uint8_t flag = 1;
  EXPECT_EQ(ZEL_GetDetailedError(&flag), ZEL_ERR_ALREADY_STARTED);
  // This refusal reports flag 0, unlike the null record, which reports 1.
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(zel::state.productId, usb.productId);
  EXPECT_EQ(zel::state.started, 1);
  // Covers the refused call alone, which relies on start() leaving no calls of its own on record.
  EXPECT_TRUE(usb.calls().empty());
  EXPECT_EQ(info.infoVersion, 0xCCCC);
}

TEST_F(LibraryTest, ShutdownOnlyMarksTheLibraryStopped) {
  ZEL_Shutdown();
  ZEL_Shutdown();
  EXPECT_EQ(ZEL_GetDetailedError(nullptr), ZEL_OK);
  start();
  // Planted so that the checks after the two shutdowns show that stopping keeps both code and
  // flag.
  zel::state.apiError = {ZEL_ERR_CHECKSUM, 1};
  ZEL_Shutdown();
  ZEL_Shutdown();
  EXPECT_EQ(zel::state.started, 0);
  EXPECT_EQ(zel::state.model, 11);
  EXPECT_EQ(zel::state.productId, usb.productId);
  EXPECT_EQ(zel::state.apiError.code, ZEL_ERR_CHECKSUM);
  EXPECT_EQ(zel::state.apiError.flag, 1u);
  // Each connection of a start already ends with Release, Close and Exit, so stopping has nothing
  // left to close.
  EXPECT_TRUE(usb.calls().empty());
}

struct CalibrationChoice {
  const char* name;
  friend void PrintTo(const CalibrationChoice& c, std::ostream* os) { *os << c.name; }
  bool started;
  uint8_t model;
  int32_t index;
  uint8_t result;
  uint32_t code;  // apiError.code afterwards; it starts as ZEL_ERR_CHECKSUM
  // The test sets the index to 1 beforehand, so 1 here means that the refused choice stored
  // nothing.
  int32_t storedIndex;
};

// Indexes 7 and -1 pass because only the started state and the model decide, not the range.
// Refusing rows ask for 2 or 0, never the preset 1, so a wrong store would show. The row that is
// not started uses model 11, which leaves the stopped state as the sole ground for refusal.
const CalibrationChoice kCalibrationChoices[] = {
    {"index 2 on model 11", true, 11, 2, 1, ZEL_ERR_CHECKSUM, 2},
    {"index 7 is stored as given", true, 11, 7, 1, ZEL_ERR_CHECKSUM, 7},
    {"index -1 is stored as given", true, 11, -1, 1, ZEL_ERR_CHECKSUM, -1},
    {"model 12 refuses", true, 12, 2, 0, ZEL_ERR_CALIBRATION_NOT_SUPPORTED, 1},
    {"model 0 refuses", true, 0, 0, 0, ZEL_ERR_CALIBRATION_NOT_SUPPORTED, 1},
    {"not started", false, 11, 2, 0, ZEL_ERR_NOT_STARTED, 1},
};

class CalibrationChoiceTest : public LibraryTest, public ::testing::WithParamInterface<CalibrationChoice> {};

// An accepted choice clears the flag but keeps the old code: the first row begins with
// ZEL_ERR_CHECKSUM and flag 1, and ends with the same code and flag 0. A refusal replaces the
// code, also with flag 0.
TEST_P(CalibrationChoiceTest, StoresOrRefusesAndAlwaysClearsTheFlag) {
  const CalibrationChoice& c = GetParam();
  zel::state.started = c.started ? 1 : 0;
  zel::state.model = c.model;
  zel::state.calibrationIndex = 1;
  zel::state.apiError = {ZEL_ERR_CHECKSUM, 1};

  EXPECT_EQ(ZEL_UseCalibration(c.index), c.result);

  EXPECT_EQ(zel::state.apiError.code, c.code);
  EXPECT_EQ(zel::state.apiError.flag, 0u);
  EXPECT_EQ(zel::state.calibrationIndex, c.storedIndex);
  EXPECT_TRUE(usb.calls().empty()) << "choosing a calibration sends nothing";
}

INSTANTIATE_TEST_SUITE_P(Startup, CalibrationChoiceTest, ::testing::ValuesIn(kCalibrationChoices), CaseName());

TEST_F(LibraryTest, CalibrationChoiceAfterShutdownIsRefusedThoughTheModelRemains) {
  start();
  ZEL_Shutdown();
  EXPECT_EQ(ZEL_UseCalibration(1), 0);
  EXPECT_EQ(ZEL_GetDetailedError(nullptr), ZEL_ERR_NOT_STARTED);
  EXPECT_EQ(zel::state.model, 11);
}

TEST_F(LibraryTest, CalibrationIndexOutlivesShutdownAndTheNextStart) {
  start();
  ASSERT_EQ(ZEL_UseCalibration(3), 1);
  ZEL_Shutdown();
  start();
  EXPECT_EQ(zel::state.calibrationIndex, 3);
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
  ASSERT_EQ(ZEL_GetXYZ(&x, &y, &z), 1);
  // The first request of the measurement asks for the calibration, and its last byte carries the
  // index chosen before the shutdown.
  const Bytes calibrationRequest = requestFrames().at(0);
  EXPECT_EQ(calibrationRequest[0], wire::kOpCalibration);
  EXPECT_EQ(calibrationRequest.back(), 0x03);
}

// The null record sets the code with flag 1, and the accepted choice then lowers only the flag. A
// nonzero code therefore does not prove that the latest call failed; its return value does.
TEST_F(LibraryTest, NullRecordWhileStartedThenAChoiceLeavesTheCodeWithFlagZero) {
  start();
  ASSERT_EQ(ZEL_Startup(nullptr, usb.productId), 0);
  ASSERT_EQ(ZEL_UseCalibration(1), 1);
  uint8_t flag = 1;
  EXPECT_EQ(ZEL_GetDetailedError(&flag), ZEL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(flag, 0);
}

}  // namespace
