// zel-emulate's own exit statuses, the same for both of its programs and
// for its control and show subcommands; otherwise zel-emulate exits with
// COMMAND's status. 125 to 127 are env(1)'s.
#pragma once

namespace zel::emulator {

// A wrong command line (an option, a value, a replayed file that is no
// capture of the instrument).
constexpr int kUsageError = 2;
// A replay whose host asked for something the recording does not hold.
constexpr int kReplayMismatch = 3;
// The emulation could not be set up, or (control, show) there is no
// channel to talk to.
constexpr int kEmulatorFailed = 125;
constexpr int kCommandNotExecutable = 126;
constexpr int kCommandNotFound = 127;
// 128 + N: signal N ended COMMAND.
constexpr int kSignalBase = 128;

}  // namespace zel::emulator
