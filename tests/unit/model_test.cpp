// The emulated instrument's fault schedule, which every transport and the
// zel-emulate command line rely on.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "emulator/model/instrument_model.h"
#include "emulator/model/wire.h"

using zel::emulator::Fault;
using zel::emulator::FaultKind;
using zel::emulator::InstrumentModel;
using zel::emulator::Outcome;

namespace {

// Sends one ambient request and reports whether the reply came back whole.
bool ambientAnswers(InstrumentModel& model) {
  // The five-byte header carries the opcode first and the payload length in its last two bytes,
  // high byte first: 0x00 0x02 announces the two bytes 0x65 0x10.
  const std::vector<uint8_t> frame = {0xD4, 0x00, 0x00, 0x00, 0x02, 0x65, 0x10};
  if (model.onBulkOut(0x01, frame.data(), frame.size()) != Outcome::Ok) {
    // A request the model did not take counts as unanswered, and no reply is asked for.
    return false;
  }
  // 64 leaves room beyond the 11 bytes expected, so a reply that is too long is not cut down to
  // the right size.
  const auto reply = model.onBulkIn(0x81, 64);
  // The length must match exactly, 5 header bytes and 6 data bytes, so a reply of another size
  // counts as unanswered even with an Ok outcome.
  return reply.outcome == Outcome::Ok && reply.bytes.size() == 5u + 6u;
}

// Entry i tells about request i + 1, which lines the list up with FROM, counted from 1. The
// requests stay counted in the model, so a second call carries on where the first one stopped.
std::vector<bool> answers(InstrumentModel& model, int times) {
  std::vector<bool> seen;
  for (int i = 0; i < times; ++i) {
    seen.push_back(ambientAnswers(model));
  }
  return seen;
}

TEST(FaultSchedule, StrikesFromTheGivenOccurrenceForTheGivenCount) {
  InstrumentModel model;
  // FROM 2 and COUNT 2 strike requests 2 and 3; request 4 is answered again.
  model.addFault(*zel::emulator::parseFault("short-reply:ambient:2:2"));
  EXPECT_EQ(answers(model, 5), (std::vector<bool>{true, false, false, true, true}));
}

TEST(FaultSchedule, CountZeroLastsAndClearingRestartsTheCount) {
  InstrumentModel model;
  // Without a COUNT the fault has no end: once request 2 is reached, each later one fails too.
  model.addFault(*zel::emulator::parseFault("no-answer:ambient:2"));
  EXPECT_EQ(answers(model, 4), (std::vector<bool>{true, false, false, false}));
  // Four requests have gone by here. Were they still counted, FROM 2 would already be past and the
  // first answer below would be false.
  model.clearFaults();
  model.addFault(*zel::emulator::parseFault("no-answer:ambient:2"));
  EXPECT_EQ(answers(model, 3), (std::vector<bool>{true, false, false}));
}

// FROM and COUNT at the top of their range, given at the start or while
// the host runs: nothing wraps, so what is asked for is what happens.
struct LargeFaultCase {
  const char* name;
  int before;         // ambient requests answered before the fault is added
  bool fromNow;       // added as a run-time fault (FROM counts from then)
  const char* fault;  // its text
  // The length of this list is also the number of requests sent after the fault is added.
  std::vector<bool> answered;
};

// In 32 bits, 5 earlier requests plus FROM 4294967295 would wrap to 4, and FROM 2 plus COUNT
// 4294967295 would wrap to 1, which would start a fault far too early or end it before it began.
TEST(FaultSchedule, LargeFromAndCountDoNotWrap) {
  const LargeFaultCase cases[] = {
      {"largest count strikes from the first", 0, false, "short-reply:ambient:1:4294967295", {false, false, false}},
      {"largest count from the second", 0, false, "short-reply:ambient:2:0xffffffff", {true, false, false}},
      {"largest from never comes", 0, false, "short-reply:ambient:4294967295", {true, true, true}},
      {"largest from counted from now", 5, true, "short-reply:ambient:4294967295", {true, true, true}},
      {"largest from and count from now", 5, true, "short-reply:ambient:4294967295:4294967295", {true, true, true}},
      {"from now strikes at its own first", 5, true, "short-reply:ambient:2:4294967295", {true, false, false}},
  };
  for (const LargeFaultCase& c : cases) {
    InstrumentModel model;
    // These requests run without a fault; they only move the model's count on, so that "from now"
    // differs from "from the start".
    answers(model, c.before);
    const auto fault = zel::emulator::parseFault(c.fault);
    ASSERT_TRUE(fault) << c.name;
    if (c.fromNow) {
      // With 5 requests behind it, FROM 2 means the seventh request overall, so the first one
      // after this call is still answered.
      model.addFaultFromNow(*fault);
    } else {
      model.addFault(*fault);
    }
    EXPECT_EQ(answers(model, static_cast<int>(c.answered.size())), c.answered) << c.name;
  }
}

TEST(FaultSchedule, NoneDoesNothingAndHidesNoOtherFault) {
  InstrumentModel model;
  // Added first on purpose: if "none" used up the request it matches, the second fault would miss
  // its strike at request 2.
  model.addFault(*zel::emulator::parseFault("none"));
  model.addFault(*zel::emulator::parseFault("short-reply:ambient:2:1"));
  EXPECT_EQ(answers(model, 3), (std::vector<bool>{true, false, true}));
}

TEST(FaultSyntax, ParsesNamesNumbersAndRefusesTheRest) {
  const auto busy = zel::emulator::parseFault("busy");
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->kind, FaultKind::Busy);
  // The text named no target; busy falls back to the claim, the one place it can happen.
  EXPECT_EQ(busy->target, zel::emulator::kTargetClaim);
  const auto byOpcode = zel::emulator::parseFault("stall:0xd2:3:1");
  ASSERT_TRUE(byOpcode);
  EXPECT_EQ(byOpcode->kind, FaultKind::Stall);
  EXPECT_EQ(byOpcode->target, 0xD2);
  EXPECT_EQ(byOpcode->fromCall, 3u);
  EXPECT_EQ(byOpcode->count, 1u);
  // A leading zero is a decimal digit, never octal.
  const auto leadingZero = zel::emulator::parseFault("no-answer:ambient:010:0X1f");
  ASSERT_TRUE(leadingZero);
  EXPECT_EQ(leadingZero->fromCall, 10u);
  EXPECT_EQ(leadingZero->count, 31u);
  // 66 is 0x42, which no command uses. A numeric target only has to fit one byte, it need not be a
  // known opcode.
  const auto unknownOpcode = zel::emulator::parseFault("short-reply:66");
  ASSERT_TRUE(unknownOpcode);
  EXPECT_EQ(unknownOpcode->target, 66);
  const auto largest = zel::emulator::parseFault("stall:any:4294967295:4294967295");
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->fromCall, 4294967295u);
}

