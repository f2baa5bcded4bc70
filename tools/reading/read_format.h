// How zel-read writes what the library hands out.
#pragma once

#include <cstdint>
#include <string>

namespace zel::tools {

constexpr int32_t kIdTextSize = 8;

// The library's thousandths as a decimal number with exactly three
// decimals: 615000 -> "615.000", -5 -> "-0.005".
std::string formatThousandths(int32_t value);

// `value` with `decimals` decimals (and a sign always when `sign`), never
// "-0.00": a value that rounds to zero is shown as zero.
std::string fixedText(double value, int decimals, bool sign = false);

// "1 reading", "2 readings": `count` and the noun, plural unless 1.
std::string countText(int64_t count, const char* noun);

// The identification bytes for a terminal: printable ASCII as it stands,
// anything else (and the backslash) as \xNN.
std::string plainIdText(const uint8_t (&bytes)[kIdTextSize]);

// The identification bytes as the inside of a JSON string: bytes outside
// printable ASCII, the quote and the backslash become \u00NN (read as
// Latin-1), so any eight bytes make valid JSON.
std::string jsonIdText(const uint8_t (&bytes)[kIdTextSize]);

// The identification bytes in lower-case hex, two digits each.
std::string hexBytes(const uint8_t (&bytes)[kIdTextSize]);

}  // namespace zel::tools
