// The device link: opening and closing a connection, the command
// transaction, its reply checks and the checksum rule.
#include <libusb.h>

#include <cctype>
#include <string>

#include "link/connection.h"
#include "link/transaction.h"
#include "tests/unit/fixture.h"
#include "zel_config.h"

using fakeusb::Call;
using zel::emulator::Fault;
using zel::emulator::FaultKind;

namespace {

// A case is either a fault of the fake libusb (arrange) or one of the
// instrument (fault, in the fault grammar), whose code the one table of
// fault codes gives.
struct OpeningCase {
  const char* name;
  // Found by gtest through argument-dependent lookup, so a failing case is reported by its name,
  // not as a dump of the struct's bytes.
  friend void PrintTo(const OpeningCase& c, std::ostream* os) { *os << c.name; }
  // Read by arrangeFailure: null hands the set-up to `arrange`, "" unplugs the instrument, and
  // other text is parsed as a fault for the model.
  const char* fault;
  void (*arrange)(fakeusb::FakeUsb&);
  // Used just where `arrange` is; the rows with a fault hold 0 here because arrangeFailure looks
  // their code up.
  uint32_t code;
  // The whole call sequence, clean-up included, so a missing undo step and an extra one both fail
  // the comparison.
  std::vector<Call> calls;
};

// The rows go by how far the opening gets, and each undoes only what had succeeded: a failed init
// needs no Exit, a failed open needs Exit alone, and from the claim onwards the handle is closed
// before the context is left.
const OpeningCase kOpeningFailures[] = {
    {"init fails",
     nullptr,
     [](fakeusb::FakeUsb& usb) { usb.faults.initResult = LIBUSB_ERROR_NO_MEM; },
     ZEL_ERR_USB_INIT_FAILED,
     {Call::Init}},
    {"no instrument",
     nullptr,
     [](fakeusb::FakeUsb& usb) { usb.faults.deviceMissing = true; },
     ZEL_ERR_DEVICE_NOT_FOUND,
     {Call::Init, Call::Open, Call::Exit}},
    {"instrument unplugged", "", nullptr, 0, {Call::Init, Call::Open, Call::Exit}},
    {"interface busy (fake)",
     nullptr,
     [](fakeusb::FakeUsb& usb) { usb.faults.claimResult = LIBUSB_ERROR_BUSY; },
     ZEL_ERR_CLAIM_FAILED,
     {Call::Init, Call::Open, Call::Claim, Call::Close, Call::Exit}},
    {"interface busy (instrument)", "busy", nullptr, 0, {Call::Init, Call::Open, Call::Claim, Call::Close, Call::Exit}},
    {"open request stalled",
     "stall:open",
     nullptr,
     0,
     {Call::Init, Call::Open, Call::Claim, Call::Control, Call::Close, Call::Exit}},
    {"open request unanswered",
     "no-answer:open",
     nullptr,
     0,
     {Call::Init, Call::Open, Call::Claim, Call::Control, Call::Close, Call::Exit}},
    {"open request fails with an I/O error",
     nullptr,
     [](fakeusb::FakeUsb& usb) { usb.faults.controlResult = LIBUSB_ERROR_IO; },
     ZEL_ERR_CONTROL_REQUEST_FAILED,
     {Call::Init, Call::Open, Call::Claim, Call::Control, Call::Close, Call::Exit}},
};

// WithParamInterface adds the parameter alone; TestWithParam would bring in a second
// ::testing::Test base beside the one from LibraryTest.
class OpeningFailureTest : public LibraryTest, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(OpeningFailureTest, UndoesItsStepsAndRecordsTheReason) {
  const OpeningCase& c = GetParam();
  const uint32_t code = arrangeFailure(c.fault, c.arrange, c.code);
  // A stale code with a clear flag: both must change for the checks below to pass, so the failure
  // has to write the whole record itself.
  zel::state.linkError = {0x77, 0};
  // Any non-null value would do, and the variable's own address is at hand. It must never be used
  // as a handle; it only shows whether openConnection overwrote the output.
  zel::DeviceConnection connection = reinterpret_cast<zel::DeviceConnection>(&connection);

