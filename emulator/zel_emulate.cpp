// zel-emulate: runs any program with an emulated instrument attached.
//
// This process owns the umockdev testbed and serves the device's ioctls in
// umockdev's worker thread; the program runs as a child with umockdev's
// preload library, so its libusb finds the emulated instrument and nothing
// else. The exit status is the child's (128 + signal when it was killed).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "emulator/colour_range.h"
#include "emulator/control_channel.h"
#include "emulator/control_client.h"
#include "emulator/control_commands.h"
#include "emulator/decimal_syntax.h"
#include "emulator/emulated_instrument.h"
#include "emulator/instrument_model.h"
#include "emulator/scene.h"
#include "tools/number_syntax.h"

// main either becomes the control client or goes through parseOptions, checkColours and run.
// Options gathers what the command line asked for, and wrong input ends the process in usageError
// before a device exists. run builds the device, adds faults and the log observer, opens the
// control channel and starts the child with an environment that leads to both. It then waits,
// while the signal handler passes termination signals on through childPid, and turns the child's
// wait status into our exit status.
extern char** environ;

namespace {

using zel::emulator::Fault;
using zel::emulator::InstrumentConfig;

// Our own failures, as env(1) reports them.
constexpr int kUsageError = 2;
constexpr int kEmulatorFailed = 125;
constexpr int kCommandNotExecutable = 126;
constexpr int kCommandNotFound = 127;
constexpr int kSignalBase = 128;
// A bare library name without a path, so the dynamic loader searches its usual directories for it.
constexpr const char* kPreload = "libumockdev-preload.so.0";

// This is a printf format: it takes the product ID first and the vendor ID second, and a literal
// per cent sign would have to be doubled. Limits and defaults are written out by hand, so a change
// to one in the code needs the same change here.
const char* const kHelp =
    "Usage: zel-emulate [options] -- COMMAND [ARGS...]\n"
    "       zel-emulate control [LINE...]\n"
    "\n"
    "Runs COMMAND with an emulated instrument attached to real libusb, and\n"
    "exits with COMMAND's exit status (128 + N when signal N killed it;\n"
    "125 when the emulation could not be set up, 126 or 127 when COMMAND\n"
    "could not be run, 2 for a wrong option).\n"
    "COMMAND needs no change: any program that uses libzel (or libusb) sees\n"
    "the emulated instrument and no real device.\n"
    "\n"
    "Options:\n"
    "  --product-id ID   USB product ID to emulate (default %#06x; the vendor\n"
    "                    ID is the one libzel was built for, %#06x)\n"
    "  --model N         model byte, 0 to 255 (default 11, the model with\n"
    "                    four selectable calibrations)\n"
    "  --id-text TEXT    identification text, up to 8 bytes, padded with\n"
    "                    spaces (default EMULATED)\n"
    "  --xyz X,Y,Z       the colour to measure, CIE X, Y, Z (default\n"
    "                    95.047,100,108.883); the instrument derives its raw\n"
    "                    counts from it through the calibration in use\n"
    "  --counts C0,C1,C2,C3\n"
    "                    fixed raw counts, 0 to 65535, instead of --xyz\n"
    "  --ambient N       ambient-light value, 0 to 65535 (default 1234)\n"
    "  --scene FILE      a list of colours and ambient values, one a line:\n"
    "                    each measurement takes the next colour, each ambient\n"
    "                    reading the next ambient value; the last one stays\n"
    "                    (see SCENE below)\n"
    "  --measure-ms N    the reply to a measurement comes N ms after the\n"
    "                    request, as the integration time makes it (default 0;\n"
    "                    the host gives up after 5000)\n"
    "  --ambient-ms N    the same for an ambient reading (default 0)\n"
    "  --noise PERCENT   each measurement's counts vary with this relative\n"
    "                    standard deviation, 0 to 10 (default 0: exact)\n"
    "  --seed N          the noise's seed, 0 to 2^64-1; the same seed gives\n"
    "                    the same readings on every platform (default 1)\n"
    "  --fault FAULT     make the instrument misbehave; may be repeated\n"
    "  --log FILE        write the USB traffic to FILE, one line per exchange\n"
    "  --help            show this text\n"
    "\n"
    "FAULT: KIND[:TARGET[:FROM[:COUNT]]]\n"
    "  KIND    no-answer       the reply never comes (the host times out)\n"
    "          stall           the reply endpoint (or the open request) stalls\n"
    "          reject-request  the request frame is stalled\n"
    "          short-reply     the reply is one byte short\n"
    "          long-reply      the reply is one byte long\n"
    "          bad-status      the reply's status byte reports an error\n"
    "          bad-checksum    the record's checksum is off by one\n"
    "          unplug          the instrument vanishes after the request\n"
    "          busy            interface 0 is held by another program\n"
    "  TARGET  a command: id-text, identity, calibration, setup, measure,\n"
    "          ambient, or an opcode such as 0xd2; open (the request that\n"
    "          opens every connection); claim; any (every command; the\n"
    "          default, except for busy, which means claim)\n"
    "  FROM    the first occurrence of TARGET that is hit, from 1 (default 1)\n"
    "  COUNT   how many occurrences are hit; 0 means all from FROM on\n"
    "          (default 0)\n"
    "Examples: --fault busy   --fault stall:open   --fault no-answer:measure:2:1\n"
    "\n"
    "SCENE and the control channel: one command a line;\n"
    "  xyz X,Y,Z   counts C0,C1,C2,C3   ambient N   (# starts a comment)\n"
    "The control channel also takes: fault FAULT, clear-faults, unplug, plug.\n"
    "COMMAND finds the channel's socket in ZEL_EMULATE_CONTROL; from a shell,\n"
    "'zel-emulate control LINE...' sends lines and prints each answer (ok, or\n"
    "error: and why); it exits 0 when every answer was ok, 1 when not, 125\n"
    "when there is no channel.\n"
    "\n"
    "COMMAND runs with LD_PRELOAD=libumockdev-preload.so.0 (before any preload\n"
    "of its own), UMOCKDEV_DIR set to the emulation's directory, and\n"
    "verify_asan_link_order=0 added to ASAN_OPTIONS, so that programs built\n"
    "with AddressSanitizer start too.\n";

// The range of the default instrument, from its own calibrations.
void printRange(FILE* out) {
  // The default configuration is used whatever options stand before --help, because the text
  // speaks of the default instrument only.
  const InstrumentConfig config = zel::emulator::defaultConfig();
  const auto white = zel::emulator::largestLuminance(config, zel::emulator::kD65White);
  std::fprintf(out,
               "\n"
               "RANGE: a colour is shown when every calibration's counts stay within 0 to\n"
               "65535; --xyz, a scene or the control channel asking for more is refused\n"
               "(exit status 2 at the start), with the largest Y at its chromaticity.\n"
               "Nothing is clamped. The default instrument shows a D65 white from Y = 0\n"
               "up to Y = %.0f cd/m2, every colour inside the spectral locus up to\n"
               "Y = %.0f cd/m2, and the primaries of sRGB, Display P3 and BT.2020 at the\n"
               "luminance they have on a display whose white is Y = 1000 cd/m2. With\n"
               "--noise the range leaves room for five standard deviations.\n",
               white ? *white : 0.0, zel::emulator::kLocusLuminance);
}

void usage(FILE* out) {
  const zel::emulator::UsbIds ids = zel::emulator::defaultUsbIds();
  // The width of six in the format includes the 0x, so an ID of 0x12 is printed as 0x0012.
  std::fprintf(out, kHelp, ids.productId, ids.vendorId);
  printRange(out);
}

// Since this never returns, callers can use an optional's value right after their check. std::exit
// does not unwind the stack, so calling it from run would skip the device's destructor.
[[noreturn]] void usageError(const std::string& message) {
  std::fprintf(stderr, "zel-emulate: %s\nTry 'zel-emulate --help'.\n", message.c_str());
  std::exit(kUsageError);
}

// Base 0 lets strtoul take decimal, hexadecimal and octal: "16", "0x10" and "020" all give 16.
// Anything empty, above max or followed by other characters gives nullopt.
std::optional<unsigned long> parseUnsigned(const char* text, unsigned long max) {
  // strtoul accepts a minus sign and wraps the value round, so a leading one is refused before the
  // call.
  if (text == nullptr || *text == '\0' || *text == '-') {
    return std::nullopt;
  }
  char* end = nullptr;
  // strtoul reports an overflow through errno but doesn't clear it on success, so an old error
  // would otherwise look like a new one.
  errno = 0;
  const unsigned long value = std::strtoul(text, &end, 0);
  if (errno != 0 || *end != '\0' || value > max) {
    return std::nullopt;
  }
  return value;
}

// Empty fields are kept, so that callers can count and refuse them: "1,,3" gives "1", "" and "3",
// and an empty text gives one empty part.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(',', start);
    // Without a further comma, end is npos and the length is larger than what is left; substr cuts
    // it to the rest of the text.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) {
      return parts;
    }
    start = end + 1;
  }
}

