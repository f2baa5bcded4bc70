// serve --patches' gate: only the awaited patch's first report opens it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "tools/serve/patch_window.h"

namespace {

using zel::tools::serve::PaintVerdict;
using zel::tools::serve::PatchGate;

constexpr int64_t kLoopBoundMs = 60000;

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
  // The loop waits up to a minute; the page reports once it waits.
  std::promise<void> waiting;
  std::future<bool> woken = std::async(std::launch::async, [&gate, &waiting] {
    waiting.set_value();
    return gate.waitPainted(kLoopBoundMs);
  });
  waiting.get_future().wait();
  // Give the loop the moment it takes to block in its wait, so that the
  // report wakes it rather than being found on its way in.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(gate.painted(0), PaintVerdict::Accepted);
  // Woken, the wait ends long before its bound: a gate that never woke it
  // would hold the loop for the whole minute.
  ASSERT_EQ(woken.wait_for(std::chrono::milliseconds(kLoopBoundMs / 3)), std::future_status::ready);
  EXPECT_TRUE(woken.get());
}

}  // namespace
