// The calibration loop on the instrument and the show command, and the
// calibration's curves loaded into the graphics card.
#include "tools/cli/display/calibrate_command.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <cerrno>
#endif

#include "tools/cli/core/exit_status.h"
#include "tools/cli/display/adjustment_view.h"
#include "tools/cli/display/patch_run.h"
#include "tools/cli/display/show_command.h"
#include "tools/cli/session/failure_report.h"
#include "tools/cli/session/instrument_reader.h"
#include "tools/display/calibration/calibration_loop.h"
#include "tools/display/cgats/calibration_file.h"
#include "tools/display/cgats/it8_sheet.h"
#include "tools/display/profile/video_card_curves.h"
#include "tools/gamma_ramps/gamma_ramps.h"
#include "tools/platform/files.h"
#include "tools/reading/error_names.h"
#include "tools/reading/read_format.h"
#include "tools/terminal/terminal.h"

namespace zel::tools {

namespace {

struct Targets {
  display::CalibrationTargets targets;
  display::CalibrationQuality quality;
};

Outcome<Targets> targetsOf(const ReadOptions& options) {
  const Outcome<display::CalibrationTargets> targets = display::parseCalibrationTargets(
      {options.calibrationWhite, options.toneCurve, options.luminance}, {"--white", "--tone-curve", "--luminance"});
  if (!targets) return failure<Targets>(targets.error);
  const Outcome<display::CalibrationQuality> quality = display::parseCalibrationQuality(options.quality);
  if (!quality) return failure<Targets>("--quality: " + quality.error);
  return success(Targets{*targets, *quality});
}

// One grey (or primary) shown and read: the mean of --average readings.
Outcome<colorimetry::Xyz> showAndRead(const ReadOptions& options, const std::vector<std::string>& words,
                                      InstrumentReader& reader, const display::Drive& drive) {
  constexpr const char* kInterrupted = "interrupted";
  if (interrupted()) return failure<colorimetry::Xyz>(kInterrupted);
  const ShowRun shown = runShowCommand(
      words, {display::formatNumber(drive.r), display::formatNumber(drive.g), display::formatNumber(drive.b)},
      ShowWait{options.showTimeoutMs, [] { return interrupted(); }});
  if (interrupted()) return failure<colorimetry::Xyz>(kInterrupted);
  if (!shown.started) return failure<colorimetry::Xyz>("the show command did not start: " + shown.output);
  if (shown.status != 0) {
    return failure<colorimetry::Xyz>(words[0] + " exited with status " + exitStatusText(shown.status) +
                                     (shown.output.empty() ? "" : ": " + shown.output));
  }
  sleepUnlessInterrupted(options.settleMs);
  if (interrupted()) return failure<colorimetry::Xyz>(kInterrupted);
  colorimetry::Xyz sum{0.0, 0.0, 0.0};
  for (uint32_t n = 0; n < options.average; ++n) {
    const Reading reading = reader.take();
    if (interrupted()) return failure<colorimetry::Xyz>(kInterrupted);
    if (reading.failure) {
      describeFailure(*reading.failure, "reading a grey");
      const ErrorName* name = findErrorName(reading.failure->code);
      return failure<colorimetry::Xyz>(std::string("the reading failed (") +
                                       (name != nullptr ? name->name : std::to_string(reading.failure->code).c_str()) +
                                       ")");
    }
    if (!reading.derived) return failure<colorimetry::Xyz>("a value of the reading was not a number or out of range");
    sum = {sum.X + reading.derived->xyz.X, sum.Y + reading.derived->xyz.Y, sum.Z + reading.derived->xyz.Z};
  }
  const double n = options.average;
  return success(colorimetry::Xyz{sum.X / n, sum.Y / n, sum.Z / n});
}

// calibrate --adjust: readings of the white follow each other this far
// apart at least, and Enter on standard input (or its end) ends them.
constexpr unsigned kAdjustPauseMs = 250;
std::atomic<bool> gAdjustEnter{false};
bool adjustEnterPressed() { return gAdjustEnter.load(); }

// One byte of standard input, below stdio: a thread still waiting in it at
// the end of the program holds no lock that exit() flushes through.
bool readStandardInput(char& c) {
#ifdef _WIN32
  DWORD got = 0;
  return ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr) != 0 && got == 1;
#else
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got == 1) return true;
    if (got < 0 && errno == EINTR && !interrupted()) continue;
    return false;
  }
#endif
}

