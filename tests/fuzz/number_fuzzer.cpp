// The number and list syntax (text/): whatever is read is within its range,
// finite, and reads back the same from its own written form; a list's parts
// put together again are the text.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/parser_fuzz.h"
#include "text/list_syntax.h"
#include "text/number_syntax.h"

namespace {

using zelfuzz::require;

constexpr uint64_t kMaxima[] = {0, 3, 0xFF, 0xFFFF, UINT32_MAX, UINT64_MAX};

void checkWholeNumber(std::string_view text, uint64_t max) {
  const std::optional<uint64_t> value = zel::text::parseNumber(text, max);
  if (!value) {
    return;
  }
  require(*value <= max);
  require(zel::text::parseNumber(std::to_string(*value), max) == value);
}

void checkDecimal(std::string_view text) {
  const std::optional<double> value = zel::text::parseDecimal(text);
  const std::optional<double> plain = zel::text::parsePlainDecimal(text);
  // The plain form is a part of the full one, with the same values.
  require(!plain || (value && *plain == *value && *plain >= 0.0));
  if (!value) {
    return;
  }
  require(std::isfinite(*value));
  char written[64];
  const std::to_chars_result result = std::to_chars(written, written + sizeof written, *value);
  require(result.ec == std::errc());
  require(zel::text::parseDecimal(std::string_view(written, static_cast<size_t>(result.ptr - written))) == value);
}

void checkList(std::string_view text, char separator) {
  const std::vector<std::string_view> parts = zel::text::splitList(text, separator);
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      joined += separator;
    }
    joined += parts[i];
  }
  require(joined == text);
  size_t separators = 0;
  for (const char c : text) {
    separators += c == separator ? 1 : 0;
  }
  require(parts.size() == separators + 1);
}

}  // namespace

// The first byte picks the maximum for whole numbers and the list
// separator; the rest is the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const uint64_t max = kMaxima[data[0] % (sizeof kMaxima / sizeof kMaxima[0])];
  const char separator = (data[0] & 0x80) != 0 ? ':' : ',';
  const std::string_view text = zelfuzz::textOf(data + 1, size - 1);
  checkWholeNumber(text, max);
  checkDecimal(text);
  checkList(text, separator);
  for (const std::string_view part : zel::text::splitList(text, separator)) {
    checkWholeNumber(part, max);
    checkDecimal(part);
  }
  return 0;
}