  EXPECT_EQ(zel::openConnection(&connection), 1);

  EXPECT_EQ(usb.sequence(), c.calls) << usb.sequenceText();
  EXPECT_EQ(zel::state.linkError.code, code);
  EXPECT_EQ(zel::state.linkError.flag, 1u);
  // The null output is checked for a missing device only; for the other failures this test settles
  // nothing about what the caller's variable holds.
  if (code == ZEL_ERR_DEVICE_NOT_FOUND) {
    EXPECT_EQ(connection, nullptr);
  }
  // The release is never part of a failed opening's clean-up.
  EXPECT_EQ(usb.count(Call::Release), 0u);
}

INSTANTIATE_TEST_SUITE_P(Link, OpeningFailureTest, ::testing::ValuesIn(kOpeningFailures), CaseName());

TEST_F(LibraryTest, OpeningAndClosingMakeExactlyTheseCalls) {
  zel::state.productId = usb.productId;
  zel::DeviceConnection connection = nullptr;
  ASSERT_EQ(zel::openConnection(&connection), 0);
  EXPECT_NE(connection, nullptr);
  EXPECT_EQ(usb.contextRefs(), 1);
  EXPECT_EQ(usb.openHandles(), 1);
  zel::closeConnection(connection);

  const std::vector<Call> expected = {Call::Init,    Call::Open,  Call::Claim, Call::Control,
                                      Call::Release, Call::Close, Call::Exit};
  // Fatal on a mismatch, because the checks below index the records by their position in this
  // sequence.
  ASSERT_EQ(usb.sequence(), expected) << usb.sequenceText();
  const auto& calls = usb.calls();
  // A null context means libusb's default one, so init, open and exit must all pass null to refer
  // to the same context.
  EXPECT_TRUE(calls[0].nullContext);
  EXPECT_TRUE(calls[1].nullContext);
  EXPECT_EQ(calls[1].vendorId, ZEL_CONFIG_VENDOR_ID);
  EXPECT_EQ(calls[1].productId, usb.productId);
  EXPECT_EQ(calls[2].interfaceNumber, 0);
  const fakeusb::CallRecord& control = calls[3];
  // In USB terms 0x41 is a vendor request from host to device, addressed to an interface. With
  // length 0 there is no data stage, hence the null data pointer expected below.
  EXPECT_EQ(control.requestType, 0x41);
  EXPECT_EQ(control.request, 2);
  EXPECT_EQ(control.value, 2);
  EXPECT_EQ(control.index, 0);
  EXPECT_EQ(control.length, 0);
  EXPECT_TRUE(control.nullData);
  EXPECT_EQ(control.timeout, 5000u);
  EXPECT_EQ(calls[4].interfaceNumber, 0);
  EXPECT_TRUE(calls[6].nullContext);
  EXPECT_EQ(zel::state.linkError.code, 0u);
  EXPECT_EQ(zel::state.linkError.flag, 0u);
}

TEST_F(LibraryTest, OpeningUsesTheStoredProductId) {
  // The fake's instrument answers to usb.productId, so an ID one higher finds nothing. That shows
  // the ID is taken from the state record at the time of opening.
  zel::state.productId = static_cast<uint16_t>(usb.productId + 1);
  zel::DeviceConnection connection = nullptr;
  EXPECT_EQ(zel::openConnection(&connection), 1);
  EXPECT_EQ(usb.calls()[1].productId, usb.productId + 1);
  EXPECT_EQ(zel::state.linkError.code, ZEL_ERR_DEVICE_NOT_FOUND);
}

TEST_F(LibraryTest, OpeningAfterAFailedOneClearsTheLinkError) {
  usb.faults.deviceMissing = true;
  zel::DeviceConnection connection = nullptr;
  ASSERT_EQ(zel::openConnection(&connection), 1);
  // The first opening has left its error in the state record; the second must reset code and flag,
  // not merely return 0.
  usb.faults.deviceMissing = false;
  ASSERT_EQ(zel::openConnection(&connection), 0);
  EXPECT_EQ(zel::state.linkError.code, 0u);
  EXPECT_EQ(zel::state.linkError.flag, 0u);
  zel::closeConnection(connection);
}

TEST_F(LibraryTest, CloseIgnoresAFailedReleaseAndKeepsTheLinkError) {
  zel::DeviceConnection connection = nullptr;
  ASSERT_EQ(zel::openConnection(&connection), 0);
  // Added after the opening, so it is the transaction below that fails and leaves
  // ZEL_ERR_READ_FAILED behind.
  model.addFault(Fault{FaultKind::ShortReply, wire::kOpIdText});
  uint8_t reply[23];
  EXPECT_EQ(zel::transact(connection, wire::kOpIdText, nullptr, 0, reply, sizeof reply, false), 1);
  // Closing must not reset the link error: a caller that closes first and asks for the reason
  // afterwards still has to find it. Only reading it through copyLinkError comes after this.
  zel::closeConnection(connection);
  uint32_t code = 0;
  uint32_t flag = 0;
  zel::copyLinkError(&code, &flag);
  EXPECT_EQ(code, ZEL_ERR_READ_FAILED);
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(zel::state.linkError.code, ZEL_ERR_READ_FAILED) << "copyLinkError must change nothing";
}

// Transactions run over a connection opened in the fixture.
class TransactTest : public LibraryTest {
 protected:
  void SetUp() override { ASSERT_EQ(zel::openConnection(&connection), 0); }
  void TearDown() override {
    // Must come before the base class's checks, which would otherwise count this connection's
    // handle and context as leaked.
    zel::closeConnection(connection);
    LibraryTest::TearDown();
  }
  // Gives transact's own result, 0 for success and 1 for failure. An empty payload goes in as a
  // null pointer with length 0, so that combination has to be accepted.
  int run(uint8_t opcode, const Bytes& payload, uint8_t* reply, int32_t replyLength, bool checksum) {
    return zel::transact(connection, opcode, payload.empty() ? nullptr : payload.data(),
                         static_cast<int32_t>(payload.size()), reply, replyLength, checksum);
  }
  // A reply frame with the given header bytes around `data`.
  static Bytes frame(const Bytes& data, uint8_t status = 0, std::array<uint8_t, 4> other = {0, 0, 0, 0}) {
    // The status sits at offset 2, with two of the other bytes on either side: other = {a, b, c,
    // d} gives a, b, status, c, d.
    Bytes bytes = {other[0], other[1], status, other[2], other[3]};
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
  }
  // The IN transfer of this connection's first transaction is bulk call 2.
  static constexpr unsigned kFirstReply = 2;
  zel::DeviceConnection connection = nullptr;
};

TEST_F(TransactTest, EmptyPayloadSendsExactlyTheHeaderWithTheTagLowByteFirst) {
  // Seeding, drawing and seeding again puts the generator back at its start, so the library's next
  // draw is the value in `tag`. A tag ending in 0x1234 goes out as 0x34, 0x12; higher bits are
  // dropped.
  std::srand(7);
  const int tag = std::rand();
  std::srand(7);
  uint8_t reply[23];
  ASSERT_EQ(run(wire::kOpIdText, {}, reply, sizeof reply, false), 0);

  const Bytes expected = {0xD9, static_cast<uint8_t>(tag & 0xFF), static_cast<uint8_t>((tag >> 8) & 0xFF), 0x00, 0x00};
  ASSERT_EQ(requestFrames().size(), 1u);
  EXPECT_EQ(requestFrames()[0], expected);
  const auto bulk = usb.bulkCalls();
  ASSERT_EQ(bulk.size(), 2u);
  EXPECT_EQ(bulk[0].endpoint, 0x01);
  EXPECT_EQ(bulk[0].transferLength, 5);
  EXPECT_EQ(bulk[0].timeout, 5000u);
  EXPECT_EQ(bulk[1].endpoint, 0x81);
  EXPECT_EQ(bulk[1].transferLength, 5 + 23);
  EXPECT_EQ(bulk[1].timeout, 5000u);
}

TEST_F(TransactTest, EachTransactionDrawsItsOwnTag) {
  std::srand(99);
  const int first = std::rand();
  const int second = std::rand();
  // Never expected in a frame: it is the value that must come next once two transactions have
  // taken one draw each.
  const int third = std::rand();
  std::srand(99);
  uint8_t reply[23];
  ASSERT_EQ(run(wire::kOpIdText, {}, reply, sizeof reply, false), 0);
  ASSERT_EQ(run(wire::kOpIdText, {}, reply, sizeof reply, false), 0);
  const auto frames = requestFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0][1] | (frames[0][2] << 8), first & 0xFFFF);
  EXPECT_EQ(frames[1][1] | (frames[1][2] << 8), second & 0xFFFF);
  EXPECT_EQ(std::rand(), third) << "exactly one rand value per transaction";
}

