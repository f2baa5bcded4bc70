// zel-emulate: runs any program with an emulated instrument attached.
//
// This process owns the umockdev testbed and serves the device's ioctls in
// umockdev's worker thread; the program runs as a child with umockdev's
// preload library, so its libusb finds the emulated instrument and nothing
// else. The exit status is the child's (128 + signal when it was killed).
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "emulator/capture/replay.h"
#include "emulator/capture/usb_capture.h"
#include "emulator/cli/emulate_display.h"
#include "emulator/cli/emulate_help.h"
#include "emulator/options/emulate_options.h"
#include "emulator/control/control_channel.h"
#include "emulator/control/control_client.h"
#include "emulator/control/control_commands.h"
#include "emulator/umockdev/umockdev_control.h"

extern char** environ;

namespace {

using zel::emulator::EmulatedDisplay;
using zel::emulator::EmulateOptions;
using zel::emulator::Fault;
using zel::emulator::kUsageError;

// Our own failures, as env(1) reports them.
constexpr int kEmulatorFailed = 125;
constexpr int kCommandNotExecutable = 126;
constexpr int kCommandNotFound = 127;
constexpr int kSignalBase = 128;
// A replay whose host asked for something the recording does not hold.
constexpr int kReplayMismatch = 3;
constexpr const char* kPreload = "libumockdev-preload.so.0";

// The child's environment: ours with umockdev's preload in front of any
// preload already asked for, and the testbed to talk to.
std::vector<std::string> childEnvironment(const std::string& umockdevDir) {
  std::vector<std::string> environment;
  std::string preload = kPreload;
  std::string asanOptions;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.rfind("LD_PRELOAD=", 0) == 0) {
      const std::string existing = text.substr(std::strlen("LD_PRELOAD="));
      if (!existing.empty()) {
        preload += " " + existing;
      }
    } else if (text.rfind("ASAN_OPTIONS=", 0) == 0) {
      asanOptions = text.substr(std::strlen("ASAN_OPTIONS="));
    } else if (text.rfind("UMOCKDEV_DIR=", 0) != 0) {
      environment.push_back(text);
    }
  }
  environment.push_back("LD_PRELOAD=" + preload);
  environment.push_back("UMOCKDEV_DIR=" + umockdevDir);
  // A program built with AddressSanitizer refuses to start when another
  // library is preloaded before its runtime, which the preload always is.
  if (asanOptions.find("verify_asan_link_order") == std::string::npos) {
    asanOptions += asanOptions.empty() ? "" : ":";
    asanOptions += "verify_asan_link_order=0";
  }
  environment.push_back("ASAN_OPTIONS=" + asanOptions);
  return environment;
}

// The signals that end a session, passed on to COMMAND.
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

// From here on the signals wait, blocked, until COMMAND exists; threads
// started meanwhile (umockdev's worker, the control channel's) inherit the
// block, so the handler runs only on this thread. Gives the mask before.
sigset_t holdTerminationSignals() {
  leadsSession = getsid(0) == getpid();
  struct sigaction action {};
  action.sa_sigaction = forwardSignal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kForwardedSignals) {
    sigaction(signalNumber, &action, nullptr);
  }
  const sigset_t set = forwardedSignalSet();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &set, &before);
  return before;
}

