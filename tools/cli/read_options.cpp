#include "tools/cli/read_options.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "text/list_syntax.h"
#include "text/number_syntax.h"

namespace zel::tools {

namespace {

constexpr uint32_t kMaxProductId = 0xFFFF;
constexpr uint32_t kMaxCalibration = 3;
constexpr double kMaxReferenceValue = 1.0e7;

// Which commands an option belongs to, as a set of bits.
constexpr unsigned bit(Command c) { return 1u << static_cast<unsigned>(c); }
constexpr unsigned kInstrumentCommands =
    bit(Command::Info) | bit(Command::Xyz) | bit(Command::Ambient) | bit(Command::Watch);
constexpr unsigned kSeriesCommands = bit(Command::Xyz) | bit(Command::Watch);

enum class Key {
  ProductId,
  Calibration,
  Json,
  Csv,
  Quiet,
  StopOnError,
  Ambient,
  Count,
  Interval,
  Reference,
  White,
  Target,
  Output,
  Diagram,
  Help,
  Version,
};

struct OptionRule {
  Key key;
  const char* name;
  const char* shortName;  // or nullptr
  bool takesValue;
  unsigned commands;  // where it applies
  bool xyzOnly;       // refused by watch --ambient
  const char* appliesTo;
};

constexpr OptionRule kOptions[] = {
    {Key::ProductId, "--product-id", nullptr, true, kInstrumentCommands, false, "info, xyz, ambient and watch"},
    {Key::Calibration, "--calibration", nullptr, true, kSeriesCommands, true, "xyz and watch"},
    {Key::Json, "--json", nullptr, false, kInstrumentCommands, false, "info, xyz, ambient and watch"},
    {Key::Csv, "--csv", nullptr, false, bit(Command::Xyz) | bit(Command::Ambient) | bit(Command::Watch), false,
     "xyz, ambient and watch"},
    {Key::Quiet, "--quiet", "-q", false, kSeriesCommands, false, "xyz and watch"},
    {Key::StopOnError, "--stop-on-error", nullptr, false, kSeriesCommands, false, "xyz and watch"},
    {Key::Ambient, "--ambient", nullptr, false, bit(Command::Watch), false, "watch"},
    {Key::Count, "--count", nullptr, true, bit(Command::Xyz), false, "xyz"},
    {Key::Interval, "--interval", nullptr, true, kSeriesCommands, false, "xyz and watch"},
    {Key::Reference, "--reference", nullptr, true, kSeriesCommands, true, "xyz and watch"},
    {Key::White, "--white", nullptr, true, kSeriesCommands, true, "xyz and watch"},
    {Key::Target, "--target", nullptr, true, kSeriesCommands, true, "xyz and watch"},
    {Key::Output, "--output", "-o", true, kSeriesCommands | bit(Command::Plot), false, "xyz, watch and plot"},
    {Key::Diagram, "--diagram", nullptr, true, bit(Command::Plot), false, "plot"},
    {Key::Help, "--help", "-h", false, ~0u, false, "every command"},
    {Key::Version, "--version", nullptr, false, ~0u, false, "every command"},
};

const char* commandWord(Command c) {
  switch (c) {
    case Command::Info:
      return "info";
    case Command::Xyz:
      return "xyz";
    case Command::Ambient:
      return "ambient";
    case Command::Watch:
      return "watch";
    case Command::Plot:
      return "plot";
    case Command::None:
      break;
  }
  return "";
}

Command commandNamed(std::string_view word) {
  for (Command c : {Command::Info, Command::Xyz, Command::Ambient, Command::Watch, Command::Plot}) {
    if (word == commandWord(c)) return c;
  }
  return Command::None;
}

const OptionRule* findOption(std::string_view name) {
  for (const OptionRule& rule : kOptions) {
    if (name == rule.name || (rule.shortName != nullptr && name == rule.shortName)) return &rule;
  }
  return nullptr;
}

std::optional<uint32_t> number(const std::string& text, uint32_t min, uint32_t max) {
  const std::optional<uint64_t> value = zel::text::parseNumber(text, max);
  if (!value || *value < min) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

// Digits with at most one decimal point between digits, at most
// kMaxReferenceValue; no sign, no exponent, nothing else.
std::optional<double> decimal(std::string_view text) {
  const std::optional<double> value = zel::text::parsePlainDecimal(text);
  if (!value || *value > kMaxReferenceValue) return std::nullopt;
  return value;
}

struct Given {
  const OptionRule* rule;
  std::string value;
};

}  // namespace

std::optional<Xyz> parseReferenceWhite(const std::string& text) {
  const std::vector<std::string_view> parts = zel::text::splitList(text, ',');
  if (parts.size() != 3) return std::nullopt;
  double values[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < 3; ++i) {
    const std::optional<double> value = decimal(parts[static_cast<size_t>(i)]);
    if (!value || !(*value > 0.0)) return std::nullopt;
    values[i] = *value;
  }
  return Xyz{values[0], values[1], values[2]};
}

std::optional<std::string> parseReadOptions(int argc, const char* const* argv, uint16_t defaultProductId,
                                            ReadOptions& options) {
  options.productId = defaultProductId;
  Given given[sizeof kOptions / sizeof kOptions[0]] = {};
  int givenCount = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t equals = arg.find('=');
    const bool longWithValue = arg.rfind("--", 0) == 0 && equals != std::string::npos;
    const std::string name = longWithValue ? arg.substr(0, equals) : arg;
    if (name.size() > 1 && name[0] == '-') {
      const OptionRule* rule = findOption(name);
      if (rule == nullptr) return "unknown option '" + name + "'";
      if (rule->key == Key::Help) {
        options.help = true;
        return std::nullopt;
      }
      if (rule->key == Key::Version) {
        options.version = true;
        return std::nullopt;
      }
      std::string value;
      if (rule->takesValue) {
        if (longWithValue) {
          value = arg.substr(equals + 1);
        } else if (i + 1 < argc) {
          value = argv[++i];
        } else {
          return std::string(rule->name) + " needs a value";
        }
      } else if (longWithValue) {
        return std::string(rule->name) + " takes no value";
      }
      for (int g = 0; g < givenCount; ++g) {
        if (given[g].rule == rule) return std::string(rule->name) + " given twice";
      }
      given[givenCount++] = Given{rule, value};
      continue;
    }
    if (options.command == Command::None) {
      options.command = commandNamed(arg);
      if (options.command == Command::None) return "unknown command '" + arg + "'";
    } else if (options.command == Command::Plot && options.logPath.empty()) {
      options.logPath = arg;
    } else {
      return "unexpected argument '" + arg + "'";
    }
  }
  if (options.command == Command::None) return std::string("no command given (info, xyz, ambient, watch or plot)");