TEST_F(TransactTest, PayloadFollowsTheHeaderWithItsLengthHighByteFirst) {
  // 0x123 is 291 bytes: the two length bytes, 0x01 and 0x23, differ and are both nonzero, so a
  // swapped order or a lost high byte shows.
  Bytes payload(0x123);
  for (size_t i = 0; i < payload.size(); ++i) {
    payload[i] = static_cast<uint8_t>(i * 7);
  }
  uint8_t reply[1];
  // The result is ignored on purpose, since only the frame that was sent matters here.
  run(0x42, payload, reply, 0, false);
  const Bytes sent = requestFrames().at(0);
  ASSERT_EQ(sent.size(), 5 + payload.size());
  EXPECT_EQ(sent[0], 0x42);
  EXPECT_EQ(sent[3], 0x01);
  EXPECT_EQ(sent[4], 0x23);
  EXPECT_EQ(Bytes(sent.begin() + 5, sent.end()), payload);
}

TEST_F(TransactTest, AcceptsAReplyWhateverItsOtherHeaderBytesHold) {
  const Bytes data = {1, 2, 3, 4, 5, 6};
  // The frame starts EE 12 00 FF 34. Only the zero status counts: the last two header bytes, where
  // a request carries its length, need not agree with the six data bytes.
  usb.faults.bulkReplies[kFirstReply] = frame(data, 0, {0xEE, 0x12, 0xFF, 0x34});
  uint8_t reply[6] = {};
  ASSERT_EQ(run(wire::kOpAmbient, {0x65, 0x10}, reply, 6, false), 0);
  EXPECT_EQ(Bytes(reply, reply + 6), data);
  EXPECT_EQ(zel::state.linkError.code, 0u);
}

