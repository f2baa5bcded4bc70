// The calibration loop on the instrument and the show command, and the
// calibration's curves loaded into the graphics card.
#include "tools/cli/display/calibrate_command.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

#include "tools/cli/core/exit_status.h"
#include "tools/cli/display/adjustment_view.h"
#include "tools/cli/display/calibration_run.h"
#include "tools/cli/display/show_command.h"
#include "tools/cli/session/instrument_reader.h"
#include "tools/display/calibration/calibration_loop.h"
#include "tools/display/cgats/calibration_file.h"
#include "tools/display/cgats/it8_sheet.h"
#include "tools/display/profile/video_card_curves.h"
#include "tools/gamma_ramps/gamma_ramps.h"
#include "tools/terminal/terminal.h"

namespace zel::tools {

namespace {

// One grey (or primary) shown through the show command and read.
Outcome<colorimetry::Xyz> showAndRead(const ReadOptions& options, const std::vector<std::string>& words,
                                      InstrumentReader& reader, const display::Drive& drive) {
  if (interrupted()) return failure<colorimetry::Xyz>(kCalibrationInterrupted);
  const ShowRun shown = runShowCommand(
      words, {display::formatNumber(drive.r), display::formatNumber(drive.g), display::formatNumber(drive.b)},
      ShowWait{options.showTimeoutMs, [] { return interrupted(); }});
  if (interrupted()) return failure<colorimetry::Xyz>(kCalibrationInterrupted);
  if (!shown.started) return failure<colorimetry::Xyz>("the show command did not start: " + shown.output);
  if (shown.status != 0) {
    return failure<colorimetry::Xyz>(words[0] + " exited with status " + exitStatusText(shown.status) +
                                     (shown.output.empty() ? "" : ": " + shown.output));
  }
  return settledMean(options, reader, nullptr);
}

// calibrate --adjust: readings of the white follow each other this far
// apart at least, and Enter on standard input (or its end) ends them.
constexpr unsigned kAdjustPauseMs = 250;
std::atomic<bool> gAdjustEnter{false};
bool adjustEnterPressed() { return gAdjustEnter.load(); }

// Waits for a line on standard input (or its end) on a thread of its own,
// so that readings go on meanwhile; one still waiting at Ctrl-C is left to
// the end of the program.
class EnterWaiter {
 public:
  EnterWaiter() {
    gAdjustEnter = false;
    thread_ = std::thread([] {
      char c = 0;
      while (readStandardInputByte(c) && c != '\n') {
      }
      gAdjustEnter = true;
    });
  }
  ~EnterWaiter() {
    if (gAdjustEnter) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }
  EnterWaiter(const EnterWaiter&) = delete;
  EnterWaiter& operator=(const EnterWaiter&) = delete;

