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

}  // namespace zel::tools
