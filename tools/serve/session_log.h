// The session's readings as the CSV log that zel-read xyz --csv writes,
// kept for the page's download while the readings go on; with a correction
// matrix, each row names it as xyz --csv --ccmx does. The rows are kept in
// temporary files, not in memory, so that a session of hours holds no more
// memory than one of minutes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

#include "tools/common/outcome.h"
#include "tools/reading/reading.h"

namespace zel::tools::serve {

class SessionLog {
 public:
  // Keeps the newest rows, at most `maxRows` (at least 2): they go to two
  // files of half as many each, and when the newer one is full the older
  // one goes whole, so between half and all of `maxRows` rows are kept
  // once that many have been added.
  explicit SessionLog(size_t maxRows, std::string correction = {});
  ~SessionLog();
  SessionLog(const SessionLog&) = delete;
  SessionLog& operator=(const SessionLog&) = delete;

  // Makes the first file; refused with the system's reason.
  Outcome<void> open();

  void add(const Reading& reading);

  // The header and every row kept, oldest first, each line ending in a
  // newline.
  std::string csv() const;

 private:
  struct Part {
    std::FILE* file = nullptr;
    size_t rows = 0;
  };

  void startNewPart();

  const size_t rowsPerPart_;
  const std::string correction_;
  mutable std::mutex mutex_;
  Part older_;
  Part newer_;
};

}  // namespace zel::tools::serve
