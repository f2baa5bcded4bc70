// The session's CSV log for the page's download, in two temporary files.
#include "tools/serve/session_log.h"

#include <algorithm>
#include <utility>

#include "tools/log/reading_log.h"
#include "tools/platform/files.h"

namespace zel::tools::serve {

namespace {

// What a part's file holds, appended to `text`; the file is left at its
// end for the next row.
void appendPart(std::FILE* file, std::string& text) {
  if (file == nullptr) return;
  std::fflush(file);
  std::rewind(file);
  char chunk[1 << 16];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  std::fseek(file, 0, SEEK_END);
}

}  // namespace

SessionLog::SessionLog(size_t maxRows, std::string correction)
    : rowsPerPart_(std::max<size_t>(maxRows / 2, 1)), correction_(std::move(correction)) {}

SessionLog::~SessionLog() {
  // Each file is removed as it closes.
  if (older_.file != nullptr) std::fclose(older_.file);
  if (newer_.file != nullptr) std::fclose(newer_.file);
}

Outcome<void> SessionLog::open() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (newer_.file != nullptr) return success();
  const Outcome<std::FILE*> file = openTemporaryFile();
  if (!file) return failure<void>(file.error);
  newer_.file = *file;
  return success();
}

// The older part goes and the newer takes its place; where no new file can
// be made the newer one goes on growing, on disk, rather than lose a row.
void SessionLog::startNewPart() {
  const Outcome<std::FILE*> file = openTemporaryFile();
  if (!file) return;
  if (older_.file != nullptr) std::fclose(older_.file);
  older_ = newer_;
  newer_ = Part{*file, 0};
}

void SessionLog::add(const Reading& reading) {
  const std::string row = csvRow(reading, Quantity::Xyz, correction_) + "\n";
  const std::lock_guard<std::mutex> lock(mutex_);
  if (newer_.file == nullptr) return;
  if (newer_.rows >= rowsPerPart_) startNewPart();
  std::fwrite(row.data(), 1, row.size(), newer_.file);
  ++newer_.rows;
}

std::string SessionLog::csv() const {
  std::string text = csvHeader(Quantity::Xyz, correction_) + "\n";
  const std::lock_guard<std::mutex> lock(mutex_);
  appendPart(older_.file, text);
  appendPart(newer_.file, text);
  return text;
}

}  // namespace zel::tools::serve
