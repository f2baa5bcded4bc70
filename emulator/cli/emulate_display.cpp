// zel-emulate --display: the display opened and the instrument's colours
// taken from it, each checked against the instrument's range.
#include "emulator/cli/emulate_display.h"

#include <cstdio>
#include <utility>

#include "emulator/display/emulated_display.h"
#include "emulator/model/colour_range.h"
#include "emulator/model/scene.h"

namespace zel::emulator {

namespace {

std::string xyzText(const std::array<double, 3>& xyz) {
  char text[128];
  std::snprintf(text, sizeof text, "%g,%g,%g", xyz[0], xyz[1], xyz[2]);
  return text;
}

// The emulated display behind the control channel's commands.
class DisplayOnTheChannel final : public ControlledDisplay {
 public:
  explicit DisplayOnTheChannel(std::unique_ptr<EmulatedDisplay> display) : display_(std::move(display)) {}
  std::array<double, 3> shown(const std::array<double, 3>& rgb) const override { return display_->shown(rgb); }
  std::optional<DisplayCurves> readCurves(const std::string& path, std::string& error) const override {
    return readDisplayCalibration(path, error);
  }
  std::optional<DisplayCurves> curves() const override { return display_->config().calibration; }
  void useCurves(const std::optional<DisplayCurves>& curves) override { display_->useCalibration(curves); }

 private:
  std::unique_ptr<EmulatedDisplay> display_;
};

}  // namespace

std::unique_ptr<ControlledDisplay> aimAtDisplay(EmulateOptions& options, std::string& error) {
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
  config.displayRgb = std::array<double, 3>{1.0, 1.0, 1.0};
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
  return std::make_unique<DisplayOnTheChannel>(std::move(display));
}

}  // namespace zel::emulator
