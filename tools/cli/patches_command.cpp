// zel-read patches: for each patch, the show command, the settling time and
// the readings; the file written after each patch, the progress shown on a
// terminal, and an end by Ctrl-C or a failure that leaves a file to resume.
#include "tools/cli/patches_command.h"

#include <cstdio>
#include <string>
#include <vector>

#include "tools/cli/cadence.h"
#include "tools/cli/exit_status.h"
#include "tools/cli/failure_report.h"
#include "tools/cli/instrument_reader.h"
#include "tools/cli/progress_line.h"
#include "tools/cli/show_command.h"
#include "tools/display/cgats/it8_sheet.h"
#include "tools/display/cgats/measurement_file.h"
#include "tools/platform/files.h"
#include "tools/reading/read_format.h"
#include "tools/terminal/terminal.h"

namespace zel::tools {

namespace {

enum class PatchResult { Measured, Interrupted, Failed };

std::string instrumentText(const DeviceInfo& info) {
  return "model " + std::to_string(static_cast<unsigned>(info.model)) + ", " + plainIdText(info.idText);
}

// A resumed run must go on with the instrument, calibration and correction
// it began with.
std::string mismatch(const display::Measurement& earlier, const display::Measurement& now) {
  if (!earlier.instrument.empty() && earlier.instrument != now.instrument)
    return "it was measured with " + earlier.instrument + ", not " + now.instrument;
  if (!earlier.calibrationIndex.empty() && earlier.calibrationIndex != now.calibrationIndex)
    return "it was measured with calibration " + earlier.calibrationIndex + ", not " + now.calibrationIndex;
  if (earlier.correction != now.correction) {
    const auto named = [](const std::string& c) { return c.empty() ? std::string("no correction") : c; };
    return "it was measured with " + named(earlier.correction) + ", not " + named(now.correction);
  }
  return "";
}

// Written beside the file and renamed over it, so that an end at any moment
// leaves the last complete file.
std::string save(display::Measurement measurement, const display::Measurement& keywords, const std::string& path) {
  measurement.instrument = keywords.instrument;
  measurement.calibrationIndex = keywords.calibrationIndex;
  measurement.correction = keywords.correction;
  const std::string partial = path + ".tmp";
  const std::string error = display::writeMeasurement(measurement, partial);
  if (!error.empty()) return error;
  std::string reason;
  if (!replaceFile(partial, path, reason)) return "cannot replace it by " + partial + ": " + reason;
  return "";
}

std::vector<std::string> showArguments(const display::Rgb& rgb) {
  return {display::formatNumber(rgb.r / 100.0), display::formatNumber(rgb.g / 100.0),
          display::formatNumber(rgb.b / 100.0)};
}

// Windows ends a crashed program with an NTSTATUS, which reads as a code.
std::string statusText(int status) {
  if (status >= 0) return std::to_string(status);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
  return hex;
}

std::string patchName(const display::ChartPatch& patch) {
  return "patch " + patch.id + " (RGB " + display::formatNumber(patch.rgb.r) + " " +
         display::formatNumber(patch.rgb.g) + " " + display::formatNumber(patch.rgb.b) + ")";
}

class PatchReader {
 public:
  PatchReader(const ReadOptions& options, const PatchPlan& plan, const RunClock& clock)
      : options_(options), plan_(plan), reader_(options, clock) {}