struct Options {
  InstrumentConfig config = zel::emulator::defaultConfig();
  zel::emulator::UsbIds ids = zel::emulator::defaultUsbIds();
  std::vector<Fault> faults;
  std::string logFile;
  // Kept for the messages of checkColours; the scene itself is already in config.
  std::string sceneFile;
  // Points into main's argv and owns nothing.
  char** command = nullptr;
};

// The longest integration time that makes sense: past 5000 ms the host
// has given up already.
constexpr uint64_t kLongestDelayMs = 600000;
constexpr double kLargestNoisePercent = 10.0;

// False means only that the name is not one of these, so that applyOption can try the next
// handler. A bad value does not return at all, because usageError ends the process.
bool applyTimingOrNoiseOption(Options& options, const std::string& name, const char* value) {
  if (name == "--measure-ms" || name == "--ambient-ms") {
    const auto ms = zel::cli::parseNumber(value, kLongestDelayMs);
    if (!ms) {
      usageError(name + " wants a number of milliseconds from 0 to 600000");
    }
    (name == "--measure-ms" ? options.config.measureDelayMs : options.config.ambientDelayMs) =
        static_cast<unsigned>(*ms);
  } else if (name == "--noise") {
    const auto percent = zel::emulator::parseDecimal(value);
    if (!percent || *percent < 0.0 || *percent > kLargestNoisePercent) {
      usageError("--noise wants a percentage from 0 to 10");
    }
    options.config.noisePercent = *percent;
  } else if (name == "--seed") {
    const auto seed = zel::cli::parseNumber(value, UINT64_MAX);
    if (!seed) {
      usageError("--seed wants a number from 0 to 18446744073709551615");
    }
    options.config.noiseSeed = *seed;
  } else {
    return false;
  }
  return true;
}

