// zel-read's options: which command each applies to, and the checks of
// their values once the command is known.
#include "tools/cli/read_options.h"

#include <string_view>
#include <vector>

#include "text/list_syntax.h"
#include "text/number_syntax.h"
#include "text/option_table.h"

namespace zel::tools {

namespace {

// Turns zel-read's command line into a filled ReadOptions or the text of a refusal, in two passes.
// While argv is walked, takeWord sets the command and its files, and the handlers from optionTable
// keep each option as a Given with its value unchecked. checkGiven then tests each kept option
// against the command's bits in kOptions, lets applyValue convert and store it, and ends with the
// checks of options in combination. Because values wait for the second pass, options may stand
// before the command word. Between these functions an empty optional means accepted, and the first
// refusal ends the parse, possibly with ReadOptions partly filled.
constexpr uint32_t kMaxProductId = 0xFFFF;
// The refusal in applyValue spells this limit out as "0 to 3", so the two must change together.
constexpr uint32_t kMaxCalibration = 3;
// The limit itself is accepted, and it holds for each of X, Y and Z in a white or a target.
constexpr double kMaxReferenceValue = 1.0e7;

// Which commands an option belongs to, as a set of bits.
constexpr unsigned bit(Command c) { return 1u << static_cast<unsigned>(c); }
constexpr unsigned kInstrumentCommands =
    bit(Command::Info) | bit(Command::Xyz) | bit(Command::Ambient) | bit(Command::Watch);
// Xyz is enumerator 2 and Watch is 4, so this set is 4 | 16 = 20. A command belongs to a set when
// the set and the command's bit have a bit in common.
constexpr unsigned kSeriesCommands = bit(Command::Xyz) | bit(Command::Watch);
// The options of a series that serve's readings take as well.
constexpr unsigned kReadingCommands = kSeriesCommands | bit(Command::Serve);
constexpr uint32_t kMinPort = 1;
// Keeps the conversion to uint16_t in applyValue lossless. The refusal there has 65535 written out
// as well.
constexpr uint32_t kMaxPort = 0xFFFF;
// Beyond saying where options apply, this set makes textValue send --output to fileOutput instead
// of output.
constexpr unsigned kFileCommands = bit(Command::Chart) | bit(Command::Patches);
// patches' options, which serve --patches takes as well.
constexpr unsigned kPatchCommands = bit(Command::Patches) | bit(Command::Serve);
// Serve is admitted here as a whole; that it takes --output only together with --patches is left
// to checkServe, since a command bit cannot express it.
constexpr unsigned kOutputCommands = kSeriesCommands | bit(Command::Plot) | bit(Command::Profile) | bit(Command::Ccmx) |
                                     bit(Command::Verify) | kFileCommands | bit(Command::Serve);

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
  Description,
  Profile,
  Ccmx,
  Port,
  Open,
  Patches,
  Greys,
  Seed,
  ShowCommand,
  Settle,
  ShowTimeout,
  Average,
  Resume,
  Help,
  Version,
};

using zel::text::OptionForm;

// commands decides whether an option is accepted, while appliesTo only words the refusal. Nothing
// ties the two together, so a change to one has to be made in the other by hand.
struct OptionRule {
  Key key;
  const char* name;
  const char* shortName;  // or nullptr
  OptionForm form;
  unsigned commands;  // where it applies
  bool xyzOnly;       // refused by watch --ambient
  const char* appliesTo;
};

constexpr OptionRule kOptions[] = {
    {Key::ProductId, "--product-id", nullptr, OptionForm::Value,
     kInstrumentCommands | bit(Command::Serve) | bit(Command::Patches), false,
     "info, xyz, ambient, watch, serve and patches"},
    {Key::Calibration, "--calibration", nullptr, OptionForm::Value, kReadingCommands | bit(Command::Patches), true,
     "xyz, watch, serve and patches"},
    {Key::Json, "--json", nullptr, OptionForm::Flag, kInstrumentCommands, false, "info, xyz, ambient and watch"},
    {Key::Csv, "--csv", nullptr, OptionForm::Flag, bit(Command::Xyz) | bit(Command::Ambient) | bit(Command::Watch),
     false, "xyz, ambient and watch"},
    {Key::Quiet, "--quiet", "-q", OptionForm::Flag, kSeriesCommands, false, "xyz and watch"},
    {Key::StopOnError, "--stop-on-error", nullptr, OptionForm::Flag, kSeriesCommands, false, "xyz and watch"},
    {Key::Ambient, "--ambient", nullptr, OptionForm::Flag, bit(Command::Watch), false, "watch"},
    {Key::Count, "--count", nullptr, OptionForm::Value, bit(Command::Xyz), false, "xyz"},
    {Key::Interval, "--interval", nullptr, OptionForm::Value, kReadingCommands, false, "xyz, watch and serve"},
    {Key::Reference, "--reference", nullptr, OptionForm::Value, kSeriesCommands, true, "xyz and watch"},
    {Key::White, "--white", nullptr, OptionForm::Value, kReadingCommands, true, "xyz, watch and serve"},
    {Key::Target, "--target", nullptr, OptionForm::Value, kReadingCommands, true, "xyz, watch and serve"},
    {Key::Output, "--output", "-o", OptionForm::Value, kOutputCommands, false,
     "xyz, watch, plot, profile, ccmx, verify, chart, patches and serve --patches"},
    {Key::Diagram, "--diagram", nullptr, OptionForm::Value, bit(Command::Plot), false, "plot"},
    {Key::Description, "--description", nullptr, OptionForm::Value, bit(Command::Profile) | bit(Command::Ccmx), false,
     "profile and ccmx"},
    {Key::Profile, "--profile", nullptr, OptionForm::Value, bit(Command::Verify), false, "verify"},
    {Key::Ccmx, "--ccmx", nullptr, OptionForm::Value, kSeriesCommands | kPatchCommands, true,
     "xyz, watch, serve and patches"},
    {Key::Patches, "--patches", nullptr, OptionForm::Value, bit(Command::Chart) | bit(Command::Serve), false,
     "chart and serve"},
    {Key::Greys, "--greys", nullptr, OptionForm::Value, bit(Command::Chart), false, "chart"},
    {Key::Seed, "--seed", nullptr, OptionForm::Value, bit(Command::Chart), false, "chart"},
    {Key::ShowCommand, "--show-command", nullptr, OptionForm::Value, kPatchCommands, false,
     "patches and serve --patches"},
    {Key::Settle, "--settle", nullptr, OptionForm::Value, kPatchCommands, false, "patches and serve --patches"},
    {Key::ShowTimeout, "--show-timeout", nullptr, OptionForm::Value, kPatchCommands, false,
     "patches and serve --patches"},
    {Key::Average, "--average", nullptr, OptionForm::Value, kPatchCommands, false, "patches and serve --patches"},
    {Key::Resume, "--resume", nullptr, OptionForm::Flag, kPatchCommands, false, "patches and serve --patches"},
    {Key::Port, "--port", nullptr, OptionForm::Value, bit(Command::Serve), false, "serve"},
    {Key::Open, "--open", nullptr, OptionForm::Flag, bit(Command::Serve), false, "serve"},
    {Key::Help, "--help", "-h", OptionForm::Final, ~0u, false, "every command"},
    {Key::Version, "--version", nullptr, OptionForm::Final, ~0u, false, "every command"},
};

// The one spelling of each command, used in refusals and, through commandNamed, to recognise the
// word typed.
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
    case Command::Profile:
      return "profile";
    case Command::Ccmx:
      return "ccmx";
    case Command::Verify:
      return "verify";
    case Command::Serve:
      return "serve";
    case Command::List:
      return "list";
    case Command::Chart:
      return "chart";
    case Command::Patches:
      return "patches";
    case Command::None:
      break;
  }
  return "";
}

