// The measurement files that zel-read's display commands take: read, and
// refused when they are not complete, with the file named.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/display/common/patches.h"

namespace zel::tools {

// The measurement in `path`; nothing, with the reason on standard error,
// when it cannot be read or is a partial one still to be finished.
std::optional<display::Measurement> readCompleteMeasurement(const std::string& path);

// Whether `output` is one of `inputs` (the same file under any name): then
// says so on standard error, naming the input as `what`.
bool outputIsAnInput(const std::string& output, const std::vector<std::string>& inputs, const char* what);

// The file's name without its folder and its last extension.
std::string fileStem(const std::string& path);

}  // namespace zel::tools
