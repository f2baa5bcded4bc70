// zel-emulate --display: the display opened and the instrument's colours
// taken from it, each checked against the instrument's range.
#include "emulator/cli/emulate_display.h"

#include <cstdio>

#include "emulator/model/colour_range.h"
#include "emulator/model/scene.h"

namespace zel::emulator {

namespace {

std::string xyzText(const std::array<double, 3>& xyz) {
  char text[128];
  std::snprintf(text, sizeof text, "%g,%g,%g", xyz[0], xyz[1], xyz[2]);
  return text;
}

}  // namespace

std::unique_ptr<EmulatedDisplay> aimAtDisplay(EmulateOptions& options, std::string& error) {
  std::string why;
  DisplayConfig displayConfig{options.displayProfile, options.displayWhite, options.displayError, std::nullopt};
  if (!options.displayCalibration.empty()) {
    displayConfig.calibration = readDisplayCalibration(options.displayCalibration, why);
    if (!displayConfig.calibration) {
      error = "--display-calibration: " + why;
      return nullptr;
    }
  }
  std::unique_ptr<EmulatedDisplay> display = EmulatedDisplay::open(displayConfig, why);
  if (!display) {
    error = "--display " + options.displayProfile + ": " + why;
    return nullptr;
  }
  InstrumentConfig& config = options.config;
  // The display shows white until it is told otherwise.
  const std::array<double, 3> white = display->shown({1.0, 1.0, 1.0});
  std::string problem = colourProblem(config, white);
  if (!problem.empty()) {
    error = "--display " + options.displayProfile + ": its white " + xyzText(white) + " cannot be shown: " + problem +
            " (a lower --display-white?)";
    return nullptr;
  }
  config.targetXyz = white;
  // What each rgb line gives off, in the scene's own terms, before the
  // instrument sees it.
  resolveDisplayLines(config.scene, [&display](const std::array<double, 3>& rgb) { return display->shown(rgb); });
  for (const SceneLine& line : config.scene.colours) {
    if (line.kind != SceneLine::Kind::Xyz) {
      continue;
    }
    problem = colourProblem(config, line.xyz);
    if (!problem.empty()) {
      error = "--scene " + options.sceneFile + ": line " + std::to_string(line.lineNumber) +
              ": cannot show this colour: " + problem;
      return nullptr;
    }
  }
  return display;
}

}  // namespace zel::emulator
