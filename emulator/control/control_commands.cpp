// The control channel's commands, one a line, each answered with one line.
#include "emulator/control/control_commands.h"

#include <cstdio>
#include <exception>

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

// Applies one parsed scene line to the model. An rgb line is first converted to XYZ by the device
// and then follows the same path as an xyz line, including its range check.
std::string show(ControlTarget& device, SceneLine line) {
  if (line.kind == SceneLine::Kind::Rgb) {
    std::string error;
    const std::optional<std::array<double, 3>> xyz = device.displayed(line.rgb, error);
    if (!xyz) {
      return refuse(error);
    }
    line.xyz = *xyz;
    line.kind = SceneLine::Kind::Xyz;
  }
  return device.withModel([&](InstrumentModel& model) -> std::string {
    switch (line.kind) {
      case SceneLine::Kind::Rgb:  // turned into its colour above
      case SceneLine::Kind::Xyz: {
        // Checked before the model is touched, so a refused colour leaves the previous scene in
        // place.
        const std::string problem = colourProblem(model.config(), line.xyz);
        if (!problem.empty()) {
          return refuse("cannot show this colour: " + problem);
        }
        model.showXyz(line.xyz);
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

}  // namespace

// The default for a target without a display: every rgb line is refused with this reason. A target
// that has one overrides this to return the XYZ its display would produce.
std::optional<std::array<double, 3>> ControlTarget::displayed(const std::array<double, 3>& /*rgb*/,
                                                              std::string& error) {
  error = "no display to show it on (zel-emulate --display PROFILE aims the instrument at one)";
  return std::nullopt;
}

// Splits the line into a word and its argument, then tries the commands in turn. Each path returns
// a single answer, "ok" or "error: ...", without a newline.
std::string runControlCommand(ControlTarget& device, std::string_view line) {
  line = trim(line);
  const size_t space = line.find_first_of(" \t");
  // With no blank in the line, space is npos and substr takes all of it as the word.
  const std::string_view word = line.substr(0, space);
  const std::string_view argument = space == std::string_view::npos ? std::string_view{} : trim(line.substr(space));
  const bool bare = argument.empty();
  if (word == "xyz" || word == "counts" || word == "ambient" || word == "rgb") {
    // The parser gets the whole line, not just the argument, because it needs the leading word to
    // tell the kinds of scene apart.
    const SceneLineParse parsed = parseSceneLine(line);
    return parsed.line ? show(device, *parsed.line) : refuse(parsed.error);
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
  // The commands without arguments match only when bare; "unplug now" falls through to the check
  // further down, which names the real mistake instead of calling the command unknown.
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
      // A failed replug becomes an ordinary refusal, so the exception does not escape into the
      // thread that serves the channel.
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
  // The word is the client's raw input, so it is made printable before being quoted back.
  return refuse("unknown command '" + zel::text::printableText(word) +
                "' (xyz, counts, ambient, rgb, fault, clear-faults, unplug, plug)");
}

std::string printableAnswer(std::string_view text) { return zel::text::printableText(text); }

}  // namespace zel::emulator