// Works as OpeningCase does, with the same choice between `fault` and `arrange`, but without a
// call list.
struct ReplyFailure {
  const char* name;
  friend void PrintTo(const ReplyFailure& c, std::ostream* os) { *os << c.name; }
  const char* fault;
  void (*arrange)(fakeusb::FakeUsb&);
  uint32_t code;
};

// The fake numbers bulk transfers from 1 on this connection, so in these rows 1 is the request
// going out and 2 the reply coming in.
const ReplyFailure kReplyFailures[] = {
    {"send fails", nullptr, [](fakeusb::FakeUsb& usb) { usb.faults.bulkResults[1] = LIBUSB_ERROR_IO; },
     ZEL_ERR_WRITE_FAILED},
    {"send stalled", "reject-request:measure", nullptr, 0},
    {"receive fails", nullptr, [](fakeusb::FakeUsb& usb) { usb.faults.bulkResults[2] = LIBUSB_ERROR_PIPE; },
     ZEL_ERR_READ_FAILED},
    {"receive times out with a partial reply", nullptr,
     [](fakeusb::FakeUsb& usb) {
       usb.faults.bulkResults[2] = LIBUSB_ERROR_TIMEOUT;
       // 13 is the full frame the test asks for, 5 header and 8 data bytes. The count alone would
       // pass, so the time-out result itself has to fail the transaction.
       usb.faults.bulkTransferred[2] = 13;
     },
     ZEL_ERR_READ_FAILED},
    {"no answer", "no-answer:measure", nullptr, 0},
    {"reply stalled", "stall:measure", nullptr, 0},
    {"one byte short", "short-reply:measure", nullptr, 0},
    {"one byte long", "long-reply:measure", nullptr, 0},
    {"header only", nullptr,
     [](fakeusb::FakeUsb& usb) {
       // A good status but 5 bytes where 13 were asked for, so the length check has to catch it.
       usb.faults.bulkReplies[2] = {0, 0, 0, 0, 0};
     },
     ZEL_ERR_READ_FAILED},
    {"nothing at all", nullptr, [](fakeusb::FakeUsb& usb) { usb.faults.bulkReplies[2] = {}; }, ZEL_ERR_READ_FAILED},
    {"status 1", "bad-status:measure", nullptr, 0},
    {"status 0x80", nullptr,
     [](fakeusb::FakeUsb& usb) { usb.faults.bulkReplies[2] = {0, 0, 0x80, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8}; },
     ZEL_ERR_READ_FAILED},
    {"unplugged mid-transaction", "unplug:measure", nullptr, 0},
};

