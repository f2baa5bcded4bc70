// The measurement files that zel-read's display commands take: read, and
// refused when they are not complete, with the file named.
#pragma once

#include <string>
#include <vector>

#include "tools/common/outcome.h"
#include "tools/display/common/patches.h"

namespace zel::tools {

// The measurement in `path`, or why not: it cannot be read, or it is a
// partial one still to be finished.
Outcome<display::Measurement> readCompleteMeasurement(const std::string& path);

// The exit status of a display command whose measurement was refused,
// with the reason said.
int refusedMeasurement(const Outcome<display::Measurement>& refused);

// Refused when `output` is one of `inputs` (the same file under any name),
// the input named as `what`.
Outcome<void> outputApartFrom(const std::string& output, const std::vector<std::string>& inputs, const char* what);

// The exit status of a display command whose output was refused (a usage
// error), with the reason said.
int refusedOutput(const Outcome<void>& refused);

// The file's name without its folder and its last extension.
std::string fileStem(const std::string& path);

}  // namespace zel::tools
