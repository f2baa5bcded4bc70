// The control channel's commands, one a line, each answered with one line.
#include "emulator/control/control_commands.h"

#include <cstdio>
#include <exception>
#include <vector>

#include "emulator/model/colour_range.h"
#include "emulator/model/fault_grammar.h"
#include "emulator/model/scene.h"
#include "text/printable_text.h"

namespace zel::emulator {

namespace {

constexpr const char* kOk = "ok";

std::string refuse(const std::string& reason) { return "error: " + reason; }

// Strips carriage returns as well, so a line ending in CRLF reads like one ending in LF: " plug\r"
// becomes "plug". The result is a view into the caller's text, and is empty when there is nothing
// but blanks.
std::string_view trim(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) {
    return {};
  }
  return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

constexpr const char* kNoDisplay =
    "no display to show it on (zel-emulate --display PROFILE aims the instrument at one)";

std::string show(ControlTarget& device, const SceneLine& line) {
  ControlledDisplay* display = device.display();
  if (line.kind == SceneLine::Kind::Rgb && display == nullptr) {
    return refuse(kNoDisplay);
  }
  // An rgb line is made into its colour under the lock, so that curves
  // loaded meanwhile are the ones it goes through.
  return device.withModel([&](InstrumentModel& model) -> std::string {
    switch (line.kind) {
      case SceneLine::Kind::Rgb:
      case SceneLine::Kind::Xyz: {
        const std::array<double, 3> xyz = line.kind == SceneLine::Kind::Rgb ? display->shown(line.rgb) : line.xyz;
        const std::string problem = colourProblem(model.config(), xyz);
        if (!problem.empty()) {
          return refuse("cannot show this colour: " + problem);
        }
        if (line.kind == SceneLine::Kind::Rgb) {
          model.showOnDisplay(line.rgb, xyz);
        } else {
          model.showXyz(xyz);
        }
        break;
      }
      case SceneLine::Kind::Counts:
        model.showCounts(line.counts);
        break;
      case SceneLine::Kind::Ambient:
        model.showAmbient(line.ambient);
        break;
    }
    return kOk;
  });
}

// What the display shows now and the scene's rgb lines still to come, made
// again through the display's curves in use: empty once they are, else why
// not (a colour beyond the instrument's range), with the model unchanged.
std::string reshowThroughCurves(InstrumentModel& model, const ControlledDisplay& display) {
  InstrumentConfig& config = model.config();
  std::optional<std::array<double, 3>> now;
  if (config.displayRgb) {
    now = display.shown(*config.displayRgb);
    const std::string problem = colourProblem(config, *now);
    if (!problem.empty()) {
      return "what the display shows now would be beyond the instrument: " + problem;
    }
  }
  // The new colours of the display lines still to come, in order, kept
  // apart until all fit (the lines already measured are not shown again).
  std::vector<SceneLine>& lines = config.scene.colours;
  std::vector<std::array<double, 3>> made;
  for (size_t i = config.scene.nextColour; i < lines.size(); ++i) {
    const SceneLine& line = lines[i];
    if (!line.fromDisplay) {
      continue;
    }
    made.push_back(display.shown(line.rgb));
    const std::string problem = colourProblem(config, made.back());
    if (!problem.empty()) {
      return "the scene's line " + std::to_string(line.lineNumber) + " would be beyond the instrument: " + problem;
    }
  }
  size_t next = 0;
  for (size_t i = config.scene.nextColour; i < lines.size(); ++i) {
    if (lines[i].fromDisplay) {
      lines[i].xyz = made[next++];
    }
  }
  if (now) {
    config.targetXyz = now;
  }
  return {};
}

// calibration FILE|off: the curves loaded, or none, for every colour the
// display shows from now on and for the one it shows now; a file that
// holds no curves, or curves that would take a colour shown beyond the
// instrument, leave the curves as they were.
std::string calibrate(ControlTarget& device, std::string_view argument) {
  ControlledDisplay* display = device.display();
  if (argument.empty()) {
    return refuse("calibration wants FILE (a .cal, or a profile with a vcgt tag) or off");
  }
  if (display == nullptr) {
    return refuse("no display to calibrate (zel-emulate --display PROFILE aims the instrument at one)");
  }
  std::optional<DisplayCurves> curves;
  if (argument != "off") {
    std::string why;
    curves = display->readCurves(std::string(argument), why);
    if (!curves) {
      return refuse(why);
    }
  }
  return device.withModel([&](InstrumentModel& model) -> std::string {
    const std::optional<DisplayCurves> before = display->curves();
    display->useCurves(curves);
    const std::string problem = reshowThroughCurves(model, *display);
    if (!problem.empty()) {
      display->useCurves(before);
      return refuse("these curves are not loaded: " + problem);
    }
    return kOk;
  });
}

}  // namespace

std::string runControlCommand(ControlTarget& device, std::string_view line) {
  line = trim(line);
  const size_t space = line.find_first_of(" \t");
  const std::string_view word = line.substr(0, space);
  const std::string_view argument = space == std::string_view::npos ? std::string_view{} : trim(line.substr(space));
  const bool bare = argument.empty();
  if (word == "xyz" || word == "counts" || word == "ambient" || word == "rgb") {
    const SceneLineParse parsed = parseSceneLine(line);
    return parsed.line ? show(device, *parsed.line) : refuse(parsed.error);
  }
  if (word == "calibration") {
    return calibrate(device, argument);
  }
  if (word == "fault") {
    const FaultParse parsed = readFault(std::string(argument));
    if (!parsed.fault) {
      return refuse(parsed.error);
    }
    return device.withModel([&](InstrumentModel& model) -> std::string {
      model.addFaultFromNow(*parsed.fault);
      return kOk;
    });
  }
  if (word == "clear-faults" && bare) {
    device.clearFaults();
    return kOk;
  }
  if (word == "unplug" && bare) {
    device.unplug();
    return kOk;
  }
  if (word == "plug" && bare) {
    try {
      device.replug();
    } catch (const std::exception& error) {
      return refuse(error.what());
    }
    return kOk;
  }
  if (word == "clear-faults" || word == "unplug" || word == "plug") {
    return refuse(std::string(word) + " takes nothing after it");
  }
  if (word.empty()) {
    return refuse("empty line");
  }
  return refuse("unknown command '" + zel::text::printableText(word) +
                "' (xyz, counts, ambient, rgb, calibration, fault, clear-faults, unplug, plug)");
}

std::string printableAnswer(std::string_view text) { return zel::text::printableText(text); }

}  // namespace zel::emulator