struct RefusedFault {
  const char* text;
  const char* reason;  // part of the message
};

// Names are case sensitive, a target number ends at 0xff, and signs are refused. FROM starts at 1
// while COUNT may be 0. 4294967296 is one past the 32-bit range and must be refused, not wrapped
// to 0; a bare "0x" has no digits.
TEST(FaultSyntax, RefusesWithAReason) {
  const RefusedFault refused[] = {
      {"", "unknown fault kind ''"},
      {"melt", "unknown fault kind 'melt'"},
      {"Stall", "unknown fault kind 'Stall'"},
      {"stall:nowhere", "unknown fault target 'nowhere'"},
      {"stall:0x100", "unknown fault target '0x100'"},
      {"stall:-1", "unknown fault target '-1'"},
      {"stall:measure:0", "FROM is a number from 1"},
      {"stall:measure:-1", "FROM is a number from 1"},
      {"stall:measure:+1", "FROM is a number from 1"},
      {"stall:measure:x", "FROM is a number from 1"},
      {"stall:measure:", "FROM is a number from 1"},
      {"stall:measure:4294967296", "FROM is a number from 1"},
      {"stall:measure:1:-", "COUNT is a number from 0"},
      {"stall:measure:1:-1", "COUNT is a number from 0"},
      {"stall:measure:1:0x", "COUNT is a number from 0"},
      {"stall:measure:1:2:3", "KIND[:TARGET[:FROM[:COUNT]]]"},
  };
  for (const RefusedFault& c : refused) {
    // readFault gives the reason along with the optional fault, where parseFault gives only the
    // fault.
    const zel::emulator::FaultParse parsed = zel::emulator::readFault(c.text);
    EXPECT_FALSE(parsed.fault) << c.text;
    EXPECT_NE(parsed.error.find(c.reason), std::string::npos) << c.text << ": " << parsed.error;
  }
}

