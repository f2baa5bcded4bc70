// zel-read: takes readings from the instrument through the public interface
// of libzel, for people at the desk and for scripts (--json).
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "tools/error_names.h"
#include "tools/read_format.h"
#include "zel.h"
#include "zel_config.h"

using zel::tools::findErrorName;
using zel::tools::formatThousandths;
using zel::tools::hexBytes;
using zel::tools::jsonIdText;
using zel::tools::plainIdText;

static_assert(ZEL_CONFIG_DEFAULT_PRODUCT_ID >= 0 && ZEL_CONFIG_DEFAULT_PRODUCT_ID <= 0xFFFF,
              "ZEL_DEFAULT_PRODUCT_ID must be a 16-bit USB product ID");
static_assert(sizeof(DeviceInfo{}.idText) == zel::tools::kIdTextSize, "identification text sizes must agree");

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr uint32_t kMaxProductId = 0xFFFF;
constexpr uint32_t kMaxCalibration = 3;
constexpr uint32_t kMaxCount = 0x7FFFFFFF;
constexpr uint32_t kMaxIntervalMs = 24u * 60u * 60u * 1000u;
constexpr uint32_t kDefaultIntervalMs = 1000;

const char kUsage[] =
    "Usage: zel-read [--product-id ID] [--calibration N] [--json] COMMAND\n"
    "\n"
    "Commands:\n"
    "  info                          model and identification text of the instrument\n"
    "  xyz [--count N] [--interval MS]\n"
    "                                CIE X, Y, Z, N readings (default 1) MS milliseconds\n"
    "                                apart (default 1000)\n"
    "  ambient                       the ambient-light level (16-bit, no unit)\n"
    "\n"
    "Options:\n"
    "  --product-id ID   USB product ID, decimal or 0x-hex (default 0x%04X)\n"
    "  --calibration N   calibration record 0 to 3 for xyz (model 11 instruments only)\n"
    "  --json            one JSON object per line instead of plain text\n"
    "  --help            this text\n"
    "\n"
    "X, Y and Z are shown in thousandths, exactly as the library hands them out;\n"
    "-2147483.648 stands for a value that was not a number or out of range.\n"
    "Exit status: 0 success, 1 the instrument or library failed, 2 usage error.\n";

enum class Command { None, Info, Xyz, Ambient };

struct Options {
  uint16_t productId = static_cast<uint16_t>(ZEL_CONFIG_DEFAULT_PRODUCT_ID);
  std::optional<int32_t> calibration;
  bool json = false;
  bool help = false;
  Command command = Command::None;
  std::optional<uint32_t> count;
  std::optional<uint32_t> intervalMs;
};

// Set when the command line cannot be used; the text says why.
struct UsageError {
  std::string message;
};

// Decimal, or hexadecimal after 0x; no sign, no trailing characters.
std::optional<uint32_t> parseUnsigned(const char* text, uint32_t max, bool allowHex) {
  int base = 10;
  const char* digits = text;
  if (allowHex && (std::strncmp(text, "0x", 2) == 0 || std::strncmp(text, "0X", 2) == 0)) {
    base = 16;
    digits = text + 2;
  }
  if (*digits == '\0' || std::strchr("0123456789abcdefABCDEF", *digits) == nullptr) {
    return std::nullopt;
  }
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(digits, &end, base);
  if (errno != 0 || *end != '\0' || value > max) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// Splits "--name=value"; returns the name and sets *inlineValue.
std::string optionName(const char* arg, const char** inlineValue) {
  const char* equals = std::strchr(arg, '=');
  if (std::strncmp(arg, "--", 2) != 0 || equals == nullptr) {
    *inlineValue = nullptr;
    return arg;
  }
  *inlineValue = equals + 1;
  return std::string(arg, static_cast<size_t>(equals - arg));
}

struct ValueOption {
  const char* name;
  uint32_t max;
  bool allowHex;
  const char* what;
};

constexpr ValueOption kProductIdOption = {"--product-id", kMaxProductId, true, "a product ID from 0 to 0xFFFF"};
constexpr ValueOption kCalibrationOption = {"--calibration", kMaxCalibration, false, "a calibration index from 0 to 3"};
constexpr ValueOption kCountOption = {"--count", kMaxCount, false, "a reading count of at least 1"};
constexpr ValueOption kIntervalOption = {"--interval", kMaxIntervalMs, false,
                                         "an interval in milliseconds from 0 to 86400000"};

Command commandNamed(const std::string& word) {
  if (word == "info") return Command::Info;
  if (word == "xyz") return Command::Xyz;
  if (word == "ambient") return Command::Ambient;
  return Command::None;
}

std::optional<UsageError> parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const char* inlineValue = nullptr;
    const std::string name = optionName(argv[i], &inlineValue);
    if (name == "--help" || name == "-h") {
      options.help = true;
      return std::nullopt;
    }
    if (name == "--json") {
      if (inlineValue != nullptr) return UsageError{"--json takes no value"};
      options.json = true;
      continue;
    }
    const ValueOption* option = nullptr;
    for (const ValueOption* candidate : {&kProductIdOption, &kCalibrationOption, &kCountOption, &kIntervalOption}) {
      if (name == candidate->name) option = candidate;
    }
    if (option != nullptr) {
      const char* text = inlineValue;
      if (text == nullptr) {
        if (i + 1 >= argc) return UsageError{std::string(option->name) + " needs " + option->what};
        text = argv[++i];
      }
      const std::optional<uint32_t> value = parseUnsigned(text, option->max, option->allowHex);
      if (!value || (option == &kCountOption && *value == 0)) {
        return UsageError{std::string(option->name) + " needs " + option->what + ", not '" + text + "'"};
      }
      if (option == &kProductIdOption) options.productId = static_cast<uint16_t>(*value);
      if (option == &kCalibrationOption) options.calibration = static_cast<int32_t>(*value);
      if (option == &kCountOption) options.count = *value;
      if (option == &kIntervalOption) options.intervalMs = *value;
      continue;
    }
    if (name.rfind("-", 0) == 0) return UsageError{"unknown option '" + name + "'"};
    if (options.command != Command::None) return UsageError{"unexpected argument '" + name + "'"};
    options.command = commandNamed(name);
    if (options.command == Command::None) return UsageError{"unknown command '" + name + "'"};
  }
  if (options.command == Command::None) return UsageError{"no command given (info, xyz or ambient)"};
  if (options.command != Command::Xyz && (options.count || options.intervalMs)) {
    return UsageError{"--count and --interval belong to xyz"};
  }
  return std::nullopt;
}

