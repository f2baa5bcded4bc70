// serve --patches' gate: only the awaited patch's first report opens it.
#include <gtest/gtest.h>

#include <thread>

#include "tools/serve/patch_window.h"

namespace {

using zel::tools::serve::PaintVerdict;
using zel::tools::serve::PatchGate;

TEST(PatchGate, TakesOnlyTheFirstReportOfTheAwaitedPatch) {
  PatchGate gate;
  EXPECT_EQ(gate.painted(0), PaintVerdict::NotWaiting);
  gate.expect(3);
  EXPECT_EQ(gate.painted(2), PaintVerdict::WrongPatch);
  EXPECT_EQ(gate.painted(3), PaintVerdict::Accepted);
  // The page sends it again before the loop has woken: not a second one.
  EXPECT_EQ(gate.painted(3), PaintVerdict::NotWaiting);
  EXPECT_TRUE(gate.waitPainted(0));
  // Once the loop has taken it, nothing is awaited until it says so.
  EXPECT_FALSE(gate.waitPainted(0));
  EXPECT_EQ(gate.painted(3), PaintVerdict::NotWaiting);
  gate.expect(4);
  gate.close();
  EXPECT_EQ(gate.painted(4), PaintVerdict::NotWaiting);
}

TEST(PatchGate, WakesTheWaitingLoop) {
  PatchGate gate;
  gate.expect(0);
  std::thread page([&gate] { EXPECT_EQ(gate.painted(0), PaintVerdict::Accepted); });
  // A minute: far longer than the report takes, only a bound on a fault.
  EXPECT_TRUE(gate.waitPainted(60000));
  page.join();
}

}  // namespace
