// What the fuzz targets of the parsers share: the input as text, and the
// rule check that stops the run (a trap, which libFuzzer and the corpus
// replay both report with the input that broke it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zelfuzz {

inline std::string_view textOf(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

inline void require(bool rule) {
  if (!rule) {
    __builtin_trap();
  }
}

}  // namespace zelfuzz