// Reports the failure of the call just made, from the library's own error
// record, and returns the exit status for it.
int reportFailure(const Options& options, const char* step) {
  uint8_t flag = 0;
  const uint32_t code = ZEL_GetDetailedError(&flag);
  const zel::tools::ErrorName* entry = findErrorName(code);
  const char* name = entry != nullptr ? entry->name : "unknown error";
  const char* help = entry != nullptr ? entry->help : "the library reported a code this tool does not know";
  std::fprintf(stderr, "zel-read: %s failed: %s (0x%08" PRIX32 ", flag %u)\nzel-read: %s\n", step, name, code,
               static_cast<unsigned>(flag), help);
  if (options.json) {
    std::printf("{\"error\":\"%s\",\"code\":%" PRIu32 ",\"flag\":%u,\"step\":\"%s\"}\n", name, code,
                static_cast<unsigned>(flag), step);
    std::fflush(stdout);
  }
  return kExitFailed;
}

int runInfo(const Options& options, const DeviceInfo& info) {
  if (options.json) {
    std::printf("{\"model\":%u,\"id_text\":\"%s\",\"id_hex\":\"%s\"}\n", static_cast<unsigned>(info.model),
                jsonIdText(info.idText).c_str(), hexBytes(info.idText).c_str());
  } else {
    std::printf("model: %u\nid text: %s\n", static_cast<unsigned>(info.model), plainIdText(info.idText).c_str());
  }
  return kExitOk;
}

int runXyz(const Options& options) {
  if (options.calibration && ZEL_UseCalibration(*options.calibration) == 0) {
    return reportFailure(options, "choosing the calibration");
  }
  const uint32_t count = options.count.value_or(1);
  const uint32_t intervalMs = options.intervalMs.value_or(kDefaultIntervalMs);
  for (uint32_t reading = 0; reading < count; ++reading) {
    if (reading > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    if (ZEL_GetXYZ(&x, &y, &z) == 0) {
      return reportFailure(options, "the XYZ reading");
    }
    const char* format = options.json ? "{\"x\":%s,\"y\":%s,\"z\":%s}\n" : "X=%s Y=%s Z=%s\n";
    std::printf(format, formatThousandths(x).c_str(), formatThousandths(y).c_str(), formatThousandths(z).c_str());
    // Each reading is visible as it is taken, also through a pipe.
    std::fflush(stdout);
  }
  return kExitOk;
}

int runAmbient(const Options& options) {
  uint16_t level = 0;
  if (ZEL_ReadAmbientLightLevel(&level) == 0) {
    return reportFailure(options, "the ambient reading");
  }
  std::printf(options.json ? "{\"ambient\":%u}\n" : "ambient: %u\n", static_cast<unsigned>(level));
  return kExitOk;
}

int run(const Options& options) {
  DeviceInfo info{};
  if (ZEL_Startup(&info, options.productId) == 0) {
    return reportFailure(options, "starting");
  }
  int status = kExitOk;
  switch (options.command) {
    case Command::Info:
      status = runInfo(options, info);
      break;
    case Command::Xyz:
      status = runXyz(options);
      break;
    case Command::Ambient:
      status = runAmbient(options);
      break;
    case Command::None:
      break;
  }
  ZEL_Shutdown();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const std::optional<UsageError> error = parseOptions(argc, argv, options)) {
    std::fprintf(stderr, "zel-read: %s\nTry 'zel-read --help'.\n", error->message.c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::printf(kUsage, static_cast<unsigned>(ZEL_CONFIG_DEFAULT_PRODUCT_ID));
    return kExitOk;
  }
  return run(options);
}