// The file is read and parsed at once, but its colours are not checked against the range yet: a
// --noise further along the command line would change the result. checkColours does it when all
// options are known.
bool applySceneOption(Options& options, const std::string& name, const char* value) {
  if (name != "--scene") {
    return false;
  }
  FILE* file = std::fopen(value, "r");
  if (file == nullptr) {
    usageError(std::string("--scene: cannot read ") + value + ": " + std::strerror(errno));
  }
  std::string text;
  char chunk[4096];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    text.append(chunk, n);
  }
  std::fclose(file);
  const zel::emulator::SceneParse parsed = zel::emulator::parseScene(text);
  if (!parsed.scene) {
    usageError(std::string("--scene ") + value + ": " + parsed.error);
  }
  // A second --scene replaces the first one, and the file name changes with it, so that a message
  // names the scene in use.
  options.config.scene = *parsed.scene;
  options.sceneFile = value;
  return true;
}

// Every colour the instrument is to show must be within its range, with
// the noise asked for: refused here rather than clamped later.
void checkColours(const Options& options) {
  const InstrumentConfig& config = options.config;
  // After --counts there is no target colour, and nothing to check here.
  if (config.targetXyz) {
    const auto& xyz = *config.targetXyz;
    // An empty text means that the colour can be shown; otherwise it says why not.
    const std::string problem = zel::emulator::colourProblem(config, xyz);
    if (!problem.empty()) {
      char target[128];
      std::snprintf(target, sizeof target, "%g,%g,%g", xyz[0], xyz[1], xyz[2]);
      usageError(std::string("--xyz ") + target + ": cannot show this colour: " + problem);
    }
  }
  for (const zel::emulator::SceneLine& line : config.scene.colours) {
    if (line.kind != zel::emulator::SceneLine::Kind::Xyz) {
      continue;
    }
    const std::string problem = zel::emulator::colourProblem(config, line.xyz);
    if (!problem.empty()) {
      // The number was stored with the scene line, so the message points to the right place
      // although lines of other kinds are skipped.
      usageError("--scene " + options.sceneFile + ": line " + std::to_string(line.lineNumber) +
                 ": cannot show this colour: " + problem);
    }
  }
}

