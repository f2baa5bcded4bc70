// zel-emulate: runs any program with an emulated instrument attached.
//
// This process owns the umockdev testbed and serves the device's ioctls in
// umockdev's worker thread; the program runs as a child with umockdev's
// preload library, so its libusb finds the emulated instrument and nothing
// else. The exit status is the child's (128 + signal when it was killed).
//
// A run is a row of steps, each holding what it set up until the run
// ends: the replayed recording, the traffic log, the capture, the
// instrument on its transport, the control channel (and its --control
// link), COMMAND's environment, COMMAND itself; then the replay's verdict.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/capture/replay.h"
#include "emulator/capture/usb_capture.h"
#include "emulator/cli/control_link.h"
#include "emulator/cli/emulate_display.h"
#include "emulator/cli/emulate_help.h"
#include "emulator/cli/emulate_subcommands.h"
#include "emulator/cli/held_signals.h"
#include "emulator/control/control_channel.h"
#include "emulator/control/control_client.h"
#include "emulator/control/control_commands.h"
#include "emulator/control/exit_status.h"
#include "emulator/options/emulate_options.h"
#include "emulator/umockdev/umockdev_control.h"

extern char** environ;

namespace {

using namespace zel::emulator;

constexpr const char* kPreload = "libumockdev-preload.so.0";

// --- The recording, the log and the capture ---------------------------------

// A capture's snap length may have cut a transfer's data: it is replayed
// as recorded, which is seldom what the instrument sent.
void warnOfCutTransfers(const std::string& file, const std::vector<RecordedTransfer>& transfers) {
  for (const RecordedTransfer& transfer : transfers) {
    if (transfer.cut) {
      std::fprintf(stderr,
                   "zel-emulate: --replay %s: warning: frame %zu was cut short by the capture's snap length; "
                   "it is replayed as recorded (%zu bytes)\n",
                   file.c_str(), transfer.frame, transfer.bytes.size());
    }
  }
}

// The recorded session of --replay (nullptr without it), the emulated
// device then taking the recorded IDs; false, having said why, for a file
// that is no capture of the instrument.
bool loadReplay(EmulateOptions& options, std::unique_ptr<ReplaySession>& replay) {
  if (options.replayFile.empty()) {
    return true;
  }
  DeviceChoice choice;
  if (!options.replayDevice.empty()) {
    choice.address = parseUsbAddress(options.replayDevice);
  }
  choice.vendorId = options.ids.vendorId;
  choice.productId = options.ids.productId;
  RecordingRead read = readRecordingFile(options.replayFile, choice);
  if (!read.recording) {
    std::fprintf(stderr, "zel-emulate: --replay %s: %s\n", options.replayFile.c_str(), read.error.c_str());
    return false;
  }
  warnOfCutTransfers(options.replayFile, read.recording->transfers);
  // The host looks for the device that was recorded.
  if (read.recording->vendorId && read.recording->productId) {
    options.ids = {*read.recording->vendorId, *read.recording->productId};
  }
  replay = std::make_unique<ReplaySession>(std::move(read.recording->transfers), options.replayTiming);
  replay->reportMismatchTo(
      [](const std::string& what) { std::fprintf(stderr, "zel-emulate: replay: %s\n", what.c_str()); });
  return true;
}

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using LogFile = std::unique_ptr<FILE, FileCloser>;

// --log FILE, open for the run (null without it); false, having said why,
// when it cannot be written.
bool openLog(const std::string& path, LogFile& log) {
  if (path.empty()) {
    return true;
  }
  // "e": close-on-exec, so that COMMAND does not hold it open.
  log.reset(std::fopen(path.c_str(), "we"));
  if (!log) {
    std::fprintf(stderr, "zel-emulate: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

// --capture FILE, open for the run (null without it); false, having said
// why, when it cannot be written.
bool openCapture(const EmulateOptions& options, std::unique_ptr<CaptureWriter>& capture) {
  if (options.captureFile.empty()) {
    return true;
  }
  try {
    capture = std::make_unique<CaptureWriter>(options.captureFile, options.ids);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zel-emulate: %s\n", error.what());
    return false;
  }
  return true;
}

// --- The instrument and its control channel ---------------------------------

// The instrument on the umockdev transport for the run: the faults asked
// for, answering from the replay when there is one, each exchange shown to
// the log and the capture; those are let go before the transport ends.
class ServedInstrument {
 public:
  ServedInstrument(const EmulateOptions& options, ReplaySession* replay, FILE* log, CaptureWriter* capture)
      : device_(options.config, options.ids) {
    // A session may last days: what the log was given is not kept.
    device_.dropReportedTraffic();
    for (const Fault& fault : options.faults) {
      device_.addFault(fault);
    }
    device_.answerFrom(replay);
    if (log != nullptr || capture != nullptr) {
      device_.setTrafficObserver([log, capture](const TrafficRecord& record) {
        if (log != nullptr) {
          std::fprintf(log, "%s\n", formatTraffic(record).c_str());
          std::fflush(log);
        }
        if (capture != nullptr) {
          capture->write(record);
        }
      });
    }
  }
  ~ServedInstrument() {
    device_.setTrafficObserver(nullptr);
    device_.answerFrom(nullptr);
  }
  ServedInstrument(const ServedInstrument&) = delete;
  ServedInstrument& operator=(const ServedInstrument&) = delete;

  UmockdevTransport& device() { return device_; }

 private:
  UmockdevTransport device_;
};

// The control channel's socket, for COMMAND and 'zel-emulate control',
// with the --control link to it; both go at the end of the run.
class ServedControl {
 public:
  ServedControl(UmockdevTransport& device, ControlledDisplay* display, const EmulateOptions& options)
      : channel_([&device, display](const std::string& line) { return runControlCommand(device, line, display); }),
        link_(options.controlPath, channel_.path()) {
    if (options.verbose) {
      std::fprintf(stderr, "zel-emulate: control socket %s\n",
                   (options.controlPath.empty() ? channel_.path() : options.controlPath).c_str());
    }
  }

  const std::string& path() const { return channel_.path(); }

 private:
  ControlChannel channel_;
  ControlLink link_;
};

// --- COMMAND ------------------------------------------------------------------

// COMMAND's environment: ours with umockdev's preload in front of any
// preload already asked for, the testbed to talk to, and the control
// channel in place of any it inherited.
std::vector<std::string> childEnvironment(const std::string& umockdevDir, const std::string& controlPath) {
  const std::string preloadVariable = "LD_PRELOAD=";
  const std::string asanVariable = "ASAN_OPTIONS=";
  const std::string umockdevVariable = "UMOCKDEV_DIR=";
  const std::string controlVariable = std::string(kControlVariable) + "=";
  std::vector<std::string> environment;
  std::string preload = kPreload;
  std::string asanOptions;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.rfind(preloadVariable, 0) == 0) {
      const std::string existing = text.substr(preloadVariable.size());
      if (!existing.empty()) {
        preload += " " + existing;
      }
    } else if (text.rfind(asanVariable, 0) == 0) {
      asanOptions = text.substr(asanVariable.size());
    } else if (text.rfind(umockdevVariable, 0) != 0 && text.rfind(controlVariable, 0) != 0) {
      environment.push_back(text);
    }
  }
  environment.push_back(preloadVariable + preload);
  environment.push_back(umockdevVariable + umockdevDir);
  environment.push_back(controlVariable + controlPath);
  // A program built with AddressSanitizer refuses to start when another
  // library is preloaded before its runtime, which the preload always is.
  if (asanOptions.find("verify_asan_link_order") == std::string::npos) {
    asanOptions += asanOptions.empty() ? "" : ":";
    asanOptions += "verify_asan_link_order=0";
  }
  environment.push_back(asanVariable + asanOptions);
  return environment;
}

// posix_spawn's attributes: COMMAND starts with the signal mask from
// before zel-emulate held its signals.
class SpawnAttributes {
 public:
  explicit SpawnAttributes(const sigset_t& mask) {
    posix_spawnattr_init(&attributes_);
    posix_spawnattr_setsigmask(&attributes_, &mask);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// COMMAND's exit status, once it ended (128 + N for signal N).
int waitForCommand(pid_t pid) {
  int waitStatus = 0;
  while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  return WIFSIGNALED(waitStatus) ? kSignalBase + WTERMSIG(waitStatus) : WEXITSTATUS(waitStatus);
}

// Starts COMMAND with `environment`, passes it the signals held so far,
// and gives its exit status; env(1)'s statuses when it cannot start.
int runCommand(char** command, std::vector<std::string> environment, HeldSignals& signals) {
  std::vector<char*> envp;
  for (std::string& entry : environment) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  pid_t pid = 0;
  const SpawnAttributes attributes(signals.before());
  const int spawnError = posix_spawnp(&pid, command[0], nullptr, attributes.get(), command, envp.data());
  signals.release(spawnError == 0 ? pid : 0);
  if (spawnError != 0) {
    std::fprintf(stderr, "zel-emulate: cannot run %s: %s\n", command[0], std::strerror(spawnError));
    return spawnError == ENOENT ? kCommandNotFound : kCommandNotExecutable;
  }
  const int status = waitForCommand(pid);
  signals.commandEnded();
  return status;
}

// COMMAND run against the instrument, which outlives it until the child's
// last close() has reached the worker.
int serveCommand(const EmulateOptions& options, HeldSignals& signals, ControlledDisplay* display, ReplaySession* replay,
                 FILE* log, CaptureWriter* capture) {
  ServedInstrument instrument(options, replay, log, capture);
  const ServedControl control(instrument.device(), display, options);
  const int status =
      runCommand(options.command, childEnvironment(instrument.device().umockdevDir(), control.path()), signals);
  instrument.device().waitUntilDisconnected(std::chrono::seconds(2));
  return status;
}

// The replay's verdict on the run: a mismatch (told as it happened) gives
// kReplayMismatch; what the host left unasked is told.
int replayVerdict(int status, const ReplaySession* replay) {
  if (replay == nullptr) {
    return status;
  }
  if (replay->mismatch()) {
    return kReplayMismatch;
  }
  if (replay->remaining() > 0) {
    std::fprintf(stderr, "zel-emulate: replay: %s\n", replay->unreplayed().c_str());
  }
  return status;
}

int run(EmulateOptions options, HeldSignals& signals, ControlledDisplay* display) {
  std::unique_ptr<ReplaySession> replay;
  if (!loadReplay(options, replay)) {
    return kUsageError;
  }
  LogFile log;
  std::unique_ptr<CaptureWriter> capture;
  if (!openLog(options.logFile, log) || !openCapture(options, capture)) {
    return kEmulatorFailed;
  }
  const int status = serveCommand(options, signals, display, replay.get(), log.get(), capture.get());
  return replayVerdict(status, replay.get());
}

int emulate(int argc, char** argv) {
  if (const std::optional<int> status = runSubcommand(argc, argv)) {
    return *status;
  }
  EmulateOptions options;
  if (const std::optional<std::string> refused = parseOptions(argc, argv, options)) {
    return refuseCommandLine(*refused);
  }
  if (options.help || options.version) {
    (options.help ? printHelp : printVersion)(stdout);
    return 0;
  }
  if (preloadActive()) {
    std::fprintf(stderr, "zel-emulate: already running under umockdev's preload (LD_PRELOAD); run it outside\n");
    return kUsageError;
  }
  std::unique_ptr<ControlledDisplay> display;
  if (!options.displayProfile.empty()) {
    std::string why;
    display = aimAtDisplay(options, why);
    if (!display) {
      return refuseCommandLine(why);
    }
  }
  // Held from before anything is set up, so that none is lost before
  // COMMAND starts.
  HeldSignals signals;
  return run(options, signals, display.get());
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return emulate(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zel-emulate: %s\n", error.what());
    return kEmulatorFailed;
  }
}
