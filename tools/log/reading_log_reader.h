// Reads a log that zel-read wrote (CSV or JSON lines) back for plotting.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "colorimetry/colorimetry.h"
#include "tools/common/outcome.h"

namespace zel::tools {

// The tools work in the colorimetry's own terms.
using namespace zel::colorimetry;

struct LoggedReading {
  std::optional<int64_t> millisecondsSinceEpoch;
  std::optional<Xyz> xyz;  // nothing for a failed reading or a missing value
  // What its non_physical field said, where the log has one: a reading
  // through a correction may be a colour with a value a hair below zero.
  std::optional<bool> nonPhysical = std::nullopt;
};

struct ReadingLog {
  std::vector<LoggedReading> readings;
  bool hasXyzColumns = false;
};

// What a log's header (or its JSON lines) said of the readings in it.
struct LogShape {
  bool hasXyzColumns = false;
};

// Called with each reading of a log in turn; false stops the reading there.
using ReadingVisitor = std::function<bool(const LoggedReading&)>;

// Reads a log line by line, so that a log of any length takes no more
// memory than its longest line: each reading goes to `each` as soon as its
// line is read. Refused, the line named, when the text is neither a CSV
// nor a JSON log of zel-read; `each` has seen the readings before the line
// at fault by then.
Outcome<LogShape> readReadingLog(std::istream& in, const ReadingVisitor& each);

// The readings of a log's text, all of them kept.
Outcome<ReadingLog> parseReadingLog(const std::string& text);

}  // namespace zel::tools