// Options are applied in command-line order, so a repeated one overwrites its earlier value;
// --fault adds to a list instead.
void applyOption(Options& options, const std::string& name, const char* value) {
  if (name == "--product-id") {
    const auto id = parseUnsigned(value, 0xFFFF);
    if (!id) {
      usageError("--product-id wants a number from 0 to 0xffff");
    }
    options.ids.productId = static_cast<uint16_t>(*id);
  } else if (name == "--model") {
    const auto model = parseUnsigned(value, 0xFF);
    if (!model) {
      usageError("--model wants a number from 0 to 255");
    }
    options.config.model = static_cast<uint8_t>(*model);
  } else if (name == "--id-text") {
    const size_t length = std::strlen(value);
    // The array has a fixed size and memcpy below doesn't check it, so this test must come first.
    if (length > options.config.idText.size()) {
      usageError("--id-text takes at most 8 bytes");
    }
    // Filled with spaces before the copy, or a short text would keep the end of the default: ABC
    // must become ABC and five spaces, not ABCLATED.
    options.config.idText.fill(' ');
    std::memcpy(options.config.idText.data(), value, length);
  } else if (name == "--xyz") {
    const std::vector<std::string> parts = splitList(value);
    std::array<double, 3> xyz{};
    // A wrong number of parts keeps the loop from starting, so parts[i] always exists inside it.
    bool valid = parts.size() == xyz.size();
    for (size_t i = 0; valid && i < xyz.size(); ++i) {
      char* end = nullptr;
      xyz[i] = std::strtod(parts[i].c_str(), &end);
      // strtod returns 0 for an empty text and accepts "nan" and "inf", so both need a test of
      // their own. The test of end refuses trailing characters, as in "1x".
      valid = !parts[i].empty() && *end == '\0' && std::isfinite(xyz[i]);
    }
    if (!valid) {
      usageError("--xyz wants three numbers, X,Y,Z");
    }
    options.config.targetXyz = xyz;
  } else if (name == "--counts") {
    const std::vector<std::string> parts = splitList(value);
    if (parts.size() != options.config.counts.size()) {
      usageError("--counts wants four numbers, C0,C1,C2,C3");
    }
    for (size_t i = 0; i < parts.size(); ++i) {
      const auto count = parseUnsigned(parts[i].c_str(), 0xFFFF);
      if (!count) {
        usageError("--counts wants four numbers from 0 to 65535");
      }
      options.config.counts[i] = static_cast<uint16_t>(*count);
    }
    // The fixed counts stand in place of a target colour, so one left from the defaults is
    // removed.
    options.config.targetXyz.reset();
  } else if (name == "--ambient") {
    const auto ambient = parseUnsigned(value, 0xFFFF);
    if (!ambient) {
      usageError("--ambient wants a number from 0 to 65535");
    }
    options.config.ambient = static_cast<uint16_t>(*ambient);
  } else if (name == "--fault") {
    const auto fault = zel::emulator::parseFault(value);
    if (!fault) {
      usageError(std::string("cannot read fault '") + value + "'");
    }
    options.faults.push_back(*fault);
  } else if (name == "--log") {
    options.logFile = value;
  } else if (applyTimingOrNoiseOption(options, name, value) || applySceneOption(options, name, value)) {
  } else {
    usageError("unknown option '" + name + "'");
  }
}

