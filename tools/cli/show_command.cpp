// The show command's words, and how each is quoted on a Windows command
// line; the same on every platform.
#include "tools/cli/show_command.h"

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

std::string quotedForCommandLine(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) return word;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there they are doubled, and
    // the quote itself escaped.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // The closing quote follows them: doubled too.
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

}  // namespace zel::tools
