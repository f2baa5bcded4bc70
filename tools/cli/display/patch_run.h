// One run over a chart's patches, as patches and serve --patches both make
// it: each patch shown by the show command, left to settle and read (the
// mean of --average readings) and added to the run's journal, the .ti3
// written at the end, the --resume checks, and the end's summary and exit
// status.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tools/cli/core/read_options.h"
#include "tools/cli/display/patch_journal.h"
#include "tools/cli/display/patch_plan.h"
#include "tools/cli/session/instrument_reader.h"
#include "tools/cli/session/instrument_session.h"
#include "tools/cli/session/run_clock.h"
#include "tools/common/outcome.h"
#include "zel.h"

namespace zel::tools {

enum class PatchResult { Measured, Interrupted, Failed, NotWritten };

// What stopped the run at a patch, for a page to show: the library's
// error name and its advice, or what went wrong with the show command.
struct PatchProblem {
  std::string name;
  std::string advice;
};

class PatchRun {
 public:
  PatchRun(const ReadOptions& options, const PatchPlan& plan, const DeviceInfo& info, const RunClock& clock);

  // Whether --resume can go on with the file, or why not: another
  // instrument, calibration or correction than it was begun with.
  Outcome<void> resumable() const;

  // Shows, reads and journals the chart's patch at `index`, and writes the
  // file after the chart's last; `seen` is handed each reading taken. A
  // failure is described on standard error.
  PatchResult measure(size_t index, const std::function<void(const Reading&)>& seen = {});

  size_t total() const { return plan_.chart.patches.size(); }
  // Patches in the file: those of an earlier run and those measured since.
  size_t kept() const { return plan_.chart.patches.size() - plan_.todo.size() + measured_.size(); }
  size_t measuredNow() const { return measured_.size(); }
  const PatchProblem& problem() const { return problem_; }

  // The end of a run that ended with `result`: the file written (the
  // whole chart's, or a partial one that keeps the patches measured) and
  // the journal removed once it holds them; the summary (or why the file
  // could not be written) on standard output or error; the exit status.
  int finish(PatchResult result);

 private:
  PatchResult show(const display::ChartPatch& patch);
  PatchResult fail(const std::string& name, const std::string& advice);
  Outcome<void> journal(const display::MeasuredPatch& patch);
  // Writes the file of the patches kept, then removes the journal.
  PatchResult save();
  void dropJournal();
  int stopped(PatchResult result);

  const ReadOptions& options_;
  const PatchPlan& plan_;
  InstrumentReader reader_;
  display::Measurement keywords_;
  std::vector<display::MeasuredPatch> measured_;
  PatchProblem problem_;
  PatchJournal journal_;
  std::string unwritten_;  // the file that could not be written
  bool saved_ = false;     // whether the file holds every patch kept
};

}  // namespace zel::tools