// COMMAND exists (or could not be started: child 0): each signal that came
// while it did not is passed on now, whatever sent it, since nothing else
// delivered it to COMMAND; then they are no longer held.
void releaseTerminationSignals(pid_t child, const sigset_t& before) {
  childPid.store(child);
  const sigset_t set = forwardedSignalSet();
  const timespec now{0, 0};
  int signalNumber = 0;
  while ((signalNumber = sigtimedwait(&set, nullptr, &now)) > 0) {
    if (child > 0) {
      kill(child, signalNumber);
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Whether a link at path leads to a socket that someone still serves.
bool linkIsLive(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
    return true;  // not a link of ours: left alone
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    return true;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool answers = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  const bool gone = !answers && (errno == ECONNREFUSED || errno == ENOENT);
  if (fd >= 0) {
    close(fd);
  }
  return !gone;
}

// --control PATH: a link to the socket in its private folder, so that the
// folder's mode still decides who may connect. Empty when none was asked
// for; throws when PATH cannot be made. A link that a killed run left
// (its socket gone or no longer served) is replaced.
class ControlLink {
 public:
  ControlLink(const std::string& linkPath, const std::string& socketPath) : path_(linkPath) {
    if (path_.empty()) {
      return;
    }
    int made = symlink(socketPath.c_str(), path_.c_str());
    if (made != 0 && errno == EEXIST && !linkIsLive(path_) && unlink(path_.c_str()) == 0) {
      made = symlink(socketPath.c_str(), path_.c_str());
    }
    if (made != 0) {
      const int error = errno;
      path_.clear();
      throw std::runtime_error("--control " + linkPath + ": " + std::strerror(error) +
                               (error == EEXIST ? " (and it is no link to a dead channel)" : ""));
    }
  }
  ~ControlLink() {
    if (!path_.empty()) {
      unlink(path_.c_str());
    }
  }
  ControlLink(const ControlLink&) = delete;
  ControlLink& operator=(const ControlLink&) = delete;

 private:
  std::string path_;
};

// A capture's snap length may have cut a transfer's data: it is replayed
// as recorded, which is seldom what the instrument sent.
void warnOfCutTransfers(const std::string& file, const std::vector<zel::emulator::RecordedTransfer>& transfers) {
  for (const zel::emulator::RecordedTransfer& transfer : transfers) {
    if (transfer.cut) {
      std::fprintf(stderr,
                   "zel-emulate: --replay %s: warning: frame %zu was cut short by the capture's snap length; "
                   "it is replayed as recorded (%zu bytes)\n",
                   file.c_str(), transfer.frame, transfer.bytes.size());
    }
  }
}

// The recorded session of --replay, or nullptr without it; exits with
// kUsageError for a file that is no capture of the instrument.
std::unique_ptr<zel::emulator::ReplaySession> loadReplay(EmulateOptions& options) {
  if (options.replayFile.empty()) {
    return nullptr;
  }
  zel::emulator::DeviceChoice choice;
  if (!options.replayDevice.empty()) {
    choice.address = zel::emulator::parseUsbAddress(options.replayDevice);
  }
  choice.vendorId = options.ids.vendorId;
  choice.productId = options.ids.productId;
  zel::emulator::RecordingRead read = zel::emulator::readRecordingFile(options.replayFile, choice);
  if (!read.recording) {
    std::fprintf(stderr, "zel-emulate: --replay %s: %s\n", options.replayFile.c_str(), read.error.c_str());
    std::exit(kUsageError);
  }
  warnOfCutTransfers(options.replayFile, read.recording->transfers);
  // The host looks for the device that was recorded.
  if (read.recording->vendorId && read.recording->productId) {
    options.ids = {*read.recording->vendorId, *read.recording->productId};
  }
  auto replay =
      std::make_unique<zel::emulator::ReplaySession>(std::move(read.recording->transfers), options.replayTiming);
  replay->reportMismatchTo(
      [](const std::string& what) { std::fprintf(stderr, "zel-emulate: replay: %s\n", what.c_str()); });
  return replay;
}

int run(EmulateOptions options, const sigset_t& signalsBefore, const EmulatedDisplay* display) {
  const std::unique_ptr<zel::emulator::ReplaySession> replay = loadReplay(options);
  FILE* log = nullptr;
  if (!options.logFile.empty()) {
    // "e": close-on-exec, so that COMMAND does not hold it open.
    log = std::fopen(options.logFile.c_str(), "we");
    if (log == nullptr) {
      std::fprintf(stderr, "zel-emulate: cannot write %s: %s\n", options.logFile.c_str(), std::strerror(errno));
      releaseTerminationSignals(0, signalsBefore);
      return kEmulatorFailed;
    }
  }
  std::unique_ptr<zel::emulator::CaptureWriter> capture;
  if (!options.captureFile.empty()) {
    try {
      capture = std::make_unique<zel::emulator::CaptureWriter>(options.captureFile, options.ids);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "zel-emulate: %s\n", error.what());
      if (log != nullptr) {
        std::fclose(log);
      }
      releaseTerminationSignals(0, signalsBefore);
      return kEmulatorFailed;
    }
  }
  int status = kEmulatorFailed;
  {
    zel::emulator::UmockdevTransport device(options.config, options.ids);
    // A session may last days: what the log was given is not kept.
    device.dropReportedTraffic();
    for (const Fault& fault : options.faults) {
      device.addFault(fault);
    }
    device.answerFrom(replay.get());
    if (log != nullptr || capture) {
      device.setTrafficObserver([log, &capture](const zel::emulator::TrafficRecord& record) {
        if (log != nullptr) {
          std::fprintf(log, "%s\n", zel::emulator::formatTraffic(record).c_str());
          std::fflush(log);
        }
        if (capture) {
          capture->write(record);
        }
      });
    }

    // The control channel's socket, for COMMAND and 'zel-emulate control'.
    zel::emulator::DisplayColours colours;
    if (display != nullptr) {
      colours = [display](const std::array<double, 3>& rgb) { return display->shown(rgb); };
    }
    zel::emulator::ControlChannel control([&device, &colours](const std::string& line) {
      return zel::emulator::runControlCommand(device, line, colours);
    });
    std::vector<std::string> environment = childEnvironment(device.umockdevDir());
    environment.erase(
        std::remove_if(environment.begin(), environment.end(),
                       [](const std::string& entry) { return entry.rfind("ZEL_EMULATE_CONTROL=", 0) == 0; }),
        environment.end());
    environment.push_back("ZEL_EMULATE_CONTROL=" + control.path());
    const ControlLink link(options.controlPath, control.path());
    if (options.verbose) {
      std::fprintf(stderr, "zel-emulate: control socket %s\n",
                   (options.controlPath.empty() ? control.path() : options.controlPath).c_str());
    }
    std::vector<char*> envp;
    for (std::string& entry : environment) {
      envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &signalsBefore);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int spawnError = posix_spawnp(&pid, options.command[0], nullptr, &attributes, options.command, envp.data());
    posix_spawnattr_destroy(&attributes);
    releaseTerminationSignals(spawnError == 0 ? pid : 0, signalsBefore);
    if (spawnError != 0) {
      std::fprintf(stderr, "zel-emulate: cannot run %s: %s\n", options.command[0], std::strerror(spawnError));
      status = spawnError == ENOENT ? kCommandNotFound : kCommandNotExecutable;
    } else {
      int waitStatus = 0;
      while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
      }
      childPid.store(0);
      status = WIFSIGNALED(waitStatus) ? kSignalBase + WTERMSIG(waitStatus) : WEXITSTATUS(waitStatus);
      // The child's last close() may still be on its way to the worker.
      device.waitUntilDisconnected(std::chrono::seconds(2));
    }
    device.setTrafficObserver(nullptr);
    device.answerFrom(nullptr);
  }
  // The mismatch itself was told as it happened.
  if (replay && replay->mismatch()) {
    status = kReplayMismatch;
  } else if (replay && replay->remaining() > 0) {
    std::fprintf(stderr, "zel-emulate: replay: %s\n", replay->unreplayed().c_str());
  }
  if (log != nullptr) {
    std::fclose(log);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc >= 2 && std::strcmp(argv[1], "control") == 0) {
      return zel::emulator::runControlClient(argc - 2, argv + 2);
    }
    if (argc >= 2 && std::strcmp(argv[1], "show") == 0) {
      return zel::emulator::runShowClient(argc - 2, argv + 2);
    }
    EmulateOptions options;
    if (const std::optional<std::string> refused = zel::emulator::parseOptions(argc, argv, options)) {
      return zel::emulator::refuseCommandLine(*refused);
    }
    if (options.help || options.version) {
      (options.help ? zel::emulator::printHelp : zel::emulator::printVersion)(stdout);
      return 0;
    }
    if (zel::emulator::preloadActive()) {
      std::fprintf(stderr, "zel-emulate: already running under umockdev's preload (LD_PRELOAD); run it outside\n");
      return kUsageError;
    }
    // Held from before anything is set up, so that none is lost before
    // COMMAND starts.
    std::unique_ptr<EmulatedDisplay> display;
    if (!options.displayProfile.empty()) {
      std::string why;
      display = zel::emulator::aimAtDisplay(options, why);
      if (!display) {
        return zel::emulator::refuseCommandLine(why);
      }
    }
    const sigset_t signalsBefore = holdTerminationSignals();
    return run(options, signalsBefore, display.get());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zel-emulate: %s\n", error.what());
    return kEmulatorFailed;
  }
}
