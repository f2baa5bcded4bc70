// The signals that end a session (SIGINT, SIGTERM, SIGHUP, SIGQUIT), held
// while zel-emulate sets up and passed on to COMMAND once it exists, so
// that none is lost before it starts and each reaches it once.
#pragma once

#include <signal.h>
#include <sys/types.h>

namespace zel::emulator {

class HeldSignals {
 public:
  // From here on the signals wait, blocked, until release(); threads
  // started meanwhile (umockdev's worker, the control channel's) inherit
  // the block, so the handler runs only on this thread.
  HeldSignals();
  // Released with no COMMAND to pass them to, when release() never came.
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

  // The signal mask from before, for COMMAND to start with.
  const sigset_t& before() const { return before_; }

  // COMMAND exists (or could not be started: child 0): each signal that
  // came while it did not is passed on now, whatever sent it, since
  // nothing else delivered it to COMMAND; from then on each is passed on
  // as it comes, until commandEnded().
  void release(pid_t child);
  void commandEnded();

 private:
  sigset_t before_;
  bool released_ = false;
};

}  // namespace zel::emulator