// Waits for a line on standard input (or its end) on a thread of its own,
// so that readings go on meanwhile; one still waiting at Ctrl-C is left to
// the end of the program.
class EnterWaiter {
 public:
  EnterWaiter() {
    gAdjustEnter = false;
    thread_ = std::thread([] {
      char c = 0;
      while (readStandardInput(c) && c != '\n') {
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
  if (interrupted()) return failure<void>("interrupted");
  return success();
}

// A run that ends before its .cal is written: by Ctrl-C, or for `error`;
// the exit status.
int endedUnwritten(const ReadOptions& options, const char* what, const std::string& error) {
  if (interrupted()) {
    std::fprintf(stderr, "zel-read: interrupted; %s was not written\n", options.fileOutput.c_str());
    return kExitInterrupted;
  }
  std::fprintf(stderr, "zel-read: %s: %s; %s was not written\n", what, error.c_str(), options.fileOutput.c_str());
  return kExitFailed;
}

void sayProgress(const display::CalibrationProgress& p) {
  std::fprintf(stderr,
               "pass %zu: %zu readings; white %.4f u'v' and %+.1f %% from the target; greys from 10 %% up within "
               "%.4f u'v' and %.1f %%\n",
               p.pass, p.readings, p.white.deltaUv, 100.0 * p.white.luminanceError, p.worstDeltaUv,
               100.0 * p.worstLuminanceError);
  std::fflush(stderr);
}

// Replaces the file only once the whole text is beside it.
Outcome<void> writeBeside(const std::string& path, const std::string& text) {
  const std::string partial = path + ".tmp";
  if (const Outcome<void> written = writeWholeFile(partial, text); !written) return written;
  return replaceFile(partial, path);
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
  if (options.showCommand.empty()) {
    return failure<void>("calibrate needs --show-command CMD: the program that shows each grey it reads");
  }
  const Outcome<Targets> targets = targetsOf(options);
  if (!targets) return failure<void>(targets.error);
  if (!options.profile.empty()) {
    if (!options.adjust) return failure<void>("calibrate takes --profile only with --adjust");
    const Outcome<display::DisplayPrimaries> primaries = profilePrimaries(options.profile);
    if (!primaries) return failure<void>("--profile: " + primaries.error);
  }
  return success();
}

int runCalibrate(const ReadOptions& options, const DeviceInfo& info, const RunClock& clock) {
  const Outcome<Targets> targets = targetsOf(options);
  const std::vector<std::string> words = showCommandWords(options.showCommand);
  InstrumentReader reader(options, clock);
  std::fprintf(stderr, "calibrating to %s, tone curve %s, luminance %s (%s quality: at most %zu readings)\n",
               options.calibrationWhite.c_str(), options.toneCurve.c_str(), options.luminance.c_str(),
               options.quality.c_str(), display::maximumReadings(targets->quality));
  if (options.adjust) {
    if (const Outcome<void> adjusted = adjustWhite(options, targets->targets, words, reader); !adjusted) {
      return endedUnwritten(options, "calibrate --adjust", adjusted.error);
    }
  }
  const Outcome<display::CalibrationResult> result = display::calibrate(
      targets->targets, targets->quality,
      [&](const display::Drive& drive) { return showAndRead(options, words, reader, drive); }, sayProgress);
  if (!result) return endedUnwritten(options, "calibrate", result.error);
  display::CalibrationFile file;
  file.curves = result->curves.channels;
  file.description = options.description.empty() ? "Display calibration" : options.description;
  file.instrument = instrumentText(info);
  file.targetWhite = options.calibrationWhite;
  file.toneCurve = options.toneCurve;
  file.targetLuminance = options.luminance;
  file.quality = options.quality;
  file.white = result->targetWhite;
  file.black = result->black;
  const Outcome<std::string> text = display::calibrationText(file);
  const Outcome<void> written = text ? writeBeside(options.fileOutput, *text) : failure<void>(text.error);
  if (!written) {
    std::fprintf(stderr, "zel-read: cannot write %s: %s\n", options.fileOutput.c_str(), written.error.c_str());
    return kExitFailed;
  }
  std::printf("%s: curves for white %s, tone curve %s, %.1f cd/m2, from %zu readings in %zu passes%s\n",
              options.fileOutput.c_str(), options.calibrationWhite.c_str(), options.toneCurve.c_str(),
              result->targetWhite.Y, result->readings, result->passes,
              result->converged ? "" : " (not every grey within the quality's tolerance)");
  return kExitOk;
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
