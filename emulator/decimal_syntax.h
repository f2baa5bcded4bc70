// Real numbers on zel-emulate's command line, in scene files and on the
// control channel: an optional minus sign, decimal digits with an optional
// point, and an optional exponent (1e3). No hex, no infinity, no "not a
// number", no spaces, nothing after the number. Whole numbers (counts, the
// ambient value, times, the seed) use zel::cli::parseNumber instead.
#pragma once

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace zel::emulator {

inline std::optional<double> parseDecimal(std::string_view text) {
  size_t at = 0;
  auto digits = [&]() {
    const size_t start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
      ++at;
    }
    return at - start;
  };
  if (at < text.size() && text[at] == '-') {
    ++at;
  }
  size_t mantissa = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa += digits();
  }
  if (mantissa == 0) {
    return std::nullopt;
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
      ++at;
    }
    if (digits() == 0) {
      return std::nullopt;
    }
  }
  if (at != text.size()) {
    return std::nullopt;
  }
  const std::string copy(text);
  const double value = std::strtod(copy.c_str(), nullptr);
  if (!std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace zel::emulator
