/*
 * Turns the command line of zel-emulate into an EmulateOptions, or ends the process with a
 * message. Arguments are taken from left to right: an option's name is split from its value, the
 * value is checked, and the result is stored in the options at once. Checks that need more than
 * one option, such as a colour's range under the noise asked for, wait until "--" is reached. A
 * refusal does not come back to the caller as a result; it prints to stderr and exits, so options
 * that are returned have passed these checks.
 */
#include "emulator/emulate_options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "emulator/colour_range.h"
#include "emulator/decimal_syntax.h"
#include "emulator/scene.h"
#include "tools/number_syntax.h"

namespace zel::emulator {

namespace {

// This is a printf format, not plain text: usage() fills the two %#06x, product ID first and
// vendor ID second. A literal percent sign added here must be doubled. The limits and defaults are
// written out by hand, so they have to be changed together with the constants and checks below.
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
    "                    (see SCENE below)\n"
    "  --measure-ms N    the reply to a measurement comes N ms after the\n"
    "                    request, as the integration time makes it, 0 to\n"
    "                    600000 (default 0; the host gives up after 5000)\n"
    "  --ambient-ms N    the same for an ambient reading (default 0)\n"
    "  --noise PERCENT   each measurement's counts vary with this relative\n"
    "                    standard deviation, 0 to 10 (default 0: exact)\n"
    "  --seed N          the noise's seed, 0 to 2^64-1; the same seed gives\n"
    "                    the same readings on every platform (default 1)\n"
    "  --fault FAULT     make the instrument misbehave; may be repeated\n"
    "  --log FILE        write the USB traffic to FILE, one line per exchange\n"
    "                    (a FILE that cannot be written fails the set-up: 125)\n"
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
  // The figures describe the default configuration, not the options read so far: a --model or
  // --noise given before --help does not change them.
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
               "--noise the range leaves room for five standard deviations.\n",
               white ? *white : 0.0, kLocusLuminance);
}

// Writes the whole help, then the range. The arguments follow the order of the placeholders in
// kHelp, where the product ID precedes the vendor ID.
void usage(FILE* out) {
  const UsbIds ids = defaultUsbIds();
  std::fprintf(out, kHelp, ids.productId, ids.vendorId);
  printRange(out);
}

// Callers rely on this not returning: they dereference an optional straight after the check that
// calls it. The exit skips the destructors of local objects in the calling functions.
[[noreturn]] void usageError(const std::string& message) {
  std::fprintf(stderr, "zel-emulate: %s\nTry 'zel-emulate --help'.\n", message.c_str());
  std::exit(kUsageError);
}

// Decimal or 0x hex, at most max; never octal, no sign.
std::optional<unsigned long> parseUnsigned(const char* text, unsigned long max) {
  // Callers pass at most 0xFFFF, so their results fit an unsigned long and the narrower casts that
  // follow lose nothing. The seed needs 64 bits, which unsigned long does not have on each
  // platform, and goes through zel::cli::parseNumber directly.
  const auto value = zel::cli::parseNumber(text, max);
  if (!value) {
    return std::nullopt;
  }
  return static_cast<unsigned long>(*value);
}

// Splits at commas and keeps empty parts, so that callers can refuse them: "1,,3" gives "1", ""
// and "3", a trailing comma gives an empty last part, and empty text gives one empty part. The
// result therefore has one part more than the text has commas.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(',', start);
    // For the last part end is npos, and end - start is still far larger than what remains; substr
    // cuts the length at the end of the text.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) {
      return parts;
    }
    start = end + 1;
  }
}

// The longest integration time that makes sense: past 5000 ms the host
// has given up already.
constexpr uint64_t kLongestDelayMs = 600000;
// Inclusive: 10 is taken and 10.5 refused. The message in applyTimingOrNoiseOption and the help
// repeat the number.
constexpr double kLargestNoisePercent = 10.0;

