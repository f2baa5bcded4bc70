#include "emulator/emulate_options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "tools/number_syntax.h"

namespace zel::emulator {

namespace {

const char* const kHelp =
    "Usage: zel-emulate [options] -- COMMAND [ARGS...]\n"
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
    "COMMAND runs with LD_PRELOAD=libumockdev-preload.so.0 (before any preload\n"
    "of its own), UMOCKDEV_DIR set to the emulation's directory, and\n"
    "verify_asan_link_order=0 added to ASAN_OPTIONS, so that programs built\n"
    "with AddressSanitizer start too.\n";

void usage(FILE* out) {
  const UsbIds ids = defaultUsbIds();
  std::fprintf(out, kHelp, ids.productId, ids.vendorId);
}

[[noreturn]] void usageError(const std::string& message) {
  std::fprintf(stderr, "zel-emulate: %s\nTry 'zel-emulate --help'.\n", message.c_str());
  std::exit(kUsageError);
}

// Decimal or 0x hex, at most max; never octal, no sign.
std::optional<unsigned long> parseUnsigned(const char* text, unsigned long max) {
  const auto value = zel::cli::parseNumber(text, max);
  if (!value) {
    return std::nullopt;
  }
  return static_cast<unsigned long>(*value);
}

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(',', start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) {
      return parts;
    }
    start = end + 1;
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
      char* end = nullptr;
      xyz[i] = std::strtod(parts[i].c_str(), &end);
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
  } else {
    usageError("unknown option '" + name + "'");
  }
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
      options.command = argv + i + 1;
      return options;
    }
    if (name == "--help" || name == "-h") {
      usage(stdout);
      std::exit(0);
    }
    const char* value = nullptr;
    const size_t equals = name.find('=');
    if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = argv[i] + equals + 1;
      name.resize(equals);
    } else if (i + 1 < argc) {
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
