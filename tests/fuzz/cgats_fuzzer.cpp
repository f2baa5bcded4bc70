// The chart, measurement and journal readers (tools/display/cgats) over any
// text, as zel-read patches reads a user's .ti1 and the .ti3 or journal it
// resumes: what is read keeps the readers' rules (patches, unique named
// samples, RGB within 0 to 100), and once written reads back to the same
// file (a journal to the same XYZ, bit for bit).
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "tests/fuzz/parser_fuzz.h"
#include "tools/display/cgats/chart_file.h"
#include "tools/display/cgats/measurement_file.h"

namespace {

using zelfuzz::require;

template <typename Patches>
void checkPatches(const Patches& patches) {
  require(!patches.empty());
  std::set<std::string> ids;
  for (const auto& patch : patches) {
    require(!patch.id.empty());
    require(ids.insert(patch.id).second);
    for (const double v : {patch.rgb.r, patch.rgb.g, patch.rgb.b}) require(v >= 0.0 && v <= 100.0);
  }
}

void checkChart(const std::string& text) {
  const auto chart = zel::display::readChartText(text, "fuzz.ti1");
  require(chart || !chart.error.empty());
  if (!chart) return;
  checkPatches(chart->patches);
  // The written form is a fixed point after one round.
  const std::string written = zel::display::chartText(*chart.value);
  const auto again = zel::display::readChartText(written, "again.ti1");
  require(static_cast<bool>(again));
  require(again->patches.size() == chart->patches.size());
  require(zel::display::chartText(*again.value) == written);
}

void checkMeasurement(const std::string& text) {
  const auto measurement = zel::display::readMeasurementText(text, "fuzz.ti3");
  require(measurement || !measurement.error.empty());
  if (!measurement) return;
  checkPatches(measurement->patches);
  const auto written = zel::display::measurementText(*measurement.value);
  if (!written) return;  // complete, with no white to scale by
  const auto again = zel::display::readMeasurementText(*written.value, "again.ti3");
  require(static_cast<bool>(again));
  require(again->patches.size() == measurement->patches.size());
  require(again->partial == measurement->partial);
}

void checkJournal(const std::string& text) {
  const auto journal = zel::display::readJournalText(text, "fuzz.ti3.journal");
  require(journal || !journal.error.empty());
  if (!journal) return;
  checkPatches(journal->patches);
  require(journal->partial);
  std::string written = zel::display::journalHead(*journal.value);
  for (const auto& patch : journal->patches) written += zel::display::journalLine(patch);
  const auto again = zel::display::readJournalText(written, "again.ti3.journal");
  require(static_cast<bool>(again));
  require(again->patches.size() == journal->patches.size());
  for (std::size_t i = 0; i < again->patches.size(); ++i) {
    const auto& a = again->patches[i].xyz;
    const auto& b = journal->patches[i].xyz;
    require(a.X == b.X && a.Y == b.Y && a.Z == b.Z);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(zelfuzz::textOf(data, size));
  checkChart(text);
  checkMeasurement(text);
  checkJournal(text);
  return 0;
}