// Returns only at "--" with a COMMAND behind it. What follows is not looked at, so a --help there
// belongs to COMMAND.
Options parseOptions(int argc, char** argv) {
  Options options;
  bool xyzGiven = false;
  bool countsGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (name == "--") {
      if (i + 1 >= argc) {
        usageError("no COMMAND after --");
      }
      // Tested here rather than at each option, so it makes no difference which of the two came
      // first.
      if (xyzGiven && countsGiven) {
        usageError("--xyz and --counts exclude each other");
      }
      // argv ends with a null pointer, so the rest of it is already the terminated list that
      // posix_spawnp needs.
      options.command = argv + i + 1;
      return options;
    }
    if (name == "--help" || name == "-h") {
      usage(stdout);
      std::exit(0);
    }
    const char* value = nullptr;
    const size_t equals = name.find('=');
    // "--model=11" and "--model 11" mean the same. Without an equals sign the next argument is
    // taken as the value, even when it begins with dashes.
    if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
      // Taken from argv and not from name, which is cut on the next line; the pointer stays valid.
      value = argv[i] + equals + 1;
      name.resize(equals);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      usageError("option '" + name + "' needs a value");
    }
    // name has lost its "=value" part by now, so both spellings are noticed.
    xyzGiven = xyzGiven || name == "--xyz";
    countsGiven = countsGiven || name == "--counts";
    applyOption(options, name, value);
  }
  usageError("missing '-- COMMAND'");
}

// The child's environment: ours with umockdev's preload in front of any
// preload already asked for, and the testbed to talk to.
std::vector<std::string> childEnvironment(const std::string& umockdevDir) {
  // LD_PRELOAD, ASAN_OPTIONS and UMOCKDEV_DIR are left out of the copy and added again below, so
  // that the child gets one entry of each.
  std::vector<std::string> environment;
  std::string preload = kPreload;
  std::string asanOptions;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.rfind("LD_PRELOAD=", 0) == 0) {
      const std::string existing = text.substr(std::strlen("LD_PRELOAD="));
      if (!existing.empty()) {
        // The loader searches preloads from left to right and takes spaces as separators:
        // LD_PRELOAD=a.so becomes "libumockdev-preload.so.0 a.so".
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
    // Options are separated by colons: "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0", while an empty value gets no leading colon.
    asanOptions += asanOptions.empty() ? "" : ":";
    asanOptions += "verify_asan_link_order=0";
  }
  environment.push_back("ASAN_OPTIONS=" + asanOptions);
  return environment;
}

// Zero while there is no child to signal. The handler can interrupt run at any point, so the type
// must be one that is read and written in a single step.
volatile sig_atomic_t childPid = 0;

// The child shares our terminal's signals already; the ones sent to us
// alone (kill, a CI runner's time-out) are passed on.
void forwardSignal(int signalNumber) {
  // kill with a pid of 0 would signal our whole process group.
  if (childPid > 0) {
    kill(static_cast<pid_t>(childPid), signalNumber);
  }
}

void forwardTerminationSignals() {
  // The flags stay 0, without SA_RESTART, so a signal makes waitpid return with EINTR and the loop
  // in run has to call it again.
  struct sigaction action {};
  action.sa_handler = forwardSignal;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    sigaction(signalNumber, &action, nullptr);
  }
}

