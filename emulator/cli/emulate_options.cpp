#include "emulator/cli/emulate_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "emulator/model/colour_range.h"
#include "emulator/model/count_noise.h"
#include "emulator/model/scene.h"
#include "emulator/usb/usb_address.h"
#include "text/list_syntax.h"
#include "text/number_syntax.h"
#include "zel_config.h"

namespace zel::emulator {

namespace {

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
    "  --product-id ID   USB product ID to emulate, 0 to 0xffff (default\n"
    "                    %#06x; the vendor ID is the one libzel was built\n"
    "                    for, %#06x)\n"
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
    "                    (see SCENE below); at most 16 MiB (16777216 bytes)\n"
    "  --measure-ms N    the reply to a measurement comes N ms after the\n"
    "                    request, as the integration time makes it, 0 to\n"
    "                    600000 (default 0; the host gives up after 5000)\n"
    "  --ambient-ms N    the same for an ambient reading (default 0)\n"
    "  --noise PERCENT   readings vary: Y of a steady white by PERCENT (one\n"
    "                    standard deviation), 0 to 10 (default 0: exact); see\n"
    "                    NOISE below\n"
    "  --seed N          the noise's seed, 0 to 2^64-1; the same seed gives\n"
    "                    the same readings on every platform (default 1)\n"
    "  --fault FAULT     make the instrument misbehave; may be repeated\n"
    "  --log FILE        write the USB traffic to FILE, one line per exchange\n"
    "                    (a FILE that cannot be written fails the set-up: 125)\n"
    "  --control PATH    also make the control socket reachable at PATH (a\n"
    "                    link, removed at the end; PATH must not exist), so\n"
    "                    that another terminal finds it:\n"
    "                    ZEL_EMULATE_CONTROL=PATH zel-emulate control LINE\n"
    "  -v, --verbose     print where the control socket is, on stderr\n"
    "  --version         print zel-emulate's version\n"
    "  --capture FILE    write the USB traffic to FILE as a usbmon capture (pcap,\n"
    "                    link type 220) that Wireshark and tshark read: each\n"
    "                    transfer's submit and completion, a stall as its\n"
    "                    status, no answer as a submit without completion\n"
    "  --replay FILE     answer from a recorded session instead of the model: a\n"
    "                    usbmon capture (pcap or pcapng, from tcpdump, Wireshark\n"
    "                    or --capture) or a USBPcap capture from Windows. Each\n"
    "                    request must be the next one recorded (tags aside);\n"
    "                    it gets the recorded reply with its own tag. The first\n"
    "                    one that is not ends the replay: zel-emulate says what\n"
    "                    it expected and where the bytes differ, and exits 3\n"
    "                    after COMMAND ends. A FILE that is no capture, is cut\n"
    "                    short or holds no such device: exit status 2\n"
    "  --replay-device BUS:ADDR\n"
    "                    the device of the capture to replay (default: the one\n"
    "                    whose descriptor has the vendor and product ID, else\n"
    "                    the only one with bulk transfers)\n"
    "  --replay-timing   each reply comes as long after its request as it did\n"
    "                    in the recording (default: at once)\n"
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
    "          none            nothing happens (a placeholder fault)\n"
    "  TARGET  a command: id-text, identity, calibration, setup, measure,\n"
    "          ambient, or an opcode such as 0xd2; open (the request that\n"
    "          opens every connection); claim; any (every command; the\n"
    "          default, except for busy, which means claim)\n"
    "          Where each KIND can happen: claim takes busy; open takes stall,\n"
    "          no-answer, unplug; a command (or any) takes no-answer, stall,\n"
    "          reject-request, short-reply, long-reply, bad-status, unplug;\n"
    "          bad-checksum only calibration and setup, whose replies carry a\n"
    "          checksum. Anything else is refused.\n"
    "  FROM    the first occurrence of TARGET that is hit, from 1 (default 1)\n"
    "  COUNT   how many occurrences are hit; 0 means all from FROM on\n"
    "          (default 0)\n"
    "Numbers are decimal or 0x hex (a leading 0 does not mean octal).\n"
    "Examples: --fault busy   --fault stall:open   --fault no-answer:measure:2:1\n"
    "\n"
    "SCENE and the control channel: one command a line;\n"
    "  xyz X,Y,Z   counts C0,C1,C2,C3   ambient N   (# starts a comment)\n"
    "X, Y and Z, here and in --xyz, are decimals such as 95.047 or -1.5e-2\n"
    "(no hex, inf or nan), read alike in every locale.\n"
    "The control channel also takes: fault FAULT, clear-faults, unplug, plug.\n"
    "COMMAND finds the channel's socket in ZEL_EMULATE_CONTROL; from a shell,\n"
    "'zel-emulate control LINE...' sends lines and prints each answer (ok, or\n"
    "error: and why); it exits 0 when every answer was ok, 1 when not, 125\n"
    "when there is no channel.\n"
    "Channel limits: a line up to 4096 bytes (a longer one is refused and the\n"
    "connection closed); up to 64 connections; a connection idle for 60 s is\n"
    "closed; a client that leaves 64 KiB of answers unread is not read from\n"
    "until it reads; answers show bytes outside printable ASCII as \\xNN.\n"
    "\n"
    "COMMAND runs with LD_PRELOAD=libumockdev-preload.so.0 (before any preload\n"
    "of its own), UMOCKDEV_DIR set to the emulation's directory, and\n"
    "verify_asan_link_order=0 added to ASAN_OPTIONS, so that programs built\n"
    "with AddressSanitizer start too.\n";

// The range of the default instrument, from its own calibrations.
void printRange(FILE* out) {
  const InstrumentConfig config = defaultConfig();
  const auto white = largestLuminance(config, kD65White);
  std::fprintf(out,
               "\n"
               "RANGE: a colour is shown when every calibration's counts stay within 0 to\n"
               "65535; --xyz, a scene or the control channel asking for more is refused\n"
               "(exit status 2 at the start), with the largest Y at its chromaticity.\n"
               "Nothing is clamped. The default instrument shows a D65 white from Y = 0\n"
               "up to Y = %.0f cd/m2, every colour inside the spectral locus up to\n"
               "Y = %.0f cd/m2, and the primaries of sRGB, Display P3 and BT.2020 at the\n"
               "luminance they have on a display whose white is Y = 1000 cd/m2. With\n"
               "--noise the range leaves room for five standard deviations.\n"
               "\n"
               "NOISE: the three colour channels vary independently, each by the same\n"
               "relative amount, sized so that Y of a D65 white varies by --noise\n"
               "PERCENT through the calibration in use; the chromaticity varies with\n"
               "them: at --noise 1 a white's u'v' wanders about 0.003 (rms distance\n"
               "from its mean). On top, each channel has a read noise of %.1f counts\n"
               "(rms) at any light level: Y varies by about 0.014 cd/m2 however dark,\n"
               "so a near-black series still varies. One count step is about 0.02\n"
               "cd/m2: near black the chromaticity is coarse even without noise (D65\n"
               "at 0.05 cd/m2 reads u'v' 0.005 off).\n",
               white ? *white : 0.0, kLocusLuminance, kReadNoiseCounts);
}

#if defined(_WIN32)
// Where Windows' zel-emulate.exe differs from the above.
constexpr const char* kWindowsNotes =
    "\n"
    "WINDOWS: zel-emulate.exe starts COMMAND with the libusb stand-in beside\n"
    "it (libusb-1.0.dll) first on PATH, so that COMMAND's zel.dll loads it in\n"
    "place of libusb and the instrument is emulated inside COMMAND's process.\n"
    "A COMMAND whose own folder holds a libusb-1.0.dll is refused (125): that\n"
    "one would be loaded instead. The control channel is a named pipe, open\n"
    "once COMMAND has loaded zel.dll. --log, --capture, --replay, --control\n"
    "and -v are Linux's and refused here.\n";
#endif

void usage(FILE* out) {
  const UsbIds ids = defaultUsbIds();
  std::fprintf(out, kHelp, ids.productId, ids.vendorId);
  printRange(out);
#if defined(_WIN32)
  std::fputs(kWindowsNotes, out);
#endif
}

[[noreturn]] void usageError(const std::string& message) {
  std::fprintf(stderr, "zel-emulate: %s\nTry 'zel-emulate --help'.\n", message.c_str());
  std::exit(kUsageError);
}

// Decimal or 0x hex, at most max; never octal, no sign.
std::optional<unsigned long> parseUnsigned(const char* text, unsigned long max) {
  const auto value = zel::text::parseNumber(text, max);
  if (!value) {
    return std::nullopt;
  }
  return static_cast<unsigned long>(*value);
}

std::vector<std::string> splitList(const std::string& text) {
  const std::vector<std::string_view> views = zel::text::splitList(text, ',');
  return std::vector<std::string>(views.begin(), views.end());
}

// The longest integration time that makes sense: past 5000 ms the host
// has given up already.
constexpr uint64_t kLongestDelayMs = 600000;
constexpr double kLargestNoisePercent = 10.0;

bool applyTimingOrNoiseOption(EmulateOptions& options, const std::string& name, const char* value) {
  if (name == "--measure-ms" || name == "--ambient-ms") {
    const auto ms = zel::text::parseNumber(value, kLongestDelayMs);
    if (!ms) {
      usageError(name + " wants a number of milliseconds from 0 to 600000");
    }
    (name == "--measure-ms" ? options.config.measureDelayMs : options.config.ambientDelayMs) =
        static_cast<unsigned>(*ms);
  } else if (name == "--noise") {
    const auto percent = zel::text::parseDecimal(value);
    if (!percent || *percent < 0.0 || *percent > kLargestNoisePercent) {
      usageError("--noise wants a percentage from 0 to 10");
    }
    options.config.noisePercent = *percent;
  } else if (name == "--seed") {
    const auto seed = zel::text::parseNumber(value, UINT64_MAX);
    if (!seed) {
      usageError("--seed wants a number from 0 to 18446744073709551615");
    }
    options.config.noiseSeed = *seed;
  } else {
    return false;
  }
  return true;
}

// The whole file, or nothing with the reason when it cannot be read or is
// larger than kLargestSceneBytes (read no further than that).
std::optional<std::string> readSceneFile(const char* path, std::string& why) {
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) {
    why = std::string("cannot read ") + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  char chunk[4096];
  size_t n = 0;
  while (text.size() <= kLargestSceneBytes && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    text.append(chunk, n);
  }
  const bool failed = std::ferror(file) != 0;
  const int readError = errno;
  std::fclose(file);
  if (text.size() > kLargestSceneBytes) {
    why = std::string(path) + " is larger than " + std::to_string(kLargestSceneBytes) + " bytes";
    return std::nullopt;
  }
  if (failed) {
    why = std::string("cannot read ") + path + ": " + std::strerror(readError);
    return std::nullopt;
  }
  return text;
}

bool applySceneOption(EmulateOptions& options, const std::string& name, const char* value) {
  if (name != "--scene") {
    return false;
  }
  std::string why;
  const std::optional<std::string> text = readSceneFile(value, why);
  if (!text) {
    usageError("--scene: " + why);
  }
  const SceneParse parsed = parseScene(*text);
  if (!parsed.scene) {
    usageError(std::string("--scene ") + value + ": " + parsed.error);
  }
  options.config.scene = *parsed.scene;
  options.sceneFile = value;
  return true;
}

// Every colour the instrument is to show must be within its range, with
// the noise asked for: refused here rather than clamped later.
void checkColours(const EmulateOptions& options) {
  const InstrumentConfig& config = options.config;
  if (config.targetXyz) {
    const auto& xyz = *config.targetXyz;
    const std::string problem = colourProblem(config, xyz);
    if (!problem.empty()) {
      char target[128];
      std::snprintf(target, sizeof target, "%g,%g,%g", xyz[0], xyz[1], xyz[2]);
      usageError(std::string("--xyz ") + target + ": cannot show this colour: " + problem);
    }
  }
  for (const SceneLine& line : config.scene.colours) {
    if (line.kind != SceneLine::Kind::Xyz) {
      continue;
    }
    const std::string problem = colourProblem(config, line.xyz);
    if (!problem.empty()) {
      usageError("--scene " + options.sceneFile + ": line " + std::to_string(line.lineNumber) +
                 ": cannot show this colour: " + problem);
    }
  }
}

void applyOption(EmulateOptions& options, const std::string& name, const char* value) {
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
    if (length > options.config.idText.size()) {
      usageError("--id-text takes at most 8 bytes");
    }
    options.config.idText.fill(' ');
    std::memcpy(options.config.idText.data(), value, length);
  } else if (name == "--xyz") {
    const std::vector<std::string> parts = splitList(value);
    std::array<double, 3> xyz{};
    bool valid = parts.size() == xyz.size();
    for (size_t i = 0; valid && i < xyz.size(); ++i) {
      const std::optional<double> value = zel::text::parseDecimal(parts[i]);
      valid = value.has_value();
      xyz[i] = value.value_or(0.0);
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
    options.config.targetXyz.reset();
  } else if (name == "--ambient") {
    const auto ambient = parseUnsigned(value, 0xFFFF);
    if (!ambient) {
      usageError("--ambient wants a number from 0 to 65535");
    }
    options.config.ambient = static_cast<uint16_t>(*ambient);
  } else if (name == "--fault") {
    const FaultParse fault = readFault(value);
    if (!fault.fault) {
      usageError(std::string("cannot read fault '") + value + "': " + fault.error);
    }
    options.faults.push_back(*fault.fault);
  } else if (name == "--log") {
    options.logFile = value;
  } else if (name == "--control") {
    if (*value == '\0') {
      usageError("--control wants a path");
    }
    options.controlPath = value;
  } else if (name == "--capture") {
    options.captureFile = value;
  } else if (name == "--replay") {
    options.replayFile = value;
  } else if (name == "--replay-device") {
    if (!parseUsbAddress(value)) {
      usageError("--replay-device wants BUS:ADDR, e.g. 1:2");
    }
    options.replayDevice = value;
  } else if (applyTimingOrNoiseOption(options, name, value) || applySceneOption(options, name, value)) {
  } else {
    usageError("unknown option '" + name + "'");
  }
}

// The options that take a value; the rest are flags read in parseOptions.
constexpr const char* kValueOptions[] = {
    "--product-id", "--model",      "--id-text",    "--xyz",    "--counts",        "--ambient",
    "--scene",      "--measure-ms", "--ambient-ms", "--noise",  "--seed",          "--fault",
    "--log",        "--control",    "--capture",    "--replay", "--replay-device",
};

bool takesValue(const std::string& name) {
  for (const char* known : kValueOptions) {
    if (name == known) {
      return true;
    }
  }
  return false;
}

}  // namespace

EmulateOptions parseOptions(int argc, char** argv) {
  EmulateOptions options;
  bool xyzGiven = false;
  bool countsGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (name == "--") {
      if (i + 1 >= argc) {
        usageError("no COMMAND after --");
      }
      if (xyzGiven && countsGiven) {
        usageError("--xyz and --counts exclude each other");
      }
      if ((!options.replayDevice.empty() || options.replayTiming) && options.replayFile.empty()) {
        usageError("--replay-device and --replay-timing go with --replay");
      }
      options.command = argv + i + 1;
      checkColours(options);
      return options;
    }
    if (name == "--help" || name == "-h") {
      usage(stdout);
      std::exit(0);
    }
    if (name == "--version") {
      std::printf("zel-emulate %s\n", ZEL_CONFIG_VERSION);
      std::exit(0);
    }
    if (name == "-v" || name == "--verbose") {
      options.verbose = true;
      continue;
    }
    if (name == "--replay-timing") {
      options.replayTiming = true;
      continue;
    }
    const char* value = nullptr;
    const size_t equals = name.find('=');
    const bool inlineValue = name.rfind("--", 0) == 0 && equals != std::string::npos;
    if (inlineValue) {
      name.resize(equals);
    }
    if (!takesValue(name)) {
      usageError("unknown option '" + name + "'");
    }
    if (inlineValue) {
      value = argv[i] + equals + 1;
    } else if (i + 1 < argc && std::strcmp(argv[i + 1], "--") != 0) {
      value = argv[++i];
    } else {
      // "--" ends the options: it is never an option's value.
      usageError("option '" + name + "' needs a value");
    }
    xyzGiven = xyzGiven || name == "--xyz";
    countsGiven = countsGiven || name == "--counts";
    applyOption(options, name, value);
  }
  usageError("missing '-- COMMAND'");
}

}  // namespace zel::emulator
