// Ctrl-C as zel-read takes it on POSIX: noted rather than ending the run,
// said once on standard error while a measurement is pending, and ending a
// wait early, as a resized terminal does. Each case runs in a child process
// of its own, since the flag, once set, stays for the rest of the process.
#include "tools/terminal/interrupt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "tools/terminal/terminal.h"

namespace zel::tools {
namespace {

const char kWaiting[] = "\nzel-read: interrupted; waiting for the instrument to answer the pending measurement\n";

// Longer than any wait here may take: a wait that is not ended early ends
// the child with SIGALRM instead.
constexpr unsigned kBoundSeconds = 60;
constexpr unsigned kLongerThanTheBoundMs = 2 * kBoundSeconds * 1000;

struct InterruptCase {
  const char* name;
  bool pending;      // a measurement pending from before the Ctrl-C
  bool answered;     // ... and answered before it came
  int ctrlCs;        // how many Ctrl-C came
  const char* said;  // what standard error was told
};

const InterruptCase kInterrupts[] = {
    {"no measurement pending", false, false, 1, ""},
    {"a measurement pending", true, false, 1, kWaiting},
    {"a second Ctrl-C while the same one is pending", true, false, 2, kWaiting},
    {"the measurement answered first", true, true, 1, ""},
};

TEST(Interrupt, CtrlCIsNotedAndSaysOnceThatAPendingMeasurementIsAwaited) {
  for (const InterruptCase& c : kInterrupts) {
    EXPECT_EXIT(
        {
          catchInterrupt();
          const bool before = interrupted();
          if (c.pending) beginPendingMeasurement();
          if (c.answered) endPendingMeasurement();
          for (int i = 0; i < c.ctrlCs; ++i) std::raise(SIGINT);
          std::exit(!before && interrupted() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), ::testing::StrEq(c.said))
        << c.name;
  }
}

// Ctrl-C from another thread while the wait is under way (or just before).
void ctrlCSoon(int signalNumber) {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::raise(signalNumber);
}

TEST(Interrupt, CtrlCEndsAWaitEarly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(kBoundSeconds);
        catchInterrupt();
        std::thread signaller(ctrlCSoon, SIGINT);
        sleepUnlessInterrupted(kLongerThanTheBoundMs);
        signaller.join();
        std::exit(interrupted() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Interrupt, AResizeEndsAWaitOnTheTerminalAndIsReportedOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(kBoundSeconds);
        catchInterrupt();
        catchResize();
        std::thread signaller(ctrlCSoon, SIGWINCH);
        sleepUnlessInterruptedOrResized(kLongerThanTheBoundMs);
        signaller.join();
        const bool once = resized() && !resized();
        std::exit(once && !interrupted() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zel::tools
