// The chart and the measurement to resume, read and held against each other
// so that a run never mixes two charts in one file.
#include "tools/cli/display/patch_plan.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <set>

#include "text/file_open.h"
#include "text/printable_text.h"
#include "tools/cli/display/patch_journal.h"
#include "tools/cli/display/show_command.h"
#include "tools/display/cgats/calibration_file.h"
#include "tools/display/cgats/chart_file.h"
#include "tools/display/cgats/it8_sheet.h"
#include "tools/display/cgats/measurement_file.h"
#include "tools/platform/files.h"
#include "tools/platform/replacing_file.h"

namespace zel::tools {

namespace {

bool sameRgb(const display::Rgb& a, const display::Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

std::string rgbText(const display::Rgb& rgb) {
  return display::formatNumber(rgb.r) + " " + display::formatNumber(rgb.g) + " " + display::formatNumber(rgb.b);
}

// Each earlier patch (from the file `read`) must be the chart's patch of
// that SAMPLE_ID.
Outcome<void> checkAgainstChart(const display::Measurement& earlier, const std::map<std::string, size_t>& byId,
                                const PatchPlan& plan, const std::string& read, const ReadOptions& options) {
  for (const display::MeasuredPatch& patch : earlier.patches) {
    const auto found = byId.find(patch.id);
    if (found == byId.end()) {
      return failure<void>(read + ": sample '" + text::printableText(patch.id) + "' is not in " +
                           options.inputs.front());
    }
    const display::Rgb& charted = plan.chart.patches[found->second].rgb;
    if (!sameRgb(charted, patch.rgb)) {
      return failure<void>(read + ": sample '" + text::printableText(patch.id) + "' is RGB " + rgbText(patch.rgb) +
                           ", " + options.inputs.front() + " has it at " + rgbText(charted));
    }
  }
  return success();
}

bool exists(const std::string& path) {
  std::FILE* file = text::openFile(path, "rb");
  if (file == nullptr) return errno != ENOENT;
  std::fclose(file);
  return true;
}

Outcome<display::Measurement> readJournal(const std::string& path) {
  const Outcome<std::string> text = readWholeFile(path);
  if (!text) return failure<display::Measurement>(path + ": " + text.error);
  return display::readJournalText(*text, path);
}

// With --resume, the patches measured before: the journal's, where a run
// left one, else the output's; and whether the output may be replaced by
// a partial file.
Outcome<void> findEarlier(PatchPlan& plan, const ReadOptions& options) {
  plan.fromJournal = exists(plan.journal);
  if (!plan.fromJournal) {
    auto earlier = display::readMeasurement(options.fileOutput);
    if (!earlier) return failure<void>(earlier.error);
    plan.earlier = std::move(*earlier.value);
    return success();
  }
  auto earlier = readJournal(plan.journal);
  if (!earlier) return failure<void>(earlier.error);
  plan.earlier = std::move(*earlier.value);
  if (exists(options.fileOutput)) {
    const auto output = display::readMeasurement(options.fileOutput);
    plan.keepsOutput = !output || !output->partial;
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

  plan.journal = journalPath(options.fileOutput);
  if (options.resume) {
    if (const Outcome<void> found = findEarlier(plan, options); !found)
      return failure<PatchPlan>("--resume: " + found.error);
    const std::string& read = plan.fromJournal ? plan.journal : options.fileOutput;
    if (const auto checked = checkAgainstChart(plan.earlier, byId, plan, read, options); !checked)
      return failure<PatchPlan>("--resume: " + checked.error);
  } else if (exists(plan.journal)) {
    return failure<PatchPlan>(plan.journal + " holds the patches of a run that did not end: --resume goes on with " +
                              "them (remove it to measure the chart afresh)");
  } else {
    plan.keepsOutput = exists(options.fileOutput);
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