class ReplyFailureTest : public TransactTest, public ::testing::WithParamInterface<ReplyFailure> {};

TEST_P(ReplyFailureTest, FailsWithItsCodeAndLeavesTheReplyBufferUntouched) {
  const ReplyFailure& c = GetParam();
  // The connection was opened in SetUp, so the failure arranged here can strike only the
  // transaction.
  const uint32_t code = arrangeFailure(c.fault, c.arrange, c.code);
  const Bytes payload = {0x01, 0x2C, 0x01, 0x11, 0x22, 0x33, 0x44};
  uint8_t reply[8];
  // A filler that shows any write: for these failures the reply may be copied out only after the
  // result, length and status have been checked.
  std::memset(reply, 0xAB, sizeof reply);
  EXPECT_EQ(run(wire::kOpMeasure, payload, reply, 8, false), 1);
  EXPECT_EQ(zel::state.linkError.code, code);
  EXPECT_EQ(zel::state.linkError.flag, 1u);
  EXPECT_EQ(Bytes(reply, reply + 8), Bytes(8, 0xAB));
}

INSTANTIATE_TEST_SUITE_P(Link, ReplyFailureTest, ::testing::ValuesIn(kReplyFailures), CaseName());

TEST_F(TransactTest, ReplyOfFortyTwoBytesMissingOneByteFails) {
  // 46 bytes where 47 are expected. All are zero, so the checksum rule would hold for them; the
  // read error shows that the length is judged on its own.
  Bytes shortReply(5 + 41, 0);
  usb.faults.bulkReplies[kFirstReply] = shortReply;
  uint8_t reply[42];
  std::memset(reply, 0x5C, sizeof reply);
  EXPECT_EQ(run(wire::kOpCalibration, {0}, reply, 42, true), 1);
  EXPECT_EQ(usb.bulkCalls().at(1).transferLength, 47);
  EXPECT_EQ(Bytes(reply, reply + 42), Bytes(42, 0x5C));
  EXPECT_EQ(zel::state.linkError.code, ZEL_ERR_READ_FAILED);
}