int run(const Options& options) {
  FILE* log = nullptr;
  if (!options.logFile.empty()) {
    // Opened before the device is built, so a path that can't be written ends the run before
    // anything is emulated. An existing file is emptied.
    log = std::fopen(options.logFile.c_str(), "w");
    if (log == nullptr) {
      std::fprintf(stderr, "zel-emulate: cannot write %s: %s\n", options.logFile.c_str(), std::strerror(errno));
      return kUsageError;
    }
  }
  int status = kEmulatorFailed;
  {
    // The inner block destroys the device before the log is closed below.
    zel::emulator::EmulatedInstrument device(options.config, options.ids);
    // All faults are in place before the child starts, so its very first request can already meet
    // one.
    for (const Fault& fault : options.faults) {
      device.addFault(fault);
    }
    if (log != nullptr) {
      // The observer holds the bare FILE pointer, so it has to be taken off the device before
      // fclose.
      device.setTrafficObserver([log](const zel::emulator::TrafficRecord& record) {
        std::fprintf(log, "%s\n", zel::emulator::formatTraffic(record).c_str());
        // Flushed after each record, so the log can be followed while the child runs and loses
        // nothing written so far if we are killed.
        std::fflush(log);
      });
    }

    // Declared after the device and therefore destroyed before it: the handler keeps a reference
    // to the device.
    zel::emulator::ControlChannel control(
        [&device](const std::string& line) { return zel::emulator::runControlCommand(device, line); });
    std::vector<std::string> environment = childEnvironment(device.umockdevDir());
    // An inherited entry would come before ours, and a lookup that takes the first match would
    // lead the child to another emulation's channel.
    environment.erase(
        std::remove_if(environment.begin(), environment.end(),
                       [](const std::string& entry) { return entry.rfind("ZEL_EMULATE_CONTROL=", 0) == 0; }),
        environment.end());
    environment.push_back("ZEL_EMULATE_CONTROL=" + control.path());
    std::vector<char*> envp;
    // envp points into these strings, so environment must not be changed before posix_spawnp
    // returns.
    for (std::string& entry : environment) {
      envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    forwardTerminationSignals();
    pid_t pid = 0;
    // COMMAND is looked up in PATH unless it contains a slash. The error is the return value, not
    // errno.
    const int spawnError = posix_spawnp(&pid, options.command[0], nullptr, nullptr, options.command, envp.data());
    if (spawnError != 0) {
      std::fprintf(stderr, "zel-emulate: cannot run %s: %s\n", options.command[0], std::strerror(spawnError));
      // Only a missing file counts as not found; other errors, such as a missing execute
      // permission, give 126.
      status = spawnError == ENOENT ? kCommandNotFound : kCommandNotExecutable;
    } else {
      childPid = pid;
      int waitStatus = 0;
      // A forwarded signal interrupts the wait while the child may still be shutting down; giving
      // up here would lose its exit status.
      while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
      }
      // Once the child is reaped, its pid may be given to another process, which must not receive
      // our signals.
      childPid = 0;
      // An exit status of 3 stays 3, while a child killed by SIGTERM, signal 15, gives 128 + 15 =
      // 143.
      status = WIFSIGNALED(waitStatus) ? kSignalBase + WTERMSIG(waitStatus) : WEXITSTATUS(waitStatus);
      // The child's last close() may still be on its way to the worker.
      device.waitUntilDisconnected(std::chrono::seconds(2));
    }
    device.setTrafficObserver(nullptr);
  }
  if (log != nullptr) {
    std::fclose(log);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // This comes before the preload check because COMMAND itself may start the control client, and
  // then the preload is active. The client gets only the arguments after "control".
  if (argc >= 2 && std::strcmp(argv[1], "control") == 0) {
    return zel::emulator::runControlClient(argc - 2, argv + 2);
  }
  const Options options = parseOptions(argc, argv);
  // Runs after the last option, since the range depends on the noise as well as on the colours.
  checkColours(options);
  if (zel::emulator::preloadActive()) {
    std::fprintf(stderr, "zel-emulate: already running under umockdev's preload (LD_PRELOAD); run it outside\n");
    return kUsageError;
  }
  try {
    // run reports a log it can't open and a COMMAND it can't start by itself; exceptions, such as
    // a failed set-up of the testbed, end below with 125.
    return run(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zel-emulate: %s\n", error.what());
    return kEmulatorFailed;
  }
}
