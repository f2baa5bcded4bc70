// Numbers as users type them and logs hold them, read with std::from_chars:
// finite decimals, no locale, no octal, ranges checked.
#include "text/number_syntax.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace zel::text {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// How many decimal digits start `text` at `at`, moving `at` past them.
size_t skipDigits(std::string_view text, size_t& at) {
  const size_t start = at;
  while (at < text.size() && isDigit(text[at])) {
    ++at;
  }
  return at - start;
}

// Whether `text` is wholly a decimal in the syntax above. std::from_chars
// alone would also take "inf", "nan" and "1e" (as 1, stopping early).
bool isDecimalSyntax(std::string_view text) {
  size_t at = 0;
  if (at < text.size() && text[at] == '-') {
    ++at;
  }
  size_t mantissa = skipDigits(text, at);
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa += skipDigits(text, at);
  }
  if (mantissa == 0) {
    return false;
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
      ++at;
    }
    if (skipDigits(text, at) == 0) {
      return false;
    }
  }
  return at == text.size();
}

bool isPlainDecimalSyntax(std::string_view text) {
  size_t at = 0;
  if (skipDigits(text, at) == 0) {
    return false;
  }
  if (at < text.size() && text[at] == '.') {
    ++at;
    if (skipDigits(text, at) == 0) {
      return false;
    }
  }
  return at == text.size();
}

// `text`, already known to be of the syntax, as a finite double.
std::optional<double> finiteValue(std::string_view text) {
  double value = 0.0;
  const char* const end = text.data() + text.size();
  const std::from_chars_result result = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<uint64_t> parseNumber(std::string_view text, uint64_t max) {
  unsigned base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (const char c : text) {
    unsigned digit = 0;
    if (isDigit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // Checked before the step, so that no value past `max` is ever formed
    // (and `max - digit` cannot wrap when one digit already exceeds it).
    if (digit > max || value > (max - digit) / base) {
      return std::nullopt;
    }
    value = value * base + digit;
  }
  return value;
}

std::optional<double> parseDecimal(std::string_view text) {
  if (!isDecimalSyntax(text)) {
    return std::nullopt;
  }
  return finiteValue(text);
}

std::optional<double> parsePlainDecimal(std::string_view text) {
  if (!isPlainDecimalSyntax(text)) {
    return std::nullopt;
  }
  return finiteValue(text);
}

}  // namespace zel::text