TEST_F(TransactTest, WrongChecksumFailsButLeavesTheReceivedData) {
  Bytes data = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  // The first nine bytes add up to 45, so 45 would be the right last byte and 46 is sent.
  data[9] = static_cast<uint8_t>(wire::checksumOf(data.data(), 9) + 1);
  usb.faults.bulkReplies[kFirstReply] = frame(data);
  uint8_t reply[10] = {};
  EXPECT_EQ(run(wire::kOpSetup, {1}, reply, 10, true), 1);
  EXPECT_EQ(zel::state.linkError.code, ZEL_ERR_CHECKSUM);
  EXPECT_EQ(zel::state.linkError.flag, 1u);
  // Unlike the failures above, a bad checksum is found after the data has been copied out, so
  // callers must go by the return value and not by the buffer.
  EXPECT_EQ(Bytes(reply, reply + 10), data);
}

TEST_F(TransactTest, ChecksumIsNotExaminedUnlessAskedFor) {
  // The first seven bytes add up to 261, which is 5 modulo 256, so the last byte 0x99 would fail
  // if it were examined.
  const Bytes data = {1, 2, 3, 0xFF, 0, 0, 0, 0x99};
  usb.faults.bulkReplies[kFirstReply] = frame(data);
  uint8_t reply[8] = {};
  EXPECT_EQ(run(wire::kOpMeasure, {0, 0, 0, 0, 0, 0, 0}, reply, 8, false), 0);
  EXPECT_EQ(Bytes(reply, reply + 8), data);
}

TEST_F(TransactTest, ChecksumOfASingleByteReplyMustBeZero) {
  uint8_t reply[1];
  // With one byte there is nothing before it to add up; the sum is 0 and the byte must equal it.
  usb.faults.bulkReplies[kFirstReply] = frame({0});
  EXPECT_EQ(run(0x10, {}, reply, 1, true), 0);
  // A transaction takes two bulk transfers, so the second one's reply is transfer 4.
  usb.faults.bulkReplies[kFirstReply + 2] = frame({1});
  EXPECT_EQ(run(0x10, {}, reply, 1, true), 1);
  EXPECT_EQ(zel::state.linkError.code, ZEL_ERR_CHECKSUM);
}

TEST_F(TransactTest, SuccessClearsAnEarlierLinkError) {
  // Needed because the opening in SetUp left the record at zero, and the checks below would
  // otherwise prove nothing.
  zel::state.linkError = {ZEL_ERR_CHECKSUM, 1};
  uint8_t reply[23];
  ASSERT_EQ(run(wire::kOpIdText, {}, reply, sizeof reply, false), 0);
  EXPECT_EQ(zel::state.linkError.code, 0u);
  EXPECT_EQ(zel::state.linkError.flag, 0u);
}

// Lengths that must be refused: outside 0 to 2051 either way, or a reply of 0 bytes with a
// checksum asked for, as there is no byte to hold it.
struct LengthCase {
  int32_t payloadLength;
  int32_t replyLength;
  bool checksum;
};

