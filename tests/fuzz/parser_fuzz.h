// What the fuzz targets of the parsers share: the input as text, and the
// rule check that stops the run (a trap, which libFuzzer and the corpus
// replay both report with the input that broke it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelfuzz {

inline std::string_view textOf(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// A command line from the input: `program`, then the words between NUL
// bytes (a last word without one counts too).
inline std::vector<std::string> commandLineOf(const char* program, std::string_view text) {
  std::vector<std::string> words{program};
  std::string word;
  for (const char c : text) {
    if (c == '\0') {
      words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

inline void require(bool rule) {
  if (!rule) {
    __builtin_trap();
  }
}

}  // namespace zelfuzz