 private:
  std::thread thread_;
};

// The display's red, green and blue as read, or as --profile gives them.
Outcome<display::DisplayPrimaries> adjustmentPrimaries(const ReadOptions& options,
                                                       const std::vector<std::string>& words,
                                                       InstrumentReader& reader) {
  if (!options.profile.empty()) return profilePrimaries(options.profile);
  std::fprintf(stderr, "reading the display's red, green and blue\n");
  const Outcome<colorimetry::Xyz> red = showAndRead(options, words, reader, {1.0, 0.0, 0.0});
  if (!red) return failure<display::DisplayPrimaries>(red.error);
  const Outcome<colorimetry::Xyz> green = showAndRead(options, words, reader, {0.0, 1.0, 0.0});
  if (!green) return failure<display::DisplayPrimaries>(green.error);
  const Outcome<colorimetry::Xyz> blue = showAndRead(options, words, reader, {0.0, 0.0, 1.0});
  if (!blue) return failure<display::DisplayPrimaries>(blue.error);
  return success(display::DisplayPrimaries{*red, *green, *blue});
}

// The white shown and read again and again, its figures against the
// targets said each time, until Enter: the person turns the display's own
// controls meanwhile.
Outcome<void> adjustWhite(const ReadOptions& options, const display::CalibrationTargets& targets,
                          const std::vector<std::string>& words, InstrumentReader& reader) {
  const Outcome<display::DisplayPrimaries> primaries = adjustmentPrimaries(options, words, reader);
  if (!primaries) return failure<void>(primaries.error);
  const display::AdjustmentAim aim{
      targets.white.native ? std::nullopt : std::optional<colorimetry::Chromaticity>(targets.white.xy),
      targets.luminance};
  std::fprintf(stderr,
               "adjust the display's brightness, contrast and red, green and blue gains while the white is read; "
               "Enter goes on to the calibration\n");
  std::fflush(stderr);
  const EnterWaiter enter;
  while (!interrupted() && !adjustEnterPressed()) {
    const Outcome<colorimetry::Xyz> white = showAndRead(options, words, reader, {1.0, 1.0, 1.0});
    if (!white) return failure<void>(white.error);
    const std::optional<display::Adjustment> figures = display::adjustmentOf(*white, aim, *primaries);
    const std::string line = figures ? adjustmentLine(*figures) : std::string("no light to judge");
    std::fprintf(stderr, "white %.2f cd/m2  %s\n", white->Y, line.c_str());
    std::fflush(stderr);
    sleepUnlessInterruptedOr(kAdjustPauseMs, adjustEnterPressed);
  }
  if (interrupted()) return failure<void>(kCalibrationInterrupted);
  return success();
}

std::string rampSummary(const GammaRamp& ramp) {
  std::string text;
  const char* names[3] = {"red", "green", "blue"};
  for (std::size_t c = 0; c < 3; ++c) {
    const std::vector<uint16_t>& channel = ramp.channels[c];
    const auto at = [&](double share) {
      return 100.0 * channel[static_cast<std::size_t>(std::lround(share * static_cast<double>(channel.size() - 1)))] /
             65535.0;
    };
    char line[160];
    std::snprintf(line, sizeof line,
                  "  %-5s %zu entries: %.1f %% at 0, %.1f %% at 25 %%, %.1f %% at 50 %%, %.1f %% at "
                  "75 %%, %.1f %% at full\n",
                  names[c], channel.size(), at(0.0), at(0.25), at(0.5), at(0.75), at(1.0));
    text += line;
  }
  return text;
}

// The curves of a .cal, or of a profile's vcgt tag.
Outcome<std::array<std::vector<double>, 3>> curvesOfFile(const std::string& path) {
  const Outcome<display::CalibrationFile> calibration = display::readCalibration(path);
  if (calibration) return success(calibration->curves);
  const Outcome<std::array<std::vector<double>, 3>> vcgt = display::readVideoCardCurves(path);
  if (vcgt) return vcgt;
  return failure<std::array<std::vector<double>, 3>>(calibration.error + "; as a profile: " + vcgt.error);
}

}  // namespace

Outcome<void> settleCalibration(ReadOptions& options) {
  // serve --calibrate's page shows the greys.
  if (options.command == Command::Calibrate && options.showCommand.empty()) {
    return failure<void>("calibrate needs --show-command CMD: the program that shows each grey it reads");
  }
  const Outcome<CalibrationAims> aims = calibrationAimsOf(options);
  if (!aims) return failure<void>(aims.error);
  if (!options.profile.empty()) {
    if (!options.adjust) return failure<void>("calibrate takes --profile only with --adjust");
    const Outcome<display::DisplayPrimaries> primaries = profilePrimaries(options.profile);
    if (!primaries) return failure<void>("--profile: " + primaries.error);
  }
  return success();
}

int runCalibrate(const ReadOptions& options, const DeviceInfo& info, const RunClock& clock) {
  const std::vector<std::string> words = showCommandWords(options.showCommand);
  InstrumentReader reader(options, clock);
  const BeforeLoop adjust = [&](const display::CalibrationTargets& targets) {
    return adjustWhite(options, targets, words, reader);
  };
  return runCalibration(
             options, info, [&](const display::Drive& drive) { return showAndRead(options, words, reader, drive); },
             nullptr, options.adjust ? adjust : nullptr)
      .status;
}

Outcome<void> checkCalibrationCommand(const ReadOptions& options) {
  const std::string action = options.inputs.empty() ? "" : options.inputs[0];
  if (action == "load") {
    if (options.inputs.size() < 2) return failure<void>("calibration load needs a .cal file or a profile with vcgt");
    return success();
  }
  if (action != "clear" && action != "show") {
    return failure<void>("calibration needs load FILE, clear or show" +
                         (action.empty() ? std::string() : ", not '" + action + "'"));
  }
  if (options.inputs.size() > 1) return failure<void>("unexpected argument '" + options.inputs[1] + "'");
  return success();
}

int runCalibrationCommand(const ReadOptions& options) {
  const std::string& action = options.inputs[0];
  const std::string& output = options.output;
  if (action == "show") {
    const Outcome<std::vector<OutputRamp>> ramps = readGammaRamps(output);
    if (!ramps) {
      std::fprintf(stderr, "zel-read: calibration show: %s\n", ramps.error.c_str());
      return kExitFailed;
    }
    for (const OutputRamp& ramp : *ramps) std::printf("%s:\n%s", ramp.output.c_str(), rampSummary(ramp.ramp).c_str());
    return kExitOk;
  }
  GammaRamp ramp = linearRamp(display::kCalibrationFileEntries);
  if (action == "load") {
    const Outcome<std::array<std::vector<double>, 3>> curves = curvesOfFile(options.inputs[1]);
    if (!curves) {
      std::fprintf(stderr, "zel-read: %s\n", curves.error.c_str());
      return kExitFailed;
    }
    ramp = rampOfCurves(*curves);
  }
  const Outcome<std::vector<std::string>> loaded = loadGammaRamps(ramp, output);
  if (!loaded) {
    std::fprintf(stderr, "zel-read: calibration %s: %s\n", action.c_str(), loaded.error.c_str());
    return kExitFailed;
  }
  for (const std::string& name : *loaded) {
    std::printf("%s: %s\n", name.c_str(),
                action == "load" ? ("loaded " + options.inputs[1]).c_str() : "cleared (a linear ramp)");
  }
  return kExitOk;
}

}  // namespace zel::tools