Command commandNamed(std::string_view word) {
  // A command missing from this list cannot be typed, even if commandWord has a word for it. The
  // comparison is exact, so "XYZ" gives None.
  for (Command c : {Command::Info, Command::Xyz, Command::Ambient, Command::Watch, Command::Plot, Command::Profile,
                    Command::Ccmx, Command::Verify, Command::Serve, Command::List, Command::Chart, Command::Patches}) {
    if (word == commandWord(c)) return c;
  }
  return Command::None;
}

std::optional<uint32_t> number(const std::string& text, uint32_t min, uint32_t max) {
  // The upper limit is handed to parseNumber and only the lower one is tested here; the narrowing
  // cast below relies on parseNumber keeping to max.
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

// Where an option whose value is a name or a text is kept as given, and
// what an empty value lacks.
struct TextValue {
  // Points into the ReadOptions given to textValue, so it must not outlive that object.
  std::string* into;
  const char* wanted;
};

// Needs options.command to be set already, because --output has two destinations: "chart -o a.ti1"
// fills fileOutput, "plot -o a.svg" fills output. The default branch stands for Key::Output.
TextValue textValue(Key key, ReadOptions& options) {
  switch (key) {
    case Key::Description:
      return {&options.description, "a text"};
    case Key::Profile:
      return {&options.profile, "an ICC profile's file name, or srgb"};
    case Key::Ccmx:
      return {&options.ccmx, "a correction matrix's file name (.ccmx)"};
    default:
      return {
          (bit(options.command) & (kFileCommands | bit(Command::Serve))) != 0 ? &options.fileOutput : &options.output,
          "a file name"};
  }
}

// The value is a copy of its own, so it lasts from the walk to the checks. The list of these keeps
// the order of the command line, and the checks follow that order.
struct Given {
  const OptionRule* rule;
  std::string value;
};

// The numbers of chart and patches: whole numbers in a range each.
std::optional<std::string> applyChartNumber(const OptionRule& rule, const std::string& value, ReadOptions& options) {
  struct Range {
    uint32_t min, max;
    const char* what;
    uint32_t* target;
  };
  const Range range = rule.key == Key::Patches  ? Range{1, kMaxCount, "a patch count", &options.chartPatches}
                      : rule.key == Key::Greys  ? Range{1, kMaxCount, "a number of ramp steps", &options.chartGreys}
                      : rule.key == Key::Seed   ? Range{0, UINT32_MAX, "a seed", &options.chartSeed}
                      : rule.key == Key::Settle ? Range{0, kMaxSettleMs, "a time in milliseconds", &options.settleMs}
                      : rule.key == Key::ShowTimeout
                          ? Range{1, kMaxShowTimeoutMs, "a time in milliseconds", &options.showTimeoutMs}
                          : Range{1, kMaxAverage, "a number of readings", &options.average};
  const std::optional<uint32_t> v = number(value, range.min, range.max);
  if (!v) {
    return std::string(rule.name) + " needs " + range.what + " from " + std::to_string(range.min) + " to " +
           std::to_string(range.max) + ", not '" + value + "'";
  }
  *range.target = *v;
  return std::nullopt;
}

// The value of one option, checked and put in place: what it means is
// known only once the command is.
std::optional<std::string> applyValue(const OptionRule& rule, const std::string& value, ReadOptions& options) {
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
        return refused + "an interval in milliseconds from 0 to " + std::to_string(kMaxIntervalMs) + ", not '" + value +
               "'";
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
    case Key::Description:
    case Key::Profile:
    case Key::Ccmx: {
      const TextValue text = textValue(rule.key, options);
      if (value.empty()) return refused + text.wanted;
      *text.into = value;
      break;
    }
    case Key::Port: {
      const std::optional<uint32_t> v = number(value, kMinPort, kMaxPort);
      if (!v) return refused + "a port from 1 to 65535, not '" + value + "'";
      options.port = static_cast<uint16_t>(*v);
      break;
    }
    case Key::Open:
      options.openBrowser = true;
      break;
    case Key::Patches:
      // serve's --patches is the chart to measure, chart's the count to make.
      if (options.command != Command::Serve) return applyChartNumber(rule, value, options);
      if (value.empty()) return refused + "a chart file (CHART.ti1)";
      options.inputs.push_back(value);
      break;
    case Key::Greys:
    case Key::Seed:
    case Key::Settle:
    case Key::ShowTimeout:
    case Key::Average:
      return applyChartNumber(rule, value, options);
    case Key::ShowCommand:
      if (value.find_first_not_of(' ') == std::string::npos) return refused + "a program to run";
      options.showCommand = value;
      break;
    case Key::Resume:
      options.resume = true;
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
  return std::nullopt;
}

// How many measurement files a command takes after its name.
std::size_t inputsOf(Command c) {
  // Plot counts as 0 here because its file goes to logPath, and serve because its chart comes with
  // --patches.
  if (c == Command::Ccmx) return 2;
  return c == Command::Profile || c == Command::Verify || c == Command::Patches ? 1 : 0;
}

// The first word that is no option is the command; plot's log or the
// measurements follow.
std::optional<std::string> takeWord(const std::string& word, ReadOptions& options) {
  // For "ccmx a.ti3 b.ti3 c.ti3" the first word sets the command, the next two fill inputs, and
  // the third file is refused because 2 < 2 fails. Too many words are caught here; too few are
  // noticed after the walk, by checkGiven and checkDisplayCommand.
  if (options.command == Command::None) {
    options.command = commandNamed(word);
    if (options.command == Command::None) return "unknown command '" + word + "'";
  } else if (options.command == Command::Plot && options.logPath.empty()) {
    options.logPath = word;
  } else if (options.inputs.size() < inputsOf(options.command)) {
    options.inputs.push_back(word);
  } else {
    return "unexpected argument '" + word + "'";
  }
  return std::nullopt;
}

// Every option as the table walks them: --help and --version at once, the
// rest kept in order for the checks that need the command.
std::vector<zel::text::OptionSpec> optionTable(std::vector<Given>& given, ReadOptions& options) {
  // The handlers hold given and options by reference, so both must live as long as the table is in
  // use.
  std::vector<zel::text::OptionSpec> table;
  for (const OptionRule& rule : kOptions) {
    // A pointer to the row in kOptions, copied into the handler, ties the handler and the Given it
    // makes to that row after the loop has moved on.
    const OptionRule* kept = &rule;
    table.push_back({rule.name, rule.shortName, rule.form,
                     [kept, &given, &options](const std::string& value) -> std::optional<std::string> {
                       if (kept->key == Key::Help) {
                         options.help = true;
                       } else if (kept->key == Key::Version) {
                         options.version = true;
                       } else {
                         // The value is not examined yet: whether --patches carries a count or a
                         // chart's name depends on a command that may still follow.
                         given.push_back(Given{kept, value});
                       }
                       return std::nullopt;
                     }});
  }
  return table;
}

// Declared ahead because checkGiven, which ends in one of these two, comes before them.
std::optional<std::string> checkDisplayCommand(const ReadOptions& options);
std::optional<std::string> checkServe(const std::vector<Given>& given, const ReadOptions& options);

// The checks of each option against the command, then of the options
// together.
std::optional<std::string> checkGiven(const std::vector<Given>& given, ReadOptions& options) {
  // Watch's mode is known only once every option is read.
  for (const Given& g : given) {
    // A separate pass, so that "watch --ccmx f --ambient" is refused just as it is with the two
    // options the other way round.
    if (g.rule->key == Key::Ambient) options.ambient = true;
  }
  for (const Given& g : given) {
    const OptionRule& rule = *g.rule;
    // For "watch --count 5" the sets are 4 for xyz and 16 for watch; 4 & 16 is 0, and the answer
    // is "--count applies to xyz, not to watch".
    if ((rule.commands & bit(options.command)) == 0) {
      return std::string(rule.name) + " applies to " + rule.appliesTo + ", not to " + commandWord(options.command);
    }
    if (rule.xyzOnly && options.ambient) return std::string(rule.name) + " does not apply to watch --ambient";
    // Options are applied in the order given, so those before a refused one are already stored
    // when this returns.
    if (std::optional<std::string> refused = applyValue(rule, g.value, options)) return refused;
  }
  // Combinations are tested once all values are in place, which makes the result independent of
  // the order on the line.
  if (options.reference && (options.white || options.target)) {
    return std::string("--reference is the white and the target at once; give --white and --target instead");
  }
  // serve measures from its target under the target itself unless told
  // another white: the white is what a display is being adjusted to.
  if (options.target && !options.white && options.command != Command::Serve) {
    return std::string("--target needs --white: the white its CIELAB is relative to");
  }
  // Both names can be missing up to this point: takeWord accepts plot without a log, and an option
  // that is absent is not in the loop above.
  if (options.command == Command::Plot) {
    if (options.logPath.empty()) return std::string("plot needs a log file (CSV or JSON from zel-read)");
    if (options.output.empty()) return std::string("plot needs --output FILE.svg, FILE.png or FILE.pdf (or -o FILE)");
  }
  // given goes along because serve's rules depend on which options were typed. settleMs and
  // average hold defaults, so ReadOptions alone could not tell.
  if (options.command == Command::Serve) return checkServe(given, options);
  return checkDisplayCommand(options);
}

// serve with --patches measures a chart, as patches does, and without it
// reads continuously: each takes the other's options not.
std::optional<std::string> checkServe(const std::vector<Given>& given, const ReadOptions& options) {
  const bool patches = !options.inputs.empty();
  for (const Given& g : given) {
    const Key key = g.rule->key;
    const bool patchOnly = key == Key::Output || key == Key::ShowCommand || key == Key::Settle ||
                           key == Key::ShowTimeout || key == Key::Average || key == Key::Resume;
    if (!patches && patchOnly) return std::string(g.rule->name) + " applies to serve only with --patches CHART.ti1";
    if (patches && key == Key::Interval)
      return std::string("--interval does not apply to serve --patches: each patch is read once it is shown");
  }
  if (patches && options.fileOutput.empty())
    return std::string("serve --patches needs --output MEASURED.ti3 (or -o MEASURED.ti3)");
  return std::nullopt;
}

// What profile, ccmx, verify, chart and patches need besides their options.
std::optional<std::string> checkDisplayCommand(const ReadOptions& options) {
  // Plot also arrives here after its own checks and, like info, xyz, ambient, watch and list,
  // passes through the default branch.
  switch (options.command) {
    case Command::Profile:
      if (options.inputs.empty()) return std::string("profile needs a measurement file (.ti3)");
      // "-", which stands for standard output in a log, is refused as well, so runProfile gets the
      // name of a file.
      if (options.output.empty() || options.output == "-")
        return std::string("profile needs --output FILE.icc (or -o FILE)");
      break;
    case Command::Ccmx:
      // takeWord stops at two files, so what passes here is exactly two, in the order typed. The
      // order matters: the reference instrument's comes first.
      if (options.inputs.size() < 2)
        return std::string("ccmx needs two measurement files: the reference instrument's .ti3, then this one's");
      if (options.output.empty() || options.output == "-")
        return std::string("ccmx needs --output FILE.ccmx (or -o FILE)");
      break;
    case Command::Verify:
      if (options.inputs.empty()) return std::string("verify needs a measurement file (.ti3)");
      // Unlike profile and ccmx, verify may go without --output; just the "-" is refused.
      if (options.output == "-") return std::string("verify's --output is the SVG picture's file, not -");
      break;
    case Command::Chart:
      if (options.fileOutput.empty()) return std::string("chart needs --output CHART.ti1 (or -o CHART.ti1)");
      break;
    case Command::Patches:
      if (options.inputs.empty()) return std::string("patches needs a chart file (CHART.ti1)");
      if (options.fileOutput.empty()) return std::string("patches needs --output MEASURED.ti3 (or -o MEASURED.ti3)");
      break;
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Xyz> parseReferenceWhite(const std::string& text) {
  const std::vector<std::string_view> parts = zel::text::splitList(text, ',');
  // Too few and too many parts are refused alike: "95,100" gives two, "95,100,108,1" four.
  if (parts.size() != 3) return std::nullopt;
  double values[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < 3; ++i) {
    const std::optional<double> value = decimal(parts[static_cast<size_t>(i)]);
    // Zero gets through decimal but not through this test, so "0,100,108" is refused. Written as a
    // negated comparison, it would turn away a NaN too.
    if (!value || !(*value > 0.0)) return std::nullopt;
    values[i] = *value;
  }
  return Xyz{values[0], values[1], values[2]};
}

std::optional<std::string> parseReadOptions(int argc, const char* const* argv, uint16_t defaultProductId,
                                            ReadOptions& options) {
  // Set before the walk and the checks, so a --product-id on the line replaces it.
  options.productId = defaultProductId;
  std::vector<Given> given;
  // During this call the command, the files and the help and version flags reach options; the
  // other options wait in given.
  const zel::text::OptionWalk walk = zel::text::walkOptions(
      optionTable(given, options), argc, argv, [&options](const std::string& word) { return takeWord(word, options); });
  // An error of the walk is returned before help and version are looked at.
  if (walk.error) return zel::text::optionErrorText(*walk.error);
  // zel-read has no words to take after "--": it is refused as any
  // unknown option is.
  if (walk.separator >= 0) return std::string("unknown option '--'");
  // Help and version need no command, and the kept options are dropped unchecked. A caller that
  // gets no refusal must therefore test these two flags before the command, which may still be
  // None.
  if (options.help || options.version) return std::nullopt;
  if (options.command == Command::None)
    return std::string(
        "no command given (info, xyz, ambient, watch, plot, profile, ccmx, verify, serve, list, chart or patches)");
  // From here on the command is known, as textValue and the bit tests require.
  return checkGiven(given, options);
}

}  // namespace zel::tools
