// The chart file (.ti1, CGATS sheet CTI1): the patches to show, by
// SAMPLE_ID and RGB in percent.
#pragma once

#include <string>

#include "tools/common/outcome.h"
#include "tools/display/common/patches.h"

namespace zel::display {

// Reads a chart. Refused with a message that begins with the file's name:
// not CGATS, or not parsing (LittleCMS's text, naming the line); another
// sheet type than CTI1; any refusal of readPatchRows (the sample named).
// Other fields (a chart may carry XYZ expectations) are ignored.
tools::Outcome<Chart> readChart(const std::string& path);
// The same from text in memory; `name` begins the messages.
tools::Outcome<Chart> readChartText(const std::string& text, const std::string& name);

// Writes a chart; refused with the system's reason when it cannot.
tools::Outcome<void> writeChart(const Chart& chart, const std::string& path);
std::string chartText(const Chart& chart);

}  // namespace zel::display
