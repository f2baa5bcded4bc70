// What zel-read patches will measure, settled before the instrument is
// started: the chart, checked, and with --resume the patches an earlier run
// measured, checked against it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tools/cli/core/read_options.h"
#include "tools/common/outcome.h"
#include "tools/display/common/patches.h"

namespace zel::tools {

struct PatchPlan {
  display::Chart chart;
  display::Measurement earlier;  // what --resume found; empty without it
  std::string journal;           // the run's journal, beside the output
  bool fromJournal = false;      // earlier is the journal's, not the output's
  // A file at the output that the run must leave as it is until it is
  // complete: any, without --resume; with it, one that is no partial
  // measurement (a run that began over a complete file and did not end).
  bool keepsOutput = false;
  std::vector<size_t> todo;  // the chart's patches still to measure, in chart order
  std::vector<std::string> showWords;
  // --calibration DESK.cal: the curves each patch goes through before it is
  // shown, for a show program (or a page) that cannot load them into the
  // graphics card; none shows the chart's values as they are.
  std::optional<std::array<std::vector<double>, 3>> curves;
};

// What is shown for a patch of `rgb` (percent): through the plan's curves,
// linearly between their entries, or as it is.
display::Rgb shownRgb(const PatchPlan& plan, const display::Rgb& rgb);

// The plan, or why the chart or the measurement to resume cannot be used:
// the chart refused by its reader; a measurement to resume (the journal of
// a run that did not end where there is one, else the output) that cannot
// be read, that has a patch the chart has not (or at other RGB), or that
// is complete and yet lacks some of the chart's patches; without --resume,
// a journal there, which holds patches that a new run would lose.
Outcome<PatchPlan> planPatches(const ReadOptions& options);

// The measurement's patches in the chart's order: the earlier ones, then
// `measured` in place, each at its chart position.
display::Measurement inChartOrder(const PatchPlan& plan, const std::vector<display::MeasuredPatch>& measured);

}  // namespace zel::tools
