// Ctrl-C, and the measurement it may come during: zel-read notes it rather
// than ending at once, so that a series ends with its statistics and an
// answer the instrument still owes is waited for. The handlers are the
// platform's (interrupt_posix.cpp, interrupt_windows.cpp).
#pragma once

namespace zel::tools {

// From now on Ctrl-C (SIGINT) only sets a flag that interrupted() reports;
// on Windows so do Ctrl-Break and closing the console window, which then
// waits for the run to end.
void catchInterrupt();
bool interrupted();

// A Ctrl-C while a measurement is pending (between
// beginPendingMeasurement and endPendingMeasurement) says on standard
// error, once, that the tool waits for the instrument to answer.
void beginPendingMeasurement();
void endPendingMeasurement();

// Sleeps `milliseconds`, waking early when Ctrl-C came.
void sleepUnlessInterrupted(unsigned milliseconds);

// The same, waking early also when `wake` (asked every few milliseconds)
// says so.
void sleepUnlessInterruptedOr(unsigned milliseconds, bool (*wake)());

}  // namespace zel::tools
