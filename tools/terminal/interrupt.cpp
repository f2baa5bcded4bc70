// Ctrl-C's flag and the pending measurement, as every platform keeps them;
// catchInterrupt() and the handler it installs are the platform's.
#include "tools/terminal/interrupt.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "tools/terminal/console_handlers.h"

namespace zel::tools {

namespace {

// Lock-free atomics: safe in a signal handler, and on Windows, where the
// console's handler runs on a thread of its own, between threads too.
std::atomic<int> g_interrupted{0};
std::atomic<int> g_pending{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler needs lock-free atomics");

const char kWaitingText[] = "\nzel-read: interrupted; waiting for the instrument to answer the pending measurement\n";

constexpr unsigned kSleepSliceMs = 20;

bool never() { return false; }

}  // namespace

namespace console {

void noteInterrupt() {
  // Said once, and only with the handler's one call.
  if (g_pending != 0 && g_interrupted == 0) writeFromHandler(kWaitingText, sizeof kWaitingText - 1);
  g_interrupted = 1;
}

}  // namespace console

bool interrupted() { return g_interrupted != 0; }

void beginPendingMeasurement() { g_pending = 1; }

void endPendingMeasurement() { g_pending = 0; }

void sleepUnlessInterrupted(unsigned milliseconds) { sleepUnlessInterruptedOr(milliseconds, never); }

void sleepUnlessInterruptedOr(unsigned milliseconds, bool (*wake)()) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!interrupted() && !wake()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
    std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(kSleepSliceMs)));
  }
}

}  // namespace zel::tools
