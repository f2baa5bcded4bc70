// How zel-read writes what the library hands out.
#pragma once

#include <cstdint>
#include <string>

namespace zel::tools {

constexpr int32_t kIdTextSize = 8;

// The library's thousandths as a decimal number with exactly three
// decimals: 615000 -> "615.000", -5 -> "-0.005".
std::string formatThousandths(int32_t value);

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
