// The measurement files that zel-read's display commands take: read, and
// refused when they are not complete, with the file named.
#pragma once

#include <string>

#include "tools/common/outcome.h"
#include "tools/display/common/patches.h"

namespace zel::tools {

// The measurement in `path`, or why not: it cannot be read, or it is a
// partial one still to be finished.
Outcome<display::Measurement> readCompleteMeasurement(const std::string& path);

// The exit status of a display command whose measurement was refused,
// with the reason said.
int refusedMeasurement(const Outcome<display::Measurement>& refused);

// The file's name without its folder and its last extension.
std::string fileStem(const std::string& path);

}  // namespace zel::tools
