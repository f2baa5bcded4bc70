// The chart and the measurement to resume, read and held against each other
// so that a run never mixes two charts in one file.
#include "tools/cli/display/patch_plan.h"

#include <algorithm>
#include <map>
#include <set>

#include "text/printable_text.h"
#include "tools/cli/display/show_command.h"
#include "tools/display/cgats/calibration_file.h"
#include "tools/display/cgats/chart_file.h"
#include "tools/display/cgats/it8_sheet.h"
#include "tools/display/cgats/measurement_file.h"
#include "tools/platform/replacing_file.h"

namespace zel::tools {

namespace {

bool sameRgb(const display::Rgb& a, const display::Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

std::string rgbText(const display::Rgb& rgb) {
  return display::formatNumber(rgb.r) + " " + display::formatNumber(rgb.g) + " " + display::formatNumber(rgb.b);
}

// Each earlier patch must be the chart's patch of that SAMPLE_ID.
Outcome<void> checkAgainstChart(const display::Measurement& earlier, const std::map<std::string, size_t>& byId,
                                const PatchPlan& plan, const ReadOptions& options) {
  for (const display::MeasuredPatch& patch : earlier.patches) {
    const auto found = byId.find(patch.id);
    if (found == byId.end()) {
      return failure<void>(options.fileOutput + ": sample '" + text::printableText(patch.id) + "' is not in " +
                           options.inputs.front());
    }
    const display::Rgb& charted = plan.chart.patches[found->second].rgb;
    if (!sameRgb(charted, patch.rgb)) {
      return failure<void>(options.fileOutput + ": sample '" + text::printableText(patch.id) + "' is RGB " +
                           rgbText(patch.rgb) + ", " + options.inputs.front() + " has it at " + rgbText(charted));
    }
  }
  return success();
}

}  // namespace

display::Rgb shownRgb(const PatchPlan& plan, const display::Rgb& rgb) {
  if (!plan.curves) return rgb;
  const auto through = [](const std::vector<double>& curve, double percent) {
    const double position = std::clamp(percent / 100.0, 0.0, 1.0) * static_cast<double>(curve.size() - 1);
    const std::size_t below = std::min(static_cast<std::size_t>(position), curve.size() - 2);
    const double t = position - static_cast<double>(below);
    return 100.0 * (curve[below] + t * (curve[below + 1] - curve[below]));
  };
  return {through((*plan.curves)[0], rgb.r), through((*plan.curves)[1], rgb.g), through((*plan.curves)[2], rgb.b)};
}

Outcome<PatchPlan> planPatches(const ReadOptions& options) {
  if (sameFile(options.fileOutput, options.inputs.front()))
    return failure<PatchPlan>("-o " + options.fileOutput + " is the chart " + options.inputs.front() +
                              ": the measurement needs a file of its own");
  auto chart = display::readChart(options.inputs.front());
  if (!chart) return failure<PatchPlan>(chart.error);
  PatchPlan plan;
  plan.chart = std::move(*chart.value);
  plan.showWords = showCommandWords(options.showCommand);
  if (!options.calibrationFile.empty()) {
    const auto calibration = display::readCalibration(options.calibrationFile);
    if (!calibration) return failure<PatchPlan>("--calibration " + calibration.error);
    plan.curves = calibration->curves;
  }
  std::map<std::string, size_t> byId;
  for (size_t i = 0; i < plan.chart.patches.size(); ++i) byId[plan.chart.patches[i].id] = i;

  if (options.resume) {
    auto earlier = display::readMeasurement(options.fileOutput);
    if (!earlier) return failure<PatchPlan>("--resume: " + earlier.error);
    plan.earlier = std::move(*earlier.value);
    if (const auto checked = checkAgainstChart(plan.earlier, byId, plan, options); !checked)
      return failure<PatchPlan>("--resume: " + checked.error);
  }
  std::set<std::string> done;
  for (const auto& patch : plan.earlier.patches) done.insert(patch.id);
  for (size_t i = 0; i < plan.chart.patches.size(); ++i) {
    if (done.count(plan.chart.patches[i].id) == 0) plan.todo.push_back(i);
  }
  if (options.resume && !plan.earlier.partial && !plan.todo.empty()) {
    return failure<PatchPlan>("--resume: " + options.fileOutput + " is a complete measurement of another chart than " +
                              options.inputs.front());
  }
  return success(std::move(plan));
}

display::Measurement inChartOrder(const PatchPlan& plan, const std::vector<display::MeasuredPatch>& measured) {
  std::map<std::string, const display::MeasuredPatch*> byId;
  for (const auto& patch : plan.earlier.patches) byId[patch.id] = &patch;
  for (const auto& patch : measured) byId[patch.id] = &patch;
  display::Measurement measurement;
  for (const auto& patch : plan.chart.patches) {
    const auto found = byId.find(patch.id);
    if (found != byId.end()) measurement.patches.push_back(*found->second);
  }
  measurement.partial = measurement.patches.size() < plan.chart.patches.size();
  return measurement;
}

}  // namespace zel::tools
