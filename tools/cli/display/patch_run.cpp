// A run over a chart's patches: the show command, the settling time and
// the readings of each, each patch added to the journal, the file written
// at the end, and the end's summary that says what a later --resume will
// measure.
#include "tools/cli/display/patch_run.h"

#include <cstdio>

#include "text/printable_text.h"
#include "tools/cli/core/exit_status.h"
#include "tools/cli/display/show_command.h"
#include "tools/cli/session/failure_report.h"
#include "tools/display/cgats/it8_sheet.h"
#include "tools/display/cgats/measurement_file.h"
#include "tools/platform/replacing_file.h"
#include "tools/reading/error_names.h"
#include "tools/reading/read_format.h"
#include "tools/terminal/terminal.h"

namespace zel::tools {

namespace {

// Written to a new file of its own beside the file and renamed over it, so
// that an end at any moment leaves the last complete file.
Outcome<void> writeMeasurementFile(display::Measurement measurement, const display::Measurement& keywords,
                                   const std::string& path) {
  measurement.instrument = keywords.instrument;
  measurement.calibrationIndex = keywords.calibrationIndex;
  measurement.correction = keywords.correction;
  const Outcome<std::string> text = display::measurementText(measurement);
  if (!text) return failure<void>(text.error);
  return replaceWithNewFile(path, *text);
}

std::vector<std::string> showArguments(const display::Rgb& rgb) {
  return {display::formatNumber(rgb.r / 100.0), display::formatNumber(rgb.g / 100.0),
          display::formatNumber(rgb.b / 100.0)};
}

std::string patchName(const display::ChartPatch& patch) {
  return "patch " + text::printableText(patch.id) + " (RGB " + display::formatNumber(patch.rgb.r) + " " +
         display::formatNumber(patch.rgb.g) + " " + display::formatNumber(patch.rgb.b) + ")";
}

}  // namespace

PatchRun::PatchRun(const ReadOptions& options, const PatchPlan& plan, const DeviceInfo& info, const RunClock& clock)
    : options_(options), plan_(plan), reader_(options, clock), journal_(plan.journal) {
  keywords_.instrument = instrumentText(info);
  keywords_.calibrationIndex = std::to_string(options.calibration.value_or(0));
  if (options.correction) keywords_.correction = options.correction->name;
}

// A resumed run must go on with the instrument, calibration and correction
// it began with.
Outcome<void> PatchRun::resumable() const {
  if (!options_.resume) return success();
  const display::Measurement& earlier = plan_.earlier;
  // The earlier file's words are shown as printable text: it may come from
  // elsewhere.
  const auto shown = [](const std::string& words) { return text::printableText(words); };
  if (!earlier.instrument.empty() && earlier.instrument != keywords_.instrument)
    return failure<void>("it was measured with " + shown(earlier.instrument) + ", not " + shown(keywords_.instrument));
  if (!earlier.calibrationIndex.empty() && earlier.calibrationIndex != keywords_.calibrationIndex)
    return failure<void>("it was measured with calibration " + shown(earlier.calibrationIndex) + ", not " +
                         keywords_.calibrationIndex);
  if (earlier.correction != keywords_.correction) {
    const auto named = [&](const std::string& c) { return c.empty() ? std::string("no correction") : shown(c); };
    return failure<void>("it was measured with " + named(earlier.correction) + ", not " + named(keywords_.correction));
  }
  return success();
}

PatchResult PatchRun::fail(const std::string& name, const std::string& advice) {
  problem_ = {name, advice};
  return PatchResult::Failed;
}

PatchResult PatchRun::show(const display::ChartPatch& patch) {
  if (plan_.showWords.empty()) return PatchResult::Measured;
  const ShowRun shown = runShowCommand(plan_.showWords, showArguments(shownRgb(plan_, patch.rgb)),
                                       ShowWait{options_.showTimeoutMs, [] { return interrupted(); }});
  if (interrupted() || shown.interrupted) return PatchResult::Interrupted;
  if (!shown.started) {
    std::fprintf(stderr, "zel-read: showing %s: %s\n", patchName(patch).c_str(), shown.output.c_str());
    return fail("show command not started", shown.output);
  }
  if (shown.timedOut) {
    const std::string said = plan_.showWords[0] + " was still running after " + std::to_string(options_.showTimeoutMs) +
                             " ms (--show-timeout) and was ended";
    std::fprintf(stderr, "zel-read: showing %s: %s%s%s", patchName(patch).c_str(), said.c_str(),
                 shown.output.empty() ? "" : ":\n", shown.output.c_str());
    if (shown.output.empty() || shown.output.back() != '\n') std::fputc('\n', stderr);
    return fail("show command timed out", said + (shown.output.empty() ? "" : ": " + shown.output));
  }
  if (shown.status != 0) {
    std::fprintf(stderr, "zel-read: showing %s: %s exited with status %s%s%s", patchName(patch).c_str(),
                 plan_.showWords[0].c_str(), exitStatusText(shown.status).c_str(), shown.output.empty() ? "" : ":\n",
                 shown.output.c_str());
    if (shown.output.empty() || shown.output.back() != '\n') std::fputc('\n', stderr);
    return fail("show command failed", plan_.showWords[0] + " exited with status " + exitStatusText(shown.status) +
                                           (shown.output.empty() ? "" : ": " + shown.output));
  }
  return PatchResult::Measured;
}

PatchResult PatchRun::measure(size_t index, const std::function<void(const Reading&)>& seen) {
  const display::ChartPatch& patch = plan_.chart.patches[index];
  if (const PatchResult shown = show(patch); shown != PatchResult::Measured) return shown;
  sleepUnlessInterrupted(options_.settleMs);
  if (interrupted()) return PatchResult::Interrupted;
  colorimetry::Xyz sum{0.0, 0.0, 0.0};
  for (uint32_t n = 0; n < options_.average; ++n) {
    const Reading reading = reader_.take();
    if (seen) seen(reading);
    if (interrupted() && reading.failure) return PatchResult::Interrupted;
    if (reading.failure) {
      describeFailure(*reading.failure, "reading " + patchName(patch));
      const ErrorName* name = findErrorName(reading.failure->code);
      if (name == nullptr) return fail("error " + std::to_string(reading.failure->code), "");
      return fail(name->name, name->help);
    }
    if (!reading.derived) {
      std::fprintf(stderr, "zel-read: reading %s: a value was not a number or out of range\n",
                   patchName(patch).c_str());
      return fail("value out of range", "a value of the reading was not a number or out of range");
    }
    sum = {sum.X + reading.derived->xyz.X, sum.Y + reading.derived->xyz.Y, sum.Z + reading.derived->xyz.Z};
  }
  const double n = options_.average;
  measured_.push_back({patch.id, patch.rgb, {sum.X / n, sum.Y / n, sum.Z / n}});
  if (const Outcome<void> journaled = journal(measured_.back()); !journaled) {
    unwritten_ = journal_.path();
    problem_ = {"file not written", journaled.error};
    return PatchResult::NotWritten;
  }
  if (kept() == total()) return save();
  return PatchResult::Measured;
}

// The journal begins with the patches of the run that this one resumes,
// so that it alone holds all that a later --resume needs.
Outcome<void> PatchRun::journal(const display::MeasuredPatch& patch) {
  if (journal_.begun()) return journal_.add(display::journalLine(patch));
  std::string text = display::journalHead(keywords_);
  for (const display::MeasuredPatch& earlier : plan_.earlier.patches) text += display::journalLine(earlier);
  return journal_.begin(text + display::journalLine(patch));
}

PatchResult PatchRun::save() {
  const Outcome<void> written = writeMeasurementFile(inChartOrder(plan_, measured_), keywords_, options_.fileOutput);
  if (!written) {
    unwritten_ = options_.fileOutput;
    problem_ = {"file not written", written.error};
    return PatchResult::NotWritten;
  }
  saved_ = true;
  if (journal_.begun() || plan_.fromJournal) dropJournal();
  return PatchResult::Measured;
}

void PatchRun::dropJournal() {
  if (const Outcome<void> removed = journal_.remove(); !removed)
    std::fprintf(stderr, "zel-read: cannot remove %s: %s\n", journal_.path().c_str(), removed.error.c_str());
}

int PatchRun::finish(PatchResult result) {
  // A journal that held the whole chart: nothing was left to measure.
  if (result == PatchResult::Measured && !saved_ && plan_.fromJournal) result = save();
  if (result == PatchResult::NotWritten) {
    std::fprintf(stderr, "zel-read: cannot write %s: %s\n", unwritten_.c_str(), problem_.advice.c_str());
    if (journal_.begun() || plan_.fromJournal)
      std::fprintf(stderr, "zel-read: %s keeps the patches it holds, and --resume goes on with them\n",
                   journal_.path().c_str());
    return kExitFailed;
  }
  if (result == PatchResult::Measured) {
    std::printf("%s: %zu patches measured\n", options_.fileOutput.c_str(), total());
    return kExitOk;
  }
  return stopped(result);
}

int PatchRun::stopped(PatchResult result) {
  const char* how = result == PatchResult::Interrupted ? "interrupted" : "stopped";
  const int status = result == PatchResult::Interrupted ? kExitInterrupted : kExitFailed;
  const char* output = options_.fileOutput.c_str();
  if (plan_.keepsOutput) {
    // A journal this run resumed holds patches of no other file.
    if (plan_.fromJournal) {
      std::fprintf(stderr,
                   "zel-read: %s after %zu of %zu patches; %s was left as it was (a run replaces a file that was "
                   "there only once it is complete), and %s keeps them for --resume\n",
                   how, kept(), total(), output, journal_.path().c_str());
      return status;
    }
    if (journal_.begun()) dropJournal();
    std::fprintf(stderr,
                 "zel-read: %s after %zu of %zu patches; %s was left as it was (a run replaces a file that was "
                 "there only once it is complete)\n",
                 how, measured_.size(), total(), output);
    return status;
  }
  if (kept() == 0) {
    std::fprintf(stderr, "zel-read: %s before the first patch was measured; %s was not written\n", how, output);
    return status;
  }
  // The partial file holds what the journal held; a resumed file that
  // gained nothing stays as it is.
  if (!measured_.empty() || plan_.fromJournal) {
    if (save() == PatchResult::NotWritten) {
      std::fprintf(stderr,
                   "zel-read: %s after %zu of %zu patches; cannot write %s: %s; %s keeps them, and --resume "
                   "measures the rest\n",
                   how, kept(), total(), output, problem_.advice.c_str(), journal_.path().c_str());
      return kExitFailed;
    }
  }
  std::fprintf(stderr, "zel-read: %s after %zu of %zu patches; %s keeps them, and --resume measures the rest\n", how,
               kept(), total(), output);
  return status;
}

}  // namespace zel::tools
