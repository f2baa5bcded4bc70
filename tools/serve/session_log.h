// The session's readings as the CSV log that zel-read xyz --csv writes,
// kept for the page's download while the readings go on; with a correction
// matrix, each row names it as xyz --csv --ccmx does.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

#include "tools/reading/reading.h"

namespace zel::tools::serve {

class SessionLog {
 public:
  // At most `maxRows` rows are kept: past it, the oldest go.
  explicit SessionLog(size_t maxRows, std::string correction = {});

  void add(const Reading& reading);

  // The header and every row kept, each line ending in a newline.
  std::string csv() const;

 private:
  const size_t maxRows_;
  const std::string correction_;
  mutable std::mutex mutex_;
  std::deque<std::string> rows_;
};

}  // namespace zel::tools::serve