  // Watch's mode is known only once every option is read.
  for (int g = 0; g < givenCount; ++g) {
    if (given[g].rule->key == Key::Ambient) options.ambient = true;
  }
  for (int g = 0; g < givenCount; ++g) {
    const OptionRule& rule = *given[g].rule;
    const std::string& value = given[g].value;
    if ((rule.commands & bit(options.command)) == 0) {
      return std::string(rule.name) + " applies to " + rule.appliesTo + ", not to " + commandWord(options.command);
    }
    if (rule.xyzOnly && options.ambient) return std::string(rule.name) + " does not apply to watch --ambient";
    const std::string refused = std::string(rule.name) + " needs ";
    switch (rule.key) {
      case Key::ProductId: {
        const std::optional<uint32_t> v = number(value, 0, kMaxProductId);
        if (!v) return refused + "a product ID from 0 to 0xFFFF, decimal or 0x hex, not '" + value + "'";
        options.productId = static_cast<uint16_t>(*v);
        break;
      }
      case Key::Calibration: {
        const std::optional<uint32_t> v = number(value, 0, kMaxCalibration);
        if (!v) return refused + "a calibration index from 0 to 3, not '" + value + "'";
        options.calibration = static_cast<int32_t>(*v);
        break;
      }
      case Key::Count: {
        const std::optional<uint32_t> v = number(value, 1, kMaxCount);
        if (!v) return refused + "a reading count from 1 to " + std::to_string(kMaxCount) + ", not '" + value + "'";
        options.count = *v;
        break;
      }
      case Key::Interval: {
        const std::optional<uint32_t> v = number(value, 0, kMaxIntervalMs);
        if (!v) {
          return refused + "an interval in milliseconds from 0 to " + std::to_string(kMaxIntervalMs) + ", not '" +
                 value + "'";
        }
        options.intervalMs = *v;
        break;
      }
      case Key::Reference:
      case Key::White: {
        Reference reference;
        if (value == "first") {
          reference.first = true;
        } else if (const std::optional<Xyz> white = parseReferenceWhite(value)) {
          reference.white = *white;
        } else {
          return refused + "'first' or a white X,Y,Z of three positive decimal numbers, not '" + value + "'";
        }
        (rule.key == Key::White ? options.white : options.reference) = reference;
        break;
      }
      case Key::Target: {
        const std::optional<Xyz> target = parseReferenceWhite(value);
        if (!target) return refused + "a colour X,Y,Z of three positive decimal numbers, not '" + value + "'";
        options.target = *target;
        break;
      }
      case Key::Output:
        if (value.empty()) return refused + "a file name";
        options.output = value;
        break;
      case Key::Diagram:
        if (value != "xy" && value != "uv") return refused + "xy or uv, not '" + value + "'";
        options.uvDiagram = value == "uv";
        break;
      case Key::Json:
      case Key::Csv: {
        const LogFormat format = rule.key == Key::Json ? LogFormat::Json : LogFormat::Csv;
        if (options.format != LogFormat::None && options.format != format)
          return std::string("--json and --csv exclude each other");
        options.format = format;
        break;
      }
      case Key::Quiet:
        options.quiet = true;
        break;
      case Key::StopOnError:
        options.stopOnError = true;
        break;
      case Key::Ambient:
      case Key::Help:
      case Key::Version:
        break;
    }
  }
  if (options.reference && (options.white || options.target)) {
    return std::string("--reference is the white and the target at once; give --white and --target instead");
  }
  if (options.target && !options.white) {
    return std::string("--target needs --white: the white its CIELAB is relative to");
  }
  if (options.command == Command::Plot) {
    if (options.logPath.empty()) return std::string("plot needs a log file (CSV or JSON from zel-read)");
    if (options.output.empty()) return std::string("plot needs --output FILE.svg or FILE.png (or -o FILE)");
  }
  return std::nullopt;
}

std::string readUsage(uint16_t defaultProductId) {
  char productId[8];
  std::snprintf(productId, sizeof productId, "0x%04X", static_cast<unsigned>(defaultProductId));
  return std::string(
             "Usage: zel-read [options] COMMAND\n"
             "\n"
             "Commands:\n"
             "  info          model and identification text of the instrument\n"
             "  xyz           one reading (or --count N): X, Y, Z, luminance, chromaticity,\n"
             "                correlated colour temperature and Duv, CIELAB and CIEDE2000\n"
             "                from a --reference; a series ends with its statistics\n"
             "  ambient       the ambient-light level (16-bit, no unit)\n"
             "  watch         reads until Ctrl-C, every --interval MS; on a terminal it\n"
             "                redraws in place, piped it prints one line per reading;\n"
             "                --ambient watches the ambient-light level instead\n"
             "  plot LOG      draws a CSV or JSON log of xyz or watch as an SVG picture (PNG\n"
             "                for -o FILE.png, through rsvg-convert): the CIE 1931 xy\n"
             "                diagram (--diagram uv: CIE 1976 u'v') and, over time, Y and\n"
             "                the chromaticity change\n"
             "\n"
             "Options:\n"
             "  --product-id ID    USB product ID, decimal or 0x hex (default ") +
         productId +
         ")\n"
         "  --calibration N    calibration record 0 to 3 (model 11 instruments only)\n"
         "  --count N          N readings, 1 to 1000000 (xyz; default 1); to a file,\n"
         "                     progress shows on standard error when it is a terminal\n"
         "  --interval MS      a reading starts every MS milliseconds from the first\n"
         "                     (default 1000), without drift; one that takes longer\n"
         "                     starts the next at once, and zel-read says so\n"
         "  --reference WHITE  X,Y,Z of the reference white, or 'first' for the first\n"
         "                     reading: adds CIELAB and CIEDE2000 from the reference\n"
         "                     (the white and the target at once)\n"
         "  --white WHITE      X,Y,Z or 'first': the white CIELAB is relative to\n"
         "  --target X,Y,Z     the colour CIEDE2000 is measured from, both as CIELAB\n"
         "                     under --white (which it needs); a sample brighter than\n"
         "                     the white (L* above 100) is shown and said to be so\n"
         "  --ambient          watch: the ambient-light level instead of X, Y, Z\n"
         "  --stop-on-error    end a series at its first failed reading\n"
         "  --quiet, -q        one line per reading, X, Y, Z only\n"
         "  --csv              a CSV log on standard output (header, one row per reading)\n"
         "  --json             one JSON object per reading on standard output\n"
         "  --output FILE, -o  write the log to FILE (CSV unless --json) and show the\n"
         "                     readings on the screen; - is standard output (as --csv\n"
         "                     or --json); for plot, the SVG or PNG file\n"
         "  --diagram xy|uv    plot: the CIE 1931 xy (default) or CIE 1976 u'v' diagram\n"
         "  --help, -h         this text\n"
         "  --version          zel-read's version and the libzel it runs with\n"
         "\n"
         "X, Y and Z are shown in thousandths, exactly as the library hands them out;\n"
         "Y is the luminance in cd/m2. -2147483.648 (null in JSON, empty in CSV)\n"
         "stands for a value that was not a number or out of range. CCT and Duv are\n"
         "shown from 1000 K to 20000 K where the colour lies within 0.05 of the\n"
         "Planckian locus (CIE 1960 uv). No chromaticity: 'no light' when X + Y + Z\n"
         "is zero, 'not physical' when X, Y or Z is negative. A reading's timestamp\n"
         "(UTC) is when its request was sent to the instrument.\n"
         "Ctrl-C ends watch or a series of xyz: the readings so far are kept, and the\n"
         "statistics of them printed.\n"
         "Exit status: 0 success, 1 the instrument or library failed (any reading of\n"
         "a series), 2 usage error, 130 a series of xyz ended by Ctrl-C.\n";
}

}  // namespace zel::tools