  PatchResult measure(const display::ChartPatch& patch, display::MeasuredPatch& out) {
    if (!plan_.showWords.empty()) {
      const ShowRun shown = runShowCommand(plan_.showWords, showArguments(patch.rgb));
      if (interrupted()) return PatchResult::Interrupted;
      if (!shown.started) {
        std::fprintf(stderr, "zel-read: showing %s: %s\n", patchName(patch).c_str(), shown.output.c_str());
        return PatchResult::Failed;
      }
      if (shown.status != 0) {
        std::fprintf(stderr, "zel-read: showing %s: %s exited with status %s%s%s", patchName(patch).c_str(),
                     plan_.showWords[0].c_str(), statusText(shown.status).c_str(), shown.output.empty() ? "" : ":\n",
                     shown.output.c_str());
        if (shown.output.empty() || shown.output.back() != '\n') std::fputc('\n', stderr);
        return PatchResult::Failed;
      }
    }
    sleepUnlessInterrupted(options_.settleMs);
    if (interrupted()) return PatchResult::Interrupted;
    colorimetry::Xyz sum{0.0, 0.0, 0.0};
    for (uint32_t n = 0; n < options_.average; ++n) {
      const Reading reading = reader_.take();
      if (interrupted() && reading.failure) return PatchResult::Interrupted;
      if (reading.failure) {
        describeFailure(*reading.failure, "reading " + patchName(patch));
        return PatchResult::Failed;
      }
      if (!reading.derived) {
        std::fprintf(stderr, "zel-read: reading %s: a value was not a number or out of range\n",
                     patchName(patch).c_str());
        return PatchResult::Failed;
      }
      sum = {sum.X + reading.derived->xyz.X, sum.Y + reading.derived->xyz.Y, sum.Z + reading.derived->xyz.Z};
    }
    const double n = options_.average;
    out = {patch.id, patch.rgb, {sum.X / n, sum.Y / n, sum.Z / n}};
    return PatchResult::Measured;
  }

 private:
  const ReadOptions& options_;
  const PatchPlan& plan_;
  InstrumentReader reader_;
};

}  // namespace

int runPatches(const ReadOptions& options, const PatchPlan& plan, const DeviceInfo& info, const RunClock& clock) {
  display::Measurement keywords;
  keywords.instrument = instrumentText(info);
  keywords.calibrationIndex = std::to_string(options.calibration.value_or(0));
  if (options.correction) keywords.correction = options.correction->name;
  if (const std::string refused = options.resume ? mismatch(plan.earlier, keywords) : ""; !refused.empty()) {
    std::fprintf(stderr, "zel-read: --resume: %s: %s\n", options.fileOutput.c_str(), refused.c_str());
    return kExitUsage;
  }
  const size_t total = plan.chart.patches.size();
  const size_t before = total - plan.todo.size();
  ProgressLine progress(standardErrorShowsProgress());
  PatchReader reader(options, plan, clock);
  std::vector<display::MeasuredPatch> measured;
  PatchResult result = PatchResult::Measured;
  const int64_t startMs = clock.milliseconds();
  for (const size_t index : plan.todo) {
    const size_t done = measured.size();
    progress.show(patchProgressText(before + done + 1, total, done, clock.milliseconds() - startMs));
    display::MeasuredPatch patch;
    result = reader.measure(plan.chart.patches[index], patch);
    if (result != PatchResult::Measured) break;
    measured.push_back(patch);
    if (const std::string error = save(inChartOrder(plan, measured), keywords, options.fileOutput); !error.empty()) {
      progress.clear();
      std::fprintf(stderr, "zel-read: cannot write %s: %s\n", options.fileOutput.c_str(), error.c_str());
      return kExitFailed;
    }
  }
  progress.clear();
  const size_t kept = before + measured.size();
  if (result == PatchResult::Measured) {
    std::printf("%s: %zu patches measured\n", options.fileOutput.c_str(), total);
    return kExitOk;
  }
  const char* how = result == PatchResult::Interrupted ? "interrupted" : "stopped";
  if (kept == 0) {
    std::fprintf(stderr, "zel-read: %s before the first patch was measured; %s was not written\n", how,
                 options.fileOutput.c_str());
    return result == PatchResult::Interrupted ? kExitInterrupted : kExitFailed;
  }
  std::fprintf(stderr, "zel-read: %s after %zu of %zu patches; %s keeps them, and --resume measures the rest\n", how,
               kept, total, options.fileOutput.c_str());
  return result == PatchResult::Interrupted ? kExitInterrupted : kExitFailed;
}

}  // namespace zel::tools
