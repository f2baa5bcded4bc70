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
  std::vector<size_t> todo;      // the chart's patches still to measure, in chart order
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
// the chart refused by its reader; a measurement to resume that cannot be
// read, that has a patch the chart has not (or at other RGB), or that is
// complete and yet lacks some of the chart's patches.
Outcome<PatchPlan> planPatches(const ReadOptions& options);

// The measurement's patches in the chart's order: the earlier ones, then
// `measured` in place, each at its chart position.
display::Measurement inChartOrder(const PatchPlan& plan, const std::vector<display::MeasuredPatch>& measured);

}  // namespace zel::tools