// Returns false, with the options untouched, when the name is not one of its own, so that
// applyOption can try the next handler. A wrong value for a name it does own ends the program
// instead.
bool applyTimingOrNoiseOption(EmulateOptions& options, const std::string& name, const char* value) {
  if (name == "--measure-ms" || name == "--ambient-ms") {
    const auto ms = zel::cli::parseNumber(value, kLongestDelayMs);
    if (!ms) {
      usageError(name + " wants a number of milliseconds from 0 to 600000");
    }
    (name == "--measure-ms" ? options.config.measureDelayMs : options.config.ambientDelayMs) =
        static_cast<unsigned>(*ms);
  } else if (name == "--noise") {
    // The two comparisons suffice because parseDecimal refuses "nan"; a NaN would be neither below
    // 0 nor above the limit and would slip through. Exponents are allowed, so "1e1" is 10 and just
    // passes.
    const auto percent = parseDecimal(value);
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

// Follows the same contract as applyTimingOrNoiseOption: false means the name belongs to someone
// else. The file is read whole and parsed here, so syntax errors are reported at once, while the
// range of its colours is left to checkColours.
bool applySceneOption(EmulateOptions& options, const std::string& name, const char* value) {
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
    // The length is passed because chunk has no terminating null. A file of 5000 bytes may arrive
    // as 4096 and then 904.
    text.append(chunk, n);
  }
  std::fclose(file);
  const SceneParse parsed = parseScene(text);
  if (!parsed.scene) {
    usageError(std::string("--scene ") + value + ": " + parsed.error);
  }
  // A second --scene replaces the first scene rather than adding to it. The file's name is kept
  // beside it for the messages of checkColours.
  options.config.scene = *parsed.scene;
  options.sceneFile = value;
  return true;
}

// Every colour the instrument is to show must be within its range, with
// the noise asked for: refused here rather than clamped later.
void checkColours(const EmulateOptions& options) {
  // Must run after the last option has been stored, since colourProblem judges a colour against
  // the whole configuration and --noise may follow --xyz or --scene.
  const InstrumentConfig& config = options.config;
  if (config.targetXyz) {
    const auto& xyz = *config.targetXyz;
    // An empty string means that the colour can be shown; otherwise it holds the reason.
    const std::string problem = colourProblem(config, xyz);
    if (!problem.empty()) {
      char target[128];
      // %g writes at most 13 characters for a finite double, as in -1.79769e+308, so three of them
      // with two commas and the null take 42 of the 128 bytes.
      std::snprintf(target, sizeof target, "%g,%g,%g", xyz[0], xyz[1], xyz[2]);
      usageError(std::string("--xyz ") + target + ": cannot show this colour: " + problem);
    }
  }
  for (const SceneLine& line : config.scene.colours) {
    // Lines of another kind give no X, Y, Z to test, so they are passed over.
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

// Stores one option's value. For most options a repeat overwrites the earlier value, but --fault
// adds to a list. The value must not be null; parseOptions sees to that before calling.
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
    // Counts bytes, not characters: a letter that takes two bytes in UTF-8 uses two of the places.
    const size_t length = std::strlen(value);
    if (length > options.config.idText.size()) {
      usageError("--id-text takes at most 8 bytes");
    }
    // Filling first clears the default or an earlier, longer text. "AB" becomes A, B and then
    // spaces, and the terminating null is not copied.
    options.config.idText.fill(' ');
    std::memcpy(options.config.idText.data(), value, length);
  } else if (name == "--xyz") {
    const std::vector<std::string> parts = splitList(value);
    std::array<double, 3> xyz{};
    bool valid = parts.size() == xyz.size();
    // Testing valid in the loop condition keeps parts[i] in bounds when there are fewer than three
    // parts, and stops at the first bad number.
    for (size_t i = 0; valid && i < xyz.size(); ++i) {
      char* end = nullptr;
      xyz[i] = std::strtod(parts[i].c_str(), &end);
      // The test for an empty part is needed because strtod reads nothing from "" and leaves end
      // at the null, which looks like a complete number. Overflow such as 1e999 gives infinity and
      // is refused by isfinite.
      valid = !parts[i].empty() && *end == '\0' && std::isfinite(xyz[i]);
    }
    if (!valid) {
      usageError("--xyz wants three numbers, X,Y,Z");
    }
    options.config.targetXyz = xyz;
  } else if (name == "--counts") {
    const std::vector<std::string> parts = splitList(value);
    // Checked before the loop, which uses one index for both parts and counts.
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
    // Removes any target colour from the configuration, so checkColours has no --xyz colour left
    // to test.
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
  } else if (applyTimingOrNoiseOption(options, name, value) || applySceneOption(options, name, value)) {
  } else {
    // Reached when both helpers have returned false. They do their work inside the condition
    // above, which is why its own branch is empty.
    usageError("unknown option '" + name + "'");
  }
}

}  // namespace

// Expects argv as main gets it, with the program's name at index 0. The normal return is at "--";
// running out of arguments before it is an error.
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
      // The two flags are needed because applying --counts erases the target colour, so the
      // configuration alone cannot show that both were given. The order of the two options makes
      // no difference.
      if (xyzGiven && countsGiven) {
        usageError("--xyz and --counts exclude each other");
      }
      // Points into argv rather than copying, so argv must outlive the returned options.
      options.command = argv + i + 1;
      checkColours(options);
      return options;
    }
    if (name == "--help" || name == "-h") {
      usage(stdout);
      std::exit(0);
    }
    const char* value = nullptr;
    const size_t equals = name.find('=');
    // The first equals sign divides name from value, so "--log=a=b" gives "--log" and "a=b". The
    // value points into argv, not into name, and so stays valid when name is shortened.
    if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = argv[i] + equals + 1;
      name.resize(equals);
    } else if (i + 1 < argc) {
      // Takes the next argument whatever it looks like, and the increment keeps the loop from
      // reading it again as an option. "--noise -1" thus reaches the range check and is refused
      // there.
      value = argv[++i];
    } else {
      usageError("option '" + name + "' needs a value");
    }
    xyzGiven = xyzGiven || name == "--xyz";
    countsGiven = countsGiven || name == "--counts";
    applyOption(options, name, value);
  }
  usageError("missing '-- COMMAND'");
}

}  // namespace zel::emulator
