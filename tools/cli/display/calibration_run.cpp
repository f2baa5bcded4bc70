// The calibration's run from the options to the .cal, for calibrate and
// serve --calibrate.
#include "tools/cli/display/calibration_run.h"

#include <cstdio>

#include "tools/cli/core/exit_status.h"
#include "tools/cli/session/failure_report.h"
#include "tools/cli/session/instrument_session.h"
#include "tools/display/cgats/calibration_file.h"
#include "tools/display/cgats/it8_sheet.h"
#include "tools/platform/files.h"
#include "tools/reading/error_names.h"
#include "tools/terminal/terminal.h"

namespace zel::tools {

namespace {

// Replaces the file only once the whole text is beside it.
Outcome<void> writeBeside(const std::string& path, const std::string& text) {
  const std::string partial = path + ".tmp";
  if (const Outcome<void> written = writeWholeFile(partial, text); !written) return written;
  return replaceFile(partial, path);
}

Outcome<void> writeCalibrationOf(const ReadOptions& options, const DeviceInfo& info,
                                 const display::CalibrationResult& result) {
  display::CalibrationFile file;
  file.curves = result.curves.channels;
  file.description = options.description.empty() ? "Display calibration" : options.description;
  file.instrument = instrumentText(info);
  file.targetWhite = options.calibrationWhite;
  file.toneCurve = options.toneCurve;
  file.targetLuminance = options.luminance;
  file.quality = options.quality;
  file.white = result.targetWhite;
  file.black = result.black;
  const Outcome<std::string> text = display::calibrationText(file);
  return text ? writeBeside(options.fileOutput, *text) : failure<void>(text.error);
}

}  // namespace

Outcome<CalibrationAims> calibrationAimsOf(const ReadOptions& options) {
  const Outcome<display::CalibrationTargets> targets = display::parseCalibrationTargets(
      {options.calibrationWhite, options.toneCurve, options.luminance}, {"--white", "--tone-curve", "--luminance"});
  if (!targets) return failure<CalibrationAims>(targets.error);
  const Outcome<display::CalibrationQuality> quality = display::parseCalibrationQuality(options.quality);
  if (!quality) return failure<CalibrationAims>("--quality: " + quality.error);
  return success(CalibrationAims{*targets, *quality});
}

Outcome<colorimetry::Xyz> settledMean(const ReadOptions& options, InstrumentReader& reader,
                                      const std::function<void(const Reading&)>& seen) {
  sleepUnlessInterrupted(options.settleMs);
  if (interrupted()) return failure<colorimetry::Xyz>(kCalibrationInterrupted);
  colorimetry::Xyz sum{0.0, 0.0, 0.0};
  for (uint32_t n = 0; n < options.average; ++n) {
    const Reading reading = reader.take();
    if (seen) seen(reading);
    if (interrupted()) return failure<colorimetry::Xyz>(kCalibrationInterrupted);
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

std::string calibrationProgressText(const display::CalibrationProgress& p) {
  char text[240];
  std::snprintf(text, sizeof text,
                "pass %zu: %zu readings; white %.4f u'v' and %+.1f %% from the target; greys from 10 %% up within "
                "%.4f u'v' and %.1f %%",
                p.pass, p.readings, p.white.deltaUv, 100.0 * p.white.luminanceError, p.worstDeltaUv,
                100.0 * p.worstLuminanceError);
  return text;
}

CalibrationEnd runCalibration(const ReadOptions& options, const DeviceInfo& info, const display::Measure& measure,
                              const display::Progress& told, const BeforeLoop& before) {
  const Outcome<CalibrationAims> aims = calibrationAimsOf(options);
  CalibrationEnd end;
  if (!aims) {
    // Never: the options were checked before the instrument started.
    end.status = kExitUsage;
    end.problem = aims.error;
    return end;
  }
  std::fprintf(stderr, "calibrating to %s, tone curve %s, luminance %s (%s quality: at most %zu readings)\n",
               options.calibrationWhite.c_str(), options.toneCurve.c_str(), options.luminance.c_str(),
               options.quality.c_str(), display::maximumReadings(aims->quality));
  // A run that ends before its .cal is written: by Ctrl-C, or for `error`.
  const auto unwritten = [&](const std::string& what, const std::string& error) {
    end.problem = error;
    if (interrupted()) {
      std::fprintf(stderr, "zel-read: interrupted; %s was not written\n", options.fileOutput.c_str());
      end.status = kExitInterrupted;
      return end;
    }
    std::fprintf(stderr, "zel-read: %s: %s; %s was not written\n", what.c_str(), error.c_str(),
                 options.fileOutput.c_str());
    end.status = kExitFailed;
    return end;
  };
  const std::string command = options.command == Command::Serve ? "serve --calibrate" : "calibrate";
  if (before) {
    if (const Outcome<void> done = before(aims->targets); !done) return unwritten(command + " --adjust", done.error);
  }
  const Outcome<display::CalibrationResult> result =
      display::calibrate(aims->targets, aims->quality, measure, [&](const display::CalibrationProgress& p) {
        std::fprintf(stderr, "%s\n", calibrationProgressText(p).c_str());
        std::fflush(stderr);
        if (told) told(p);
      });
  if (!result) return unwritten(command, result.error);
  end.readings = result->readings;
  end.passes = result->passes;
  if (const Outcome<void> written = writeCalibrationOf(options, info, *result); !written) {
    std::fprintf(stderr, "zel-read: cannot write %s: %s\n", options.fileOutput.c_str(), written.error.c_str());
    end.status = kExitFailed;
    end.problem = "cannot write " + options.fileOutput + ": " + written.error;
    return end;
  }
  std::printf("%s: curves for white %s, tone curve %s, %.1f cd/m2, from %zu readings in %zu passes%s\n",
              options.fileOutput.c_str(), options.calibrationWhite.c_str(), options.toneCurve.c_str(),
              result->targetWhite.Y, result->readings, result->passes,
              result->converged ? "" : " (not every grey within the quality's tolerance)");
  std::fflush(stdout);
  end.status = kExitOk;
  return end;
}

}  // namespace zel::tools
