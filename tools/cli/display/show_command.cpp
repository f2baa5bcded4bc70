// The show command's words; the same on every platform.
#include "tools/cli/display/show_command.h"

#include <cstdio>

namespace zel::tools {

std::vector<std::string> showCommandWords(const std::string& value) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start < value.size()) {
    const size_t end = value.find(' ', start);
    const size_t stop = end == std::string::npos ? value.size() : end;
    if (stop > start) words.push_back(value.substr(start, stop - start));
    start = stop + 1;
  }
  return words;
}

std::string exitStatusText(int status) {
  if (status >= 0) return std::to_string(status);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
  return hex;
}

void OutputTail::append(const char* bytes, std::size_t size) {
  kept_.append(bytes, size);
  // Trimmed now and then rather than at every append.
  if (kept_.size() > 2 * kShowOutputTail) {
    kept_.erase(0, kept_.size() - kShowOutputTail);
    cut_ = true;
  }
}

std::string OutputTail::text() const {
  if (!cut_ && kept_.size() <= kShowOutputTail) return kept_;
  return "[earlier output left out]\n" + kept_.substr(kept_.size() - kShowOutputTail);
}

}  // namespace zel::tools
