// Reads a log that zel-read wrote (CSV or JSON lines) back for plotting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "colorimetry/colorimetry.h"

namespace zel::tools {

// The tools work in the colorimetry's own terms.
using namespace zel::colorimetry;

struct LoggedReading {
  std::optional<int64_t> millisecondsSinceEpoch;
  std::optional<Xyz> xyz;  // nothing for a failed reading or a missing value
};

struct ReadingLog {
  std::vector<LoggedReading> readings;
  bool hasXyzColumns = false;
};

// The readings of a log's text; nothing (and `error` says why) when the
// text is neither a CSV nor a JSON log of zel-read.
std::optional<ReadingLog> parseReadingLog(const std::string& text, std::string& error);

}  // namespace zel::tools
