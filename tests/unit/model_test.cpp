// The emulated instrument's fault schedule, which every transport and the
// zel-emulate command line rely on.
#include <gtest/gtest.h>

#include <vector>

#include "emulator/instrument_model.h"
#include "emulator/wire.h"

using zel::emulator::Fault;
using zel::emulator::FaultKind;
using zel::emulator::InstrumentModel;
using zel::emulator::Outcome;

namespace {

// Sends one ambient request and reports whether the reply came back whole.
bool ambientAnswers(InstrumentModel& model) {
  const std::vector<uint8_t> frame = {0xD4, 0x00, 0x00, 0x00, 0x02, 0x65, 0x10};
  if (model.onBulkOut(0x01, frame.data(), frame.size()) != Outcome::Ok) {
    return false;
  }
  const auto reply = model.onBulkIn(0x81, 64);
  return reply.outcome == Outcome::Ok && reply.bytes.size() == 5u + 6u;
}

std::vector<bool> answers(InstrumentModel& model, int times) {
  std::vector<bool> seen;
  for (int i = 0; i < times; ++i) {
    seen.push_back(ambientAnswers(model));
  }
  return seen;
}

TEST(FaultSchedule, StrikesFromTheGivenOccurrenceForTheGivenCount) {
  InstrumentModel model;
  model.addFault(*zel::emulator::parseFault("short-reply:ambient:2:2"));
  EXPECT_EQ(answers(model, 5), (std::vector<bool>{true, false, false, true, true}));
}

TEST(FaultSchedule, CountZeroLastsAndClearingRestartsTheCount) {
  InstrumentModel model;
  model.addFault(*zel::emulator::parseFault("no-answer:ambient:2"));
  EXPECT_EQ(answers(model, 4), (std::vector<bool>{true, false, false, false}));
  model.clearFaults();
  model.addFault(*zel::emulator::parseFault("no-answer:ambient:2"));
  EXPECT_EQ(answers(model, 3), (std::vector<bool>{true, false, false}));
}

TEST(FaultSyntax, ParsesNamesNumbersAndRefusesTheRest) {
  const auto busy = zel::emulator::parseFault("busy");
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->kind, FaultKind::Busy);
  EXPECT_EQ(busy->target, zel::emulator::kTargetClaim);
  const auto byOpcode = zel::emulator::parseFault("stall:0xd2:3:1");
  ASSERT_TRUE(byOpcode);
  EXPECT_EQ(byOpcode->kind, FaultKind::Stall);
  EXPECT_EQ(byOpcode->target, zel::emulator::wire::kOpMeasure);
  EXPECT_EQ(byOpcode->fromCall, 3u);
  EXPECT_EQ(byOpcode->count, 1u);
  for (const char* bad : {"", "melt", "stall:nowhere", "stall:0x100", "stall:measure:0", "stall:measure:x",
                          "stall:measure:1:2:3", "stall:measure:1:-"}) {
    EXPECT_FALSE(zel::emulator::parseFault(bad)) << bad;
  }
}

}  // namespace
