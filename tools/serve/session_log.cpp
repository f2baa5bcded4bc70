// The session's CSV log for the page's download.
#include "tools/serve/session_log.h"

#include <utility>

#include "tools/log/reading_log.h"

namespace zel::tools::serve {

SessionLog::SessionLog(size_t maxRows, std::string correction)
    : maxRows_(maxRows), correction_(std::move(correction)) {}

void SessionLog::add(const Reading& reading) {
  std::string row = csvRow(reading, Quantity::Xyz, correction_);
  const std::lock_guard<std::mutex> lock(mutex_);
  rows_.push_back(std::move(row));
  while (rows_.size() > maxRows_) rows_.pop_front();
}

std::string SessionLog::csv() const {
  std::string text = csvHeader(Quantity::Xyz, correction_) + "\n";
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& row : rows_) text += row + "\n";
  return text;
}

}  // namespace zel::tools::serve
