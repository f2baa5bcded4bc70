// Which signals are passed on to COMMAND and which it has already: a
// terminal's Ctrl-C reaches the whole foreground process group, a kill
// aimed at zel-emulate reaches zel-emulate alone.
#include "emulator/cli/held_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <ctime>

namespace zel::emulator {

namespace {

constexpr int kForwardedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::atomic<pid_t> childPid{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "the signal handler reads childPid");

// Set before any signal is taken: whether we lead our session, as the one
// program of a tmux pane or an ssh session does.
bool leadsSession = false;

// Whether COMMAND already has the signal that reached us: a terminal's
// Ctrl-C goes to the whole foreground process group, which COMMAND shares
// with us unless it left it; so does the hang-up that follows the end of a
// session's leader. The hang-up of the terminal itself goes to the leader
// alone. A kill aimed at us (si_code SI_USER, SI_QUEUE, SI_TKILL: zero or
// below) reached us alone.
bool childAlreadyHasIt(int signalNumber, const siginfo_t& info, pid_t child) {
  const bool fromTheKernel = info.si_code > 0;
  if (signalNumber == SIGHUP && leadsSession) {
    return false;
  }
  return fromTheKernel && getpgid(child) == getpgrp();
}

void forwardSignal(int signalNumber, siginfo_t* info, void* /*context*/) {
  const pid_t child = childPid.load();
  if (child > 0 && !childAlreadyHasIt(signalNumber, *info, child)) {
    kill(child, signalNumber);
  }
}

sigset_t forwardedSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signalNumber : kForwardedSignals) {
    sigaddset(&set, signalNumber);
  }
  return set;
}

}  // namespace

HeldSignals::HeldSignals() {
  leadsSession = getsid(0) == getpid();
  struct sigaction action {};
  action.sa_sigaction = forwardSignal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kForwardedSignals) {
    sigaction(signalNumber, &action, nullptr);
  }
  const sigset_t set = forwardedSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, &before_);
}

HeldSignals::~HeldSignals() {
  if (!released_) {
    release(0);
  }
  commandEnded();
}

void HeldSignals::release(pid_t child) {
  released_ = true;
  childPid.store(child);
  const sigset_t set = forwardedSignalSet();
  const timespec now{0, 0};
  int signalNumber = 0;
  while ((signalNumber = sigtimedwait(&set, nullptr, &now)) > 0) {
    if (child > 0) {
      kill(child, signalNumber);
    }
  }
  pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

void HeldSignals::commandEnded() { childPid.store(0); }

}  // namespace zel::emulator