// Where each kind can happen, by target: one row per kind, in the order
// claim, open, id-text, identity, calibration, setup, measure, ambient,
// any, an opcode no command has.
struct Applicability {
  const char* kind;
  const char* row;  // 'y' taken, '-' refused
};

TEST(FaultSyntax, RefusesAKindWhereItCannotHappenAndSaysWhereItCan) {
  // Column t of each row below belongs to targets[t], so a new target needs a new character at the
  // same place in every row.
  const char* const targets[] = {"claim", "open",    "id-text", "identity", "calibration",
                                 "setup", "measure", "ambient", "any",      "0x42"};
  const Applicability kinds[] = {
      {"busy", "y---------"},       {"stall", "-yyyyyyyyy"},          {"no-answer", "-yyyyyyyyy"},
      {"unplug", "-yyyyyyyyy"},     {"reject-request", "--yyyyyyyy"}, {"short-reply", "--yyyyyyyy"},
      {"long-reply", "--yyyyyyyy"}, {"bad-status", "--yyyyyyyy"},     {"bad-checksum", "----yy----"},
      {"none", "yyyyyyyyyy"},
  };
  for (const Applicability& kind : kinds) {
    for (size_t t = 0; t < std::size(targets); ++t) {
      const std::string text = std::string(kind.kind) + ":" + targets[t];
      const zel::emulator::FaultParse parsed = zel::emulator::readFault(text);
      if (kind.row[t] == 'y') {
        EXPECT_TRUE(parsed.fault) << text << ": " << parsed.error;
      } else {
        ASSERT_FALSE(parsed.fault) << text;
        // The message must repeat the kind and target as they were typed and then list the places
        // that are allowed.
        EXPECT_NE(parsed.error.find(std::string(kind.kind) + " cannot happen at " + targets[t]), std::string::npos)
            << parsed.error;
        EXPECT_NE(parsed.error.find("claim takes busy"), std::string::npos) << parsed.error;
        EXPECT_NE(parsed.error.find("bad-checksum only calibration and setup"), std::string::npos) << parsed.error;
      }
    }
  }
  // By opcode as by name.
  EXPECT_TRUE(zel::emulator::parseFault("bad-checksum:0xcb"));
  // 195 is 0xC3, the setup opcode, written in decimal.
  EXPECT_TRUE(zel::emulator::parseFault("bad-checksum:195"));
  // 0xd2 is the measurement, whose reply has no checksum to spoil.
  EXPECT_FALSE(zel::emulator::parseFault("bad-checksum:0xd2"));
  // Without a target a kind aims at every command, busy at the claim.
  EXPECT_FALSE(zel::emulator::parseFault("bad-checksum"));
  // Stall is allowed at every command, so its default target passes; bad-checksum gets the same
  // default and is refused for it.
  EXPECT_EQ(zel::emulator::parseFault("stall")->target, zel::emulator::kTargetAnyCommand);
}

}  // namespace
