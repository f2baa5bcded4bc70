// Files handed in from elsewhere (a chart, a measurement, a correction, a
// profile), read whole up to a cap so that a file without end (a link to
// /dev/zero, a FIFO fed for ever) is refused rather than filling memory.
#pragma once

#include <cstddef>
#include <string>

#include "tools/common/outcome.h"

namespace zel::display {

// The file's bytes, named in UTF-8, through text/whole_file.h. Refused
// with the system's reason, or "larger than N MiB" once more than `cap`
// bytes came (no more are read).
tools::Outcome<std::string> readCappedFile(const std::string& path, std::size_t cap);

}  // namespace zel::display
