// zel-emulate's command line read into its settings: each option's value
// checked strictly (numbers decimal or 0x hex, the fault grammar's own
// checks) by the one option table, then the options checked together.
#include "emulator/options/emulate_options.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "emulator/display/emulated_display.h"
#include "emulator/model/colour_range.h"
#include "emulator/model/scene.h"
#include "emulator/model/scene_encoding.h"
#include "emulator/usb/usb_address.h"
#include "text/list_syntax.h"
#include "text/number_syntax.h"
#include "text/option_table.h"
#include "text/whole_file.h"

namespace zel::emulator {

namespace {

using Refusal = std::optional<std::string>;

// The longest integration time that makes sense: past 5000 ms the host
// has given up already.
constexpr uint64_t kLongestDelayMs = 600000;
constexpr double kLargestNoisePercent = 10.0;

Refusal setProductId(EmulateOptions& options, const std::string& value) {
  const auto id = zel::text::parseNumber(value, 0xFFFF);
  if (!id) {
    return "--product-id wants a number from 0 to 0xffff";
  }
  options.ids.productId = static_cast<uint16_t>(*id);
  return std::nullopt;
}

Refusal setModel(EmulateOptions& options, const std::string& value) {
  const auto model = zel::text::parseNumber(value, 0xFF);
  if (!model) {
    return "--model wants a number from 0 to 255";
  }
  options.config.model = static_cast<uint8_t>(*model);
  return std::nullopt;
}

Refusal setIdText(EmulateOptions& options, const std::string& value) {
  if (value.size() > options.config.idText.size()) {
    return "--id-text takes at most 8 bytes";
  }
  options.config.idText.fill(' ');
  std::memcpy(options.config.idText.data(), value.data(), value.size());
  return std::nullopt;
}

Refusal setXyz(EmulateOptions& options, const std::string& value) {
  const std::vector<std::string_view> parts = zel::text::splitList(value, ',');
  std::array<double, 3> xyz{};
  bool valid = parts.size() == xyz.size();
  for (size_t i = 0; valid && i < xyz.size(); ++i) {
    const std::optional<double> number = zel::text::parseDecimal(parts[i]);
    valid = number.has_value();
    xyz[i] = number.value_or(0.0);
  }
  if (!valid) {
    return "--xyz wants three numbers, X,Y,Z";
  }
  options.config.targetXyz = xyz;
  return std::nullopt;
}

Refusal setCounts(EmulateOptions& options, const std::string& value) {
  const std::vector<std::string_view> parts = zel::text::splitList(value, ',');
  if (parts.size() != options.config.counts.size()) {
    return "--counts wants four numbers, C0,C1,C2,C3";
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto count = zel::text::parseNumber(parts[i], 0xFFFF);
    if (!count) {
      return "--counts wants four numbers from 0 to 65535";
    }
    options.config.counts[i] = static_cast<uint16_t>(*count);
  }
  options.config.targetXyz.reset();
  return std::nullopt;
}

Refusal setAmbient(EmulateOptions& options, const std::string& value) {
  const auto ambient = zel::text::parseNumber(value, 0xFFFF);
  if (!ambient) {
    return "--ambient wants a number from 0 to 65535";
  }
  options.config.ambient = static_cast<uint16_t>(*ambient);
  return std::nullopt;
}

Refusal addFault(EmulateOptions& options, const std::string& value) {
  const FaultParse fault = readFault(value);
  if (!fault.fault) {
    return "cannot read fault '" + value + "': " + fault.error;
  }
  options.faults.push_back(*fault.fault);
  return std::nullopt;
}

// Whether the link at path would sit in the top folder of the file system
// (or be it), where every user would find it: what an unset variable in
// "$XDG_RUNTIME_DIR/zel.control" gives. Judged by the folder the link
// would be made in, its links followed.
bool atTheTop(const std::string& path) {
  std::error_code failed;
  const std::filesystem::path whole = std::filesystem::absolute(path, failed).lexically_normal();
  if (failed) {
    return false;  // the link cannot be made there either, and will say why
  }
  const std::filesystem::path link = whole.has_filename() ? whole : whole.parent_path();
  if (link == link.root_path()) {
    return true;
  }
  const std::filesystem::path folder = std::filesystem::weakly_canonical(link.parent_path(), failed);
  return !failed && folder == folder.root_path();
}

Refusal setControlPath(EmulateOptions& options, const std::string& value) {
  if (value.empty()) {
    return "--control wants a path";
  }
  if (atTheTop(value)) {
    return "--control " + value +
           ": at the top of the file system, where every user would find it (is the variable naming its folder "
           "unset?); give a path in a folder of your own";
  }
  options.controlPath = value;
  return std::nullopt;
}

Refusal setReplayDevice(EmulateOptions& options, const std::string& value) {
  if (!parseUsbAddress(value)) {
    return "--replay-device wants BUS:ADDR, e.g. 1:2";
  }
  options.replayDevice = value;
  return std::nullopt;
}

Refusal setMeasureDelay(EmulateOptions& options, const std::string& value) {
  const auto ms = zel::text::parseNumber(value, kLongestDelayMs);
  if (!ms) {
    return "--measure-ms wants a number of milliseconds from 0 to 600000";
  }
  options.config.measureDelayMs = static_cast<unsigned>(*ms);
  return std::nullopt;
}

Refusal setAmbientDelay(EmulateOptions& options, const std::string& value) {
  const auto ms = zel::text::parseNumber(value, kLongestDelayMs);
  if (!ms) {
    return "--ambient-ms wants a number of milliseconds from 0 to 600000";
  }
  options.config.ambientDelayMs = static_cast<unsigned>(*ms);
  return std::nullopt;
}

Refusal setNoise(EmulateOptions& options, const std::string& value) {
  const auto percent = zel::text::parseDecimal(value);
  if (!percent || *percent < 0.0 || *percent > kLargestNoisePercent) {
    return "--noise wants a percentage from 0 to 10";
  }
  options.config.noisePercent = *percent;
  return std::nullopt;
}

Refusal setSeed(EmulateOptions& options, const std::string& value) {
  const auto seed = zel::text::parseNumber(value, UINT64_MAX);
  if (!seed) {
    return "--seed wants a number from 0 to 18446744073709551615";
  }
  options.config.noiseSeed = *seed;
  return std::nullopt;
}

Refusal setDisplay(EmulateOptions& options, const std::string& value) {
  if (value.empty()) {
    return "--display wants an ICC profile's path, or srgb";
  }
  options.displayProfile = value;
  return std::nullopt;
}

Refusal setDisplayWhite(EmulateOptions& options, const std::string& value) {
  const std::optional<double> white = zel::text::parsePlainDecimal(value);
  if (!white || *white <= 0.0 || *white > kLargestDisplayWhite) {
    return "--display-white wants the white's luminance, above 0 and at most 10000 cd/m2";
  }
  options.displayWhite = *white;
  return std::nullopt;
}

Refusal setDisplayError(EmulateOptions& options, const std::string& value) {
  const std::vector<std::string_view> parts = zel::text::splitList(value, ',');
  std::array<double, 9> matrix{};
  bool valid = parts.size() == matrix.size();
  for (size_t i = 0; valid && i < matrix.size(); ++i) {
    const std::optional<double> number = zel::text::parseDecimal(parts[i]);
    valid = number.has_value();
    matrix[i] = number.value_or(0.0);
  }
  if (!valid) {
    return "--display-error wants nine numbers, a 3x3 matrix row by row";
  }
  options.displayError = matrix;
  return std::nullopt;
}

Refusal setScene(EmulateOptions& options, const std::string& value) {
  const zel::text::WholeFile file = zel::text::readWholeFile(value, kLargestSceneBytes);
  if (file.failure == zel::text::WholeFile::Failure::TooLarge) {
    return "--scene: " + value + " is " + file.reason;
  }
  if (!file) {
    return "--scene: cannot read " + value + ": " + file.reason;
  }
  const SceneText decoded = sceneText(file.bytes);
  if (!decoded.text) {
    return "--scene " + value + ": " + decoded.error;
  }
  const SceneParse parsed = parseScene(*decoded.text);
  if (!parsed.scene) {
    return "--scene " + value + ": " + parsed.error;
  }
  options.config.scene = *parsed.scene;
  options.sceneFile = value;
  return std::nullopt;
}

// Every colour the instrument is to show must be within its range, with
// the noise asked for: refused here rather than clamped later.
Refusal checkColours(const EmulateOptions& options) {
  const InstrumentConfig& config = options.config;
  if (config.targetXyz) {
    const auto& xyz = *config.targetXyz;
    const std::string problem = colourProblem(config, xyz);
    if (!problem.empty()) {
      char target[128];
      std::snprintf(target, sizeof target, "%g,%g,%g", xyz[0], xyz[1], xyz[2]);
      return std::string("--xyz ") + target + ": cannot show this colour: " + problem;
    }
  }
  // A display's lines are checked once the display has turned them into
  // colours.
  for (const SceneLine& line : config.scene.colours) {
    if (line.kind != SceneLine::Kind::Xyz) {
      continue;
    }
    const std::string problem = colourProblem(config, line.xyz);
    if (!problem.empty()) {
      return "--scene " + options.sceneFile + ": line " + std::to_string(line.lineNumber) +
             ": cannot show this colour: " + problem;
    }
  }
  return std::nullopt;
}

// Which of the options that set what the instrument sees (or how the
// model answers) were given.
struct ColourSource {
  bool xyz = false;
  bool counts = false;
  bool displayWhite = false;
  bool model = false;
  bool measureDelay = false;
};

// The model's options that a replay would leave unused, the first given.
const char* unusedBesideReplay(const EmulateOptions& options, const ColourSource& source) {
  if (!options.faults.empty()) {
    return "--fault";
  }
  if (source.xyz) {
    return "--xyz";
  }
  if (source.measureDelay) {
    return "--measure-ms";
  }
  return source.model ? "--model" : nullptr;
}

// What only the options together can tell: the command, options that
// exclude or need each other, and the colours.
Refusal checkTogether(const EmulateOptions& options, const ColourSource& source) {
  if (source.xyz && source.counts) {
    return "--xyz and --counts exclude each other";
  }
  if (!options.displayProfile.empty() && (source.xyz || source.counts)) {
    return std::string(source.xyz ? "--xyz" : "--counts") +
           " and --display exclude each other: the display's colours are what the instrument sees";
  }
  if (options.displayProfile.empty() && (source.displayWhite || options.displayError)) {
    return std::string(source.displayWhite ? "--display-white" : "--display-error") + " goes with --display";
  }
  if (options.displayProfile.empty() && showsOnADisplay(options.config.scene)) {
    return "--scene " + options.sceneFile + ": rgb lines need a display (--display PROFILE)";
  }
  if ((!options.replayDevice.empty() || options.replayTiming) && options.replayFile.empty()) {
    return "--replay-device and --replay-timing go with --replay";
  }
  if (const char* unused = options.replayFile.empty() ? nullptr : unusedBesideReplay(options, source)) {
    return std::string(unused) + " and --replay exclude each other: the recording answers, not the model";
  }
  if (options.captureFile == "-") {
    return "--capture wants a file: '-' would mix the capture into COMMAND's standard output";
  }
  return checkColours(options);
}

using Setter = Refusal (*)(EmulateOptions&, const std::string&);

std::vector<zel::text::OptionSpec> optionTable(EmulateOptions& options, ColourSource& source) {
  using zel::text::OptionForm;
  const auto set = [&options](Setter setter) {
    return [&options, setter](const std::string& value) { return setter(options, value); };
  };
  const auto flag = [](bool& field) {
    return [&field](const std::string&) -> Refusal {
      field = true;
      return std::nullopt;
    };
  };
  const auto text = [](std::string& field) {
    return [&field](const std::string& value) -> Refusal {
      field = value;
      return std::nullopt;
    };
  };
  const auto noting = [&options](bool& given, Setter setter) {
    return [&options, &given, setter](const std::string& value) {
      given = true;
      return setter(options, value);
    };
  };
  return {
      {"--product-id", nullptr, OptionForm::Value, set(setProductId)},
      {"--model", nullptr, OptionForm::Value, noting(source.model, setModel)},
      {"--id-text", nullptr, OptionForm::Value, set(setIdText)},
      {"--xyz", nullptr, OptionForm::Value, noting(source.xyz, setXyz)},
      {"--counts", nullptr, OptionForm::Value, noting(source.counts, setCounts)},
      {"--ambient", nullptr, OptionForm::Value, set(setAmbient)},
      {"--display", nullptr, OptionForm::Value, set(setDisplay)},
      {"--display-white", nullptr, OptionForm::Value, noting(source.displayWhite, setDisplayWhite)},
      {"--display-error", nullptr, OptionForm::Value, set(setDisplayError)},
      {"--scene", nullptr, OptionForm::Value, set(setScene)},
      {"--measure-ms", nullptr, OptionForm::Value, noting(source.measureDelay, setMeasureDelay)},
      {"--ambient-ms", nullptr, OptionForm::Value, set(setAmbientDelay)},
      {"--noise", nullptr, OptionForm::Value, set(setNoise)},
      {"--seed", nullptr, OptionForm::Value, set(setSeed)},
      {"--fault", nullptr, OptionForm::RepeatedValue, set(addFault)},
      {"--log", nullptr, OptionForm::Value, text(options.logFile)},
      {"--control", nullptr, OptionForm::Value, set(setControlPath)},
      {"--verbose", "-v", OptionForm::Flag, flag(options.verbose)},
      {"--capture", nullptr, OptionForm::Value, text(options.captureFile)},
      {"--replay", nullptr, OptionForm::Value, text(options.replayFile)},
      {"--replay-device", nullptr, OptionForm::Value, set(setReplayDevice)},
      {"--replay-timing", nullptr, OptionForm::Flag, flag(options.replayTiming)},
      {"--help", "-h", OptionForm::Final, flag(options.help)},
      {"--version", nullptr, OptionForm::Final, flag(options.version)},
  };
}

// zel-emulate's own wording of a missing value, which scripts may know.
std::string describe(const zel::text::OptionError& error) {
  if (error.kind == zel::text::OptionError::Kind::NeedsValue) {
    return "option '" + error.option + "' needs a value";
  }
  return zel::text::optionErrorText(error);
}

// A word that is no option, on a line without "--", is most often the
// program itself with the "--" before it forgotten: where it goes, with
// the words as they were given.
std::string separatorHint(const zel::text::OptionError& error, int argc, char** argv) {
  if (error.kind != zel::text::OptionError::Kind::Unknown || error.option.empty() || error.option[0] == '-') {
    return "";
  }
  std::string command;
  bool found = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      return "";
    }
    found = found || error.option == argv[i];
    if (found) {
      command += std::string(" ") + argv[i];
    }
  }
  return "; the program to run goes after --: zel-emulate [options] --" + command;
}

}  // namespace

std::optional<std::string> parseOptions(int argc, char** argv, EmulateOptions& options) {
  ColourSource source;
  // zel-emulate takes no word of its own before "--": any is an unknown
  // option.
  const zel::text::OptionWalk walk = zel::text::walkOptions(optionTable(options, source), argc, argv, nullptr);
  if (walk.error) {
    return describe(*walk.error) + separatorHint(*walk.error, argc, argv);
  }
  if (options.help || options.version) {
    return std::nullopt;
  }
  if (walk.separator < 0) {
    return std::string("missing '-- COMMAND'");
  }
  if (walk.separator + 1 >= argc) {
    return std::string("no COMMAND after --");
  }
  options.command = argv + walk.separator + 1;
  return checkTogether(options, source);
}

}  // namespace zel::emulator
