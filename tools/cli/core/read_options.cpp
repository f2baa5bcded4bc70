// zel-read's options: their table, and the command line read against the
// table of commands, each option checked against the command given.
#include <algorithm>
#include <string_view>
#include <vector>

#include "text/number_syntax.h"
#include "text/option_table.h"
#include "tools/cli/core/command_table.h"
#include "tools/common/colour_syntax.h"

namespace zel::tools {

namespace {

constexpr uint32_t kMaxProductId = 0xFFFF;
constexpr uint32_t kMaxCalibration = 3;
constexpr uint32_t kMinPort = 1;
constexpr uint32_t kMaxPort = 0xFFFF;

using zel::text::OptionForm;

constexpr OptionRow kOptions[] = {
    {Option::ProductId, "--product-id", nullptr, OptionForm::Value, "ID", false,
     "USB product ID, decimal or 0x hex (default %PRODUCT_ID%)"},
    {Option::Calibration, "--calibration", nullptr, OptionForm::Value, "N", true,
     "calibration record 0 to 3 (model 11 instruments only); for patches and serve --patches also a calibration "
     "file (.cal): each patch goes through its curves before it is shown, for a show program or a browser that "
     "cannot load them into the graphics card"},
    {Option::Count, "--count", nullptr, OptionForm::Value, "N", false,
     "N readings, 1 to 1000000 (default 1); to a file, progress shows on standard error when it is a terminal"},
    {Option::Interval, "--interval", nullptr, OptionForm::Value, "MS", false,
     "a reading starts every MS milliseconds from the first (default 1000), without drift; one that takes longer "
     "starts the next at once, and zel-read says so"},
    {Option::Reference, "--reference", nullptr, OptionForm::Value, "WHITE", true,
     "X,Y,Z of the reference white, or 'first' for the first reading: adds CIELAB and CIEDE2000 from the reference "
     "(the white and the target at once)"},
    {Option::White, "--white", nullptr, OptionForm::Value, "WHITE", true,
     "X,Y,Z or 'first': the white CIELAB is relative to"},
    {Option::MeterWhite, "--white", nullptr, OptionForm::Value, "WHITE", true,
     "X,Y,Z or 'first': the white CIELAB is relative to; or the white a display is adjusted to, D65, D50, KELVIN "
     "(a point of the CIE daylight locus), x,y or native, that the page's differences are from"},
    {Option::Target, "--target", nullptr, OptionForm::Value, "X,Y,Z", true,
     "the colour CIEDE2000 is measured from, both as CIELAB under --white (which it needs); a sample brighter than "
     "the white (L* above 100) is shown and said to be so"},
    {Option::Ambient, "--ambient", nullptr, OptionForm::Flag, nullptr, false,
     "the ambient-light level instead of X, Y, Z"},
    {Option::StopOnError, "--stop-on-error", nullptr, OptionForm::Flag, nullptr, false,
     "end a series at its first failed reading"},
    {Option::Quiet, "--quiet", "-q", OptionForm::Flag, nullptr, false, "one line per reading, X, Y, Z only"},
    {Option::Csv, "--csv", nullptr, OptionForm::Flag, nullptr, false,
     "a CSV log on standard output (header, one row per reading)"},
    {Option::Json, "--json", nullptr, OptionForm::Flag, nullptr, false,
     "one JSON object per reading on standard output"},
    {Option::Output, "--output", "-o", OptionForm::Value, "FILE", false,
     "write the log to FILE (CSV unless --json) and show the readings on the screen; - is standard output (as --csv "
     "or --json); for plot, the SVG, PNG or PDF file; for profile, ccmx and verify, the profile, matrix or picture; "
     "for chart, patches and serve --patches, the .ti1 or .ti3 file"},
    {Option::Diagram, "--diagram", nullptr, OptionForm::Value, "xy|uv", false,
     "the CIE 1931 xy (default) or CIE 1976 u'v' diagram"},
    {Option::Ccmx, "--ccmx", nullptr, OptionForm::Value, "FILE", true,
     "every reading is multiplied by the correction matrix in FILE (from zel-read ccmx) before anything is derived "
     "from it; X, Y, Z shown and logged are the corrected ones, and logs (serve's CSV too) gain a correction column "
     "(a .ti3 records the file as CORRECTION)"},
    {Option::Description, "--description", nullptr, OptionForm::Value, "TEXT", false,
     "the profile's description (default: the output file's name), or the display the matrix of ccmx is for"},
    {Option::Profile, "--profile", nullptr, OptionForm::Value, "ICC", false,
     "the profile the display is expected to follow, an ICC file or srgb (default srgb)"},
    {Option::Port, "--port", nullptr, OptionForm::Value, "N", false, "the port on 127.0.0.1 (default: a free one)"},
    {Option::Open, "--open", nullptr, OptionForm::Flag, nullptr, false, "open the page in the desktop's browser"},
    {Option::PatchCount, "--patches", nullptr, OptionForm::Value, "N", false, "N patches in all (default 64)"},
    {Option::PatchChart, "--patches", nullptr, OptionForm::Value, "CHART.ti1", false,
     "measure CHART (.ti1) in the patch window, to --output MEASURED.ti3; of the page's controls, pause and "
     "resume only"},
    {Option::CalibrateWindow, "--calibrate", nullptr, OptionForm::Flag, nullptr, false,
     "calibrate the display in the patch window, to --output DESK.cal, as calibrate does: each grey the loop asks for "
     "fills the page and is read once the page has painted it; of the page's controls, pause and resume only"},
    {Option::Greys, "--greys", nullptr, OptionForm::Value, "N", false,
     "N steps in each ramp, black and full included (default 9)"},
    {Option::Seed, "--seed", nullptr, OptionForm::Value, "S", false,
     "the seed of the fill patches, 0 to 4294967295 (default 1)"},
    {Option::Bits, "--bits", nullptr, OptionForm::Value, "8|10", false,
     "the bits of the display path that shows the patches (default 8): every value is one of its codes, so that what "
     "is shown is what the measurement records"},
    {Option::CalibrationFile, "--calibration", nullptr, OptionForm::Value, "DESK.cal", false,
     "the calibration (.cal) the display was measured through: its curves go into the profile as its vcgt tag, which "
     "a desktop loads into the graphics card with the profile"},
    {Option::CalibrationWhite, "--white", nullptr, OptionForm::Value, "D65|D50|KELVIN|x,y|native", false,
     "the white to calibrate to (default D65): a standard illuminant, a point of the CIE daylight locus (6500 is the "
     "locus at 6500 K, not D65's 6504 K), a chromaticity x,y or the display's own"},
    {Option::ToneCurve, "--tone-curve", nullptr, OptionForm::Value, "GAMMA|srgb|bt1886|lstar|native", false,
     "the greys' luminance from black to white (default 2.2): a pure power of 1.0 to 3.0, the sRGB curve, BT.1886 "
     "with the display's measured black, CIE L*, or the display's own; every curve but BT.1886 starts at the "
     "display's black"},
    {Option::Luminance, "--luminance", nullptr, OptionForm::Value, "CD_M2|native", false,
     "the white's luminance (default native: as bright as the target white allows); curves can only lower a "
     "channel, so a target above what the display gives at that white is refused after its first readings"},
    {Option::Quality, "--quality", nullptr, OptionForm::Value, "low|medium|high", false,
     "low: 13 greys a pass, 5 passes at most (70 readings); medium (default): 25 greys, 8 passes (205 readings); "
     "high: 49 greys, 8 passes (397 readings); the loop stops once every grey is within the quality's tolerance"},
    {Option::Copyright, "--copyright", nullptr, OptionForm::Value, "TEXT", false,
     "the profile's copyright text (default: No copyright, use freely)"},
    {Option::IccVersion, "--icc-version", nullptr, OptionForm::Value, "4|2", false,
     "the ICC version of the profile: 4 (4.3, the default) or 2 (2.4, for software that reads no version 4)"},
    {Option::ProfileType, "--type", nullptr, OptionForm::Value, "matrix|lut", false,
     "matrix (the default): a matrix and three tone curves, exact for a display whose channels add; lut: those and "
     "A2B0/B2A0 tables that also follow a display whose channels do not add (take a chart of some hundreds of "
     "patches)"},
    {Option::ShowCommand, "--show-command", nullptr, OptionForm::Value, "CMD", false,
     "runs CMD with the patch's R, G and B (0 to 1) added as three arguments before each reading; split at spaces, "
     "no shell; a non-zero exit stops the run ('zel-emulate show' drives the emulated display)"},
    {Option::ShowTimeout, "--show-timeout", nullptr, OptionForm::Value, "MS", false,
     "a show command still running after MS milliseconds is ended, with all it started, and stops the run (default "
     "30000)"},
    {Option::Settle, "--settle", nullptr, OptionForm::Value, "MS", false,
     "waits MS milliseconds between showing a patch and reading it (default 200)"},
    {Option::Average, "--average", nullptr, OptionForm::Value, "N", false,
     "the mean of N readings per patch (default 1)"},
    {Option::Resume, "--resume", nullptr, OptionForm::Flag, nullptr, false,
     "continues an earlier run from its MEASURED.ti3.journal (one that was killed) or its partial MEASURED.ti3, "
     "measuring only the patches it lacks"},
    {Option::Adjust, "--adjust", nullptr, OptionForm::Flag, nullptr, false,
     "first, while the display shows white, the white's distance from the target and which way to turn the "
     "display's own red, green and blue gains, reading after reading, until Enter; then the loop"},
    {Option::Technology, "--technology", nullptr, OptionForm::Value, "TEXT", false,
     "what the display the matrix is for is built with (an LCD's backlight, OLED), kept in the .ccmx as TECHNOLOGY"},
    {Option::Refresh, "--refresh", nullptr, OptionForm::Value, "yes|no", false,
     "whether the display the matrix is for refreshes its picture in cycles (a CRT, some backlights), kept in the "
     ".ccmx as DISPLAY_TYPE_REFRESH"},
    {Option::All, "--all", nullptr, OptionForm::Flag, nullptr, false,
     "every patch in the list of the largest differences (default: the worst 20)"},
    {Option::Help, "--help", "-h", OptionForm::Final, nullptr, false,
     "this text; after a command, or as help COMMAND, that command's"},
    {Option::Version, "--version", nullptr, OptionForm::Final, nullptr, false,
     "zel-read's version and the libzel it runs with"},
};

std::optional<uint32_t> number(const std::string& text, uint32_t min, uint32_t max) {
  const std::optional<uint64_t> value = zel::text::parseNumber(text, max);
  if (!value || *value < min) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

// The numbers of chart and patches: whole numbers in a range each.
Outcome<void> applyChartNumber(const OptionRow& rule, const std::string& value, ReadOptions& options) {
  struct Range {
    uint32_t min, max;
    const char* what;
    uint32_t* target;
  };
  const Range range =
      rule.option == Option::PatchCount ? Range{1, kMaxCount, "a patch count", &options.chartPatches}
      : rule.option == Option::Greys    ? Range{1, kMaxCount, "a number of ramp steps", &options.chartGreys}
      : rule.option == Option::Seed     ? Range{0, UINT32_MAX, "a seed", &options.chartSeed}
      : rule.option == Option::Settle   ? Range{0, kMaxSettleMs, "a time in milliseconds", &options.settleMs}
      : rule.option == Option::ShowTimeout
          ? Range{1, kMaxShowTimeoutMs, "a time in milliseconds", &options.showTimeoutMs}
          : Range{1, kMaxAverage, "a number of readings", &options.average};
  const std::optional<uint32_t> v = number(value, range.min, range.max);
  if (!v) {
    return failure<void>(std::string(rule.name) + " needs " + range.what + " from " + std::to_string(range.min) +
                         " to " + std::to_string(range.max) + ", not '" + value + "'");
  }
  *range.target = *v;
  return success();
}

// A value kept as given, and what an empty one lacks.
Outcome<void> applyText(const std::string& value, const char* wanted, const std::string& refused, std::string& into) {
  if (value.empty()) return failure<void>(refused + wanted);
  into = value;
  return success();
}

// The value of one option, checked and put in place: what it means is
// known only once the command is.
Outcome<void> applyValue(const OptionRow& rule, const CommandRow& command, const std::string& value,
                         ReadOptions& options) {
  const std::string refused = std::string(rule.name) + " needs ";
  switch (rule.option) {
    case Option::ProductId: {
      const std::optional<uint32_t> v = number(value, 0, kMaxProductId);
      if (!v) return failure<void>(refused + "a product ID from 0 to 0xFFFF, decimal or 0x hex, not '" + value + "'");
      options.productId = static_cast<uint16_t>(*v);
      break;
    }
    case Option::Calibration: {
      // patches and serve --patches: a file, where the value is no number.
      const bool takesFile = command.command == Command::Patches || command.command == Command::Serve;
      if (takesFile && !value.empty() && value.find_first_not_of("0123456789xXabcdefABCDEF") != std::string::npos) {
        options.calibrationFile = value;
        break;
      }
      const std::optional<uint32_t> v = number(value, 0, kMaxCalibration);
      if (!v) return failure<void>(refused + "a calibration index from 0 to 3, not '" + value + "'");
      options.calibration = static_cast<int32_t>(*v);
      break;
    }
    case Option::Count: {
      const std::optional<uint32_t> v = number(value, 1, kMaxCount);
      if (!v) {
        return failure<void>(refused + "a reading count from 1 to " + std::to_string(kMaxCount) + ", not '" + value +
                             "'");
      }
      options.count = *v;
      break;
    }
    case Option::Interval: {
      const std::optional<uint32_t> v = number(value, 0, kMaxIntervalMs);
      if (!v) {
        return failure<void>(refused + "an interval in milliseconds from 0 to " + std::to_string(kMaxIntervalMs) +
                             ", not '" + value + "'");
      }
      options.intervalMs = *v;
      break;
    }
    case Option::Reference:
    case Option::White: {
      Reference reference;
      if (value == "first") {
        reference.first = true;
      } else if (const std::optional<Xyz> white = parseReferenceWhite(value)) {
        reference.white = *white;
      } else {
        return failure<void>(refused + "'first' or a white X,Y,Z of three positive decimal numbers, not '" + value +
                             "'");
      }
      (rule.option == Option::White ? options.white : options.reference) = reference;
      break;
    }
    case Option::MeterWhite:
      if (value == "first" || parseReferenceWhite(value)) {
        Reference reference;
        reference.first = value == "first";
        if (!reference.first) reference.white = *parseReferenceWhite(value);
        options.white = reference;
        break;
      }
      // A white to adjust to, checked with the other targets before the run.
      options.meterWhite = true;
      return applyText(value, "a white", refused, options.calibrationWhite);
    case Option::Adjust:
      options.adjust = true;
      break;
    case Option::Target: {
      const std::optional<Xyz> target = parseReferenceWhite(value);
      if (!target)
        return failure<void>(refused + "a colour X,Y,Z of three positive decimal numbers, not '" + value + "'");
      options.target = *target;
      break;
    }
    case Option::Output:
      // chart's, patches' and serve --patches' -o is their chart file, no log.
      return applyText(value, "a file name", refused, command.writesChartFile ? options.fileOutput : options.output);
    case Option::Description:
      return applyText(value, "a text", refused, options.description);
    case Option::Profile:
      return applyText(value, "an ICC profile's file name, or srgb", refused, options.profile);
    case Option::Ccmx:
      return applyText(value, "a correction matrix's file name (.ccmx)", refused, options.ccmx);
    case Option::Port: {
      const std::optional<uint32_t> v = number(value, kMinPort, kMaxPort);
      if (!v) return failure<void>(refused + "a port from 1 to 65535, not '" + value + "'");
      options.port = static_cast<uint16_t>(*v);
      break;
    }
    case Option::Open:
      options.openBrowser = true;
      break;
    case Option::CalibrateWindow:
      options.calibrateWindow = true;
      break;
    case Option::PatchChart:
      if (value.empty()) return failure<void>(refused + "a chart file (CHART.ti1)");
      options.inputs.push_back(value);
      break;
    case Option::Bits:
      if (value != "8" && value != "10") return failure<void>(refused + "8 or 10, not '" + value + "'");
      options.chartBits = value == "8" ? 8u : 10u;
      break;
    case Option::CalibrationFile:
      return applyText(value, "a calibration file (.cal)", refused, options.calibrationFile);
    case Option::CalibrationWhite:
      options.targetsGiven = true;
      return applyText(value, "a white", refused, options.calibrationWhite);
    case Option::ToneCurve:
      options.targetsGiven = true;
      return applyText(value, "a tone curve", refused, options.toneCurve);
    case Option::Luminance:
      options.targetsGiven = true;
      return applyText(value, "a luminance in cd/m2, or native", refused, options.luminance);
    case Option::Copyright:
      return applyText(value, "a text", refused, options.copyright);
    case Option::IccVersion:
      if (value != "4" && value != "2") return failure<void>(refused + "4 or 2, not '" + value + "'");
      options.iccVersion = value == "4" ? 4u : 2u;
      break;
    case Option::ProfileType:
      if (value != "matrix" && value != "lut") return failure<void>(refused + "matrix or lut, not '" + value + "'");
      options.lutProfile = value == "lut";
      break;
    case Option::All:
      options.allPatches = true;
      break;
    case Option::Technology:
      return applyText(value, "a text", refused, options.technology);
    case Option::Refresh:
      if (value != "yes" && value != "no") return failure<void>(refused + "yes or no, not '" + value + "'");
      options.refresh = value == "yes" ? "YES" : "NO";
      break;
    case Option::Quality:
      if (value != "low" && value != "medium" && value != "high")
        return failure<void>(refused + "low, medium or high, not '" + value + "'");
      options.quality = value;
      break;
    case Option::PatchCount:
    case Option::Greys:
    case Option::Seed:
    case Option::Settle:
    case Option::ShowTimeout:
    case Option::Average:
      return applyChartNumber(rule, value, options);
    case Option::ShowCommand:
      if (value.find_first_not_of(' ') == std::string::npos) return failure<void>(refused + "a program to run");
      options.showCommand = value;
      break;
    case Option::Resume:
      options.resume = true;
      break;
    case Option::Diagram:
      if (value != "xy" && value != "uv") return failure<void>(refused + "xy or uv, not '" + value + "'");
      options.uvDiagram = value == "uv";
      break;
    case Option::Json:
    case Option::Csv: {
      const LogFormat format = rule.option == Option::Json ? LogFormat::Json : LogFormat::Csv;
      if (options.format != LogFormat::None && options.format != format)
        return failure<void>("--json and --csv exclude each other");
      options.format = format;
      break;
    }
    case Option::Quiet:
      options.quiet = true;
      break;
    case Option::StopOnError:
      options.stopOnError = true;
      break;
    case Option::Ambient:
      options.ambient = true;
      break;
    case Option::Help:
    case Option::Version:
      break;
  }
  return success();
}

// The first word that is no option is the command; its files follow.
Outcome<void> takeWord(const CommandTable& commands, const std::string& word, const CommandRow*& command,
                       ReadOptions& options) {
  if (command == nullptr) {
    command = commands.named(word);
    if (command == nullptr) return failure<void>("unknown command '" + word + "'");
    options.command = command->command;
  } else if (options.inputs.size() < command->files) {
    options.inputs.push_back(word);
  } else {
    return failure<void>("unexpected argument '" + word + "'");
  }
  return success();
}

// An option as given, before the command is known.
struct Given {
  const char* name;
  std::string value;
};

// One entry per name for the walk: --help and --version at once, the rest
// kept in order for the checks that need the command.
std::vector<zel::text::OptionSpec> optionWalk(std::vector<Given>& given, ReadOptions& options) {
  std::vector<zel::text::OptionSpec> walk;
  for (const OptionRow& rule : kOptions) {
    bool listed = false;
    for (const zel::text::OptionSpec& entry : walk) listed = listed || std::string_view(entry.name) == rule.name;
    if (listed) continue;
    const OptionRow* kept = &rule;
    walk.push_back({rule.name, rule.shortName, rule.form,
                    [kept, &given, &options](const std::string& value) -> std::optional<std::string> {
                      if (kept->option == Option::Help) {
                        options.help = true;
                      } else if (kept->option == Option::Version) {
                        options.version = true;
                      } else {
                        given.push_back(Given{kept->name, value});
                      }
                      return std::nullopt;
                    }});
  }
  return walk;
}

bool gives(const std::vector<Given>& given, Option option) {
  for (const Given& g : given) {
    if (g.name == std::string_view(optionRow(option).name)) return true;
  }
  return false;
}

// The command's use of the option named `name`: the one whose other option
// is given, else the one that needs none, else (to be refused) the first;
// nullptr when the command takes no option of that name.
const OptionUse* useOf(const CommandRow& command, std::string_view name, const std::vector<Given>& given) {
  const OptionUse* outright = nullptr;
  const OptionUse* first = nullptr;
  for (const OptionUse& use : command.options) {
    if (name != optionRow(use.option).name) continue;
    if (use.onlyWithSet && gives(given, use.onlyWith)) return &use;
    if (!use.onlyWithSet && outright == nullptr) outright = &use;
    if (first == nullptr) first = &use;
  }
  return outright != nullptr ? outright : first;
}

// "--patches CHART.ti1 or --calibrate": the options one of which the
// command needs with the option named `name`.
std::string neededWith(const CommandRow& command, std::string_view name) {
  std::string text;
  for (const OptionUse& use : command.options) {
    if (name != optionRow(use.option).name || !use.onlyWithSet) continue;
    const OptionRow& needed = optionRow(use.onlyWith);
    text += (text.empty() ? "" : " or ") + std::string(needed.name) +
            (needed.value != nullptr ? std::string(" ") + needed.value : std::string());
  }
  return text;
}

// Each option checked against the command and put in place, then what the
// options say together and what the command needs besides.
Outcome<void> checkGiven(const CommandTable& commands, const CommandRow& command, const std::vector<Given>& given,
                         ReadOptions& options) {
  // watch's mode is known only once every option is read.
  const bool ambient = gives(given, Option::Ambient);
  for (const Given& g : given) {
    const OptionUse* use = useOf(command, g.name, given);
    if (use == nullptr) {
      return failure<void>(std::string(g.name) + " applies to " + appliesTo(commands, g.name) + ", not to " +
                           command.name);
    }
    const OptionRow& rule = optionRow(use->option);
    if (use->onlyWithSet && !gives(given, use->onlyWith)) {
      return failure<void>(std::string(g.name) + " applies to " + command.name + " only with " +
                           neededWith(command, g.name));
    }
    if (rule.xyzOnly && ambient) return failure<void>(std::string(g.name) + " does not apply to watch --ambient");
    if (Outcome<void> applied = applyValue(rule, command, g.value, options); !applied) return applied;
  }
  if (options.reference && (options.white || options.target)) {
    return failure<void>("--reference is the white and the target at once; give --white and --target instead");
  }
  if (command.check != nullptr) return command.check(options);
  return success();
}

}  // namespace

const OptionRow* optionRowsBegin() { return std::begin(kOptions); }
const OptionRow* optionRowsEnd() { return std::end(kOptions); }

const OptionRow& optionRow(Option option) {
  for (const OptionRow& row : kOptions) {
    if (row.option == option) return row;
  }
  return kOptions[0];  // never: every Option has its row, as the table's test holds
}

const CommandRow* CommandTable::named(const std::string& name) const {
  for (const CommandRow& row : *this) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

const CommandRow* CommandTable::of(Command command) const {
  for (const CommandRow& row : *this) {
    if (row.command == command) return &row;
  }
  return nullptr;
}

namespace {

// "a, b and c": the commands whose use `matches`, those that take it
// outright first, then those that take it only with another option
// ("serve --patches"), each in the table's order.
template <typename Matches>
std::string commandsWhose(const CommandTable& commands, Matches matches) {
  std::vector<std::string> names;
  for (const bool qualified : {false, true}) {
    for (const CommandRow& command : commands) {
      // A command that takes it outright is not named again with another option.
      if (qualified && std::find(names.begin(), names.end(), command.name) != names.end()) continue;
      for (const OptionUse& use : command.options) {
        if (!matches(use) || use.onlyWithSet != qualified) continue;
        const std::string name =
            qualified ? std::string(command.name) + " " + optionRow(use.onlyWith).name : command.name;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      }
    }
  }
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace

std::string appliesTo(const CommandTable& commands, const char* optionName) {
  return commandsWhose(commands, [optionName](const OptionUse& use) {
    return optionRow(use.option).name == std::string_view(optionName);
  });
}

std::string appliesTo(const CommandTable& commands, Option option) {
  return commandsWhose(commands, [option](const OptionUse& use) { return use.option == option; });
}

Outcome<void> parseReadOptions(const CommandTable& commands, int argc, const char* const* argv,
                               uint16_t defaultProductId, ReadOptions& options) {
  options.productId = defaultProductId;
  std::vector<Given> given;
  const CommandRow* command = nullptr;
  const zel::text::OptionWalk walk =
      zel::text::walkOptions(optionWalk(given, options), argc, argv,
                             [&commands, &command, &options](const std::string& word) -> std::optional<std::string> {
                               Outcome<void> taken = takeWord(commands, word, command, options);
                               if (!taken) return taken.error;
                               return std::nullopt;
                             });
  if (walk.error) return failure<void>(zel::text::optionErrorText(*walk.error));
  // zel-read has no words to take after "--": it is refused as any
  // unknown option is.
  if (walk.separator >= 0) return failure<void>("unknown option '--'");
  if (options.help || options.version) return success();
  if (command == nullptr) {
    std::string names;
    for (const CommandRow& row : commands) {
      if (!names.empty()) names += &row == commands.end() - 1 ? " or " : ", ";
      names += row.name;
    }
    return failure<void>("no command given (" + names + ")");
  }
  return checkGiven(commands, *command, given, options);
}

}  // namespace zel::tools