class RefusedLengthTest : public TransactTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(RefusedLengthTest, IsRefusedBeforeAnythingIsSent) {
  const LengthCase c = GetParam();
  // The buffers are far smaller than the lengths claim: a transaction that
  // touched them would show under AddressSanitizer.
  const uint8_t payload[1] = {0};
  uint8_t reply[1] = {0x3E};
  EXPECT_EQ(zel::transact(connection, 0x10, payload, c.payloadLength, reply, c.replyLength, c.checksum), 1);
  EXPECT_EQ(zel::state.linkError.code, ZEL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(zel::state.linkError.flag, 1u);
  // Opening uses a control transfer and no bulk one, so a count of 0 means this transaction sent
  // nothing.
  EXPECT_EQ(usb.bulkTransfers(), 0u);
  EXPECT_EQ(reply[0], 0x3E);
}

INSTANTIATE_TEST_SUITE_P(Link, RefusedLengthTest,
                         ::testing::Values(LengthCase{-1, 0, false}, LengthCase{2052, 0, false},
                                           LengthCase{INT32_MIN, 0, false}, LengthCase{0, -1, false},
                                           LengthCase{0, 2052, false}, LengthCase{0, INT32_MAX, false},
                                           LengthCase{0, 0, true}),
                         [](const auto& info) {
                           const auto number = [](int64_t n) {
                             return n < 0 ? "minus" + std::to_string(-n) : std::to_string(n);
                           };
                           return "payload_" + number(info.param.payloadLength) + "_reply_" +
                                  number(info.param.replyLength) + (info.param.checksum ? "_checksum" : "");
                         });

TEST_F(TransactTest, LargestLengthsFillTheBufferExactly) {
  // 2051 data bytes and the 5 header bytes make 2056, the largest frame in both directions.
  Bytes payload(2051, 0x11);
  // All zeros satisfy the checksum, and they differ from the 0xFF filler in `reply`, so a byte
  // that was not copied shows.
  Bytes data(2051, 0);
  usb.faults.bulkReplies[kFirstReply] = frame(data);
  Bytes reply(2051, 0xFF);
  ASSERT_EQ(run(0x10, payload, reply.data(), 2051, true), 0);
  EXPECT_EQ(usb.bulkCalls().at(0).transferLength, 2056);
  EXPECT_EQ(usb.bulkCalls().at(1).transferLength, 2056);
  EXPECT_EQ(reply, data);
}

struct ChecksumCase {
  Bytes data;
  // What replyChecksumOk returns: 1 for a match, 0 otherwise, the opposite sense to transact's
  // result.
  int expected;
};

TEST(ReplyChecksum, SumOfAllButTheLastByteModulo256) {
  // For 1, 2, 3 the sum is 6, and its neighbours 5 and 7 are refused. 0xFF + 0xFF is 510, which
  // leaves 0xFE modulo 256; 0x80 + 0x80 is 256, which leaves 0.
  const ChecksumCase cases[] = {
      {{0x00}, 1},
      {{0x01}, 0},
      {{0x05, 0x05}, 1},
      {{0x05, 0x06}, 0},
      {{0x01, 0x02, 0x03, 0x06}, 1},
      {{0x01, 0x02, 0x03, 0x07}, 0},
      {{0x01, 0x02, 0x03, 0x05}, 0},
      {{0xFF, 0xFF, 0xFE}, 1},  // wraps around
      {{0x80, 0x80, 0x00}, 1},
      {{0x80, 0x80, 0x01}, 0},
  };
  // An empty reply has no checksum byte, so it fails, and the null pointer must not be read.
  EXPECT_EQ(zel::replyChecksumOk(nullptr, 0), 0);
  for (const ChecksumCase& c : cases) {
    EXPECT_EQ(zel::replyChecksumOk(c.data.data(), static_cast<int32_t>(c.data.size())), c.expected)
        << ::testing::PrintToString(c.data);
  }
}

TEST(DetailedError, IsZeroAfterLoadAndChangesNothing) {
  // A plain TEST has no fixture to reset the global record, so it is zeroed here against what
  // earlier tests left.
  zel::state = zel::LibraryState{};
  // Nonzero, so that the 0 below must have been written by the call.
  uint8_t flag = 0xEE;
  EXPECT_EQ(ZEL_GetDetailedError(&flag), ZEL_OK);
  EXPECT_EQ(flag, 0);

  // Only apiError is set and linkError stays zero, so the value returned must come from the
  // former.
  zel::state.apiError = {ZEL_ERR_CLAIM_FAILED, 1};
  // The flag pointer is optional: null still gives the code.
  EXPECT_EQ(ZEL_GetDetailedError(nullptr), ZEL_ERR_CLAIM_FAILED);
  flag = 0;
  EXPECT_EQ(ZEL_GetDetailedError(&flag), ZEL_ERR_CLAIM_FAILED);
  EXPECT_EQ(flag, 1);
  // The second read must give the same answer, which shows that asking does not clear the error.
  flag = 0;
  EXPECT_EQ(ZEL_GetDetailedError(&flag), ZEL_ERR_CLAIM_FAILED);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(zel::state.apiError.code, ZEL_ERR_CLAIM_FAILED);
  EXPECT_EQ(zel::state.apiError.flag, 1u);
}

}  // namespace
