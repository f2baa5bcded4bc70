// --resume's check of a measurement against its chart (tools/cli's patch
// plan) over any pair of texts: the chart, a line "=====", and the
// measurement to resume. A plan it accepts mixes no two charts: each
// earlier patch is the chart's of that SAMPLE_ID at the same RGB, what is
// left to measure is the rest of the chart in its order, and a complete
// measurement leaves nothing.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "tests/fuzz/parser_fuzz.h"
#include "tools/cli/display/patch_plan.h"

namespace {

using zelfuzz::require;

constexpr std::string_view kSeparator = "\n=====\n";

// A file in memory, rewritten for each input.
class MemoryFile {
 public:
  explicit MemoryFile(const char* name) : fd_(memfd_create(name, MFD_CLOEXEC)) { require(fd_ >= 0); }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }
  void hold(std::string_view text) const {
    require(ftruncate(fd_, 0) == 0);
    require(text.empty() || pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()));
  }

 private:
  int fd_;
};

void checkPlan(const zel::tools::PatchPlan& plan) {
  std::map<std::string, const zel::display::ChartPatch*> chart;
  for (const auto& patch : plan.chart.patches) chart[patch.id] = &patch;
  std::set<std::string> earlier;
  for (const auto& patch : plan.earlier.patches) {
    const auto found = chart.find(patch.id);
    require(found != chart.end());
    const auto& rgb = found->second->rgb;
    require(rgb.r == patch.rgb.r && rgb.g == patch.rgb.g && rgb.b == patch.rgb.b);
    earlier.insert(patch.id);
  }
  size_t last = 0;
  for (size_t i = 0; i < plan.todo.size(); ++i) {
    require(plan.todo[i] < plan.chart.patches.size());
    require(i == 0 || plan.todo[i] > last);
    last = plan.todo[i];
    require(earlier.count(plan.chart.patches[plan.todo[i]].id) == 0);
  }
  require(plan.todo.size() + earlier.size() == plan.chart.patches.size());
  if (!plan.earlier.partial) require(plan.todo.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const MemoryFile chart("zel-fuzz-chart");
  static const MemoryFile measured("zel-fuzz-measured");
  const std::string_view text = zelfuzz::textOf(data, size);
  const size_t split = text.find(kSeparator);
  if (split == std::string_view::npos) return 0;
  chart.hold(text.substr(0, split));
  measured.hold(text.substr(split + kSeparator.size()));
  zel::tools::ReadOptions options;
  options.inputs = {chart.path()};
  options.fileOutput = measured.path();
  options.resume = true;
  const auto plan = zel::tools::planPatches(options);
  require(plan || !plan.error.empty());
  if (plan) checkPlan(*plan.value);
  return 0;
}
