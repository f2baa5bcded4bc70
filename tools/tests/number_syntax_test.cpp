// The number syntax shared by zel-read, zel-emulate and the fault grammar.
#include "tools/number_syntax.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {

// One input string with the largest value it may hold and the result parseNumber should give for
// that pair.
struct NumberCase {
  const char* text;
  // The limit is inclusive: with 0xFFFF, 65535 parses and 65536 does not.
  uint64_t max;
  // An empty optional stands for refused input, which keeps a refusal apart from a parsed 0.
  std::optional<uint64_t> expected;
};

// 18446744073709551616 is 2^64. In 64-bit arithmetic it would wrap to 0 and pass the limit check,
// so the row demands that overflow is detected while parsing.
const NumberCase kNumbers[] = {
    {"0", 0xFFFF, 0},
    {"10", 0xFFFF, 10},
    {"010", 0xFFFF, 10},  // decimal, not octal 8
    {"011", 0xFF, 11},
    {"0x10", 0xFFFF, 16},
    {"0X1f", 0xFFFF, 31},
    {"0xFFFF", 0xFFFF, 0xFFFF},
    {"65535", 0xFFFF, 65535},
    {"65536", 0xFFFF, std::nullopt},
    {"0x10000", 0xFFFF, std::nullopt},
    {"18446744073709551615", UINT64_MAX, UINT64_MAX},
    {"18446744073709551616", UINT64_MAX, std::nullopt},
    {"99999999999999999999999", UINT64_MAX, std::nullopt},
    {"-1", 0xFFFF, std::nullopt},
    {"+1", 0xFFFF, std::nullopt},
    {"", 0xFFFF, std::nullopt},
    {"0x", 0xFFFF, std::nullopt},
    {" 1", 0xFFFF, std::nullopt},
    {"1 ", 0xFFFF, std::nullopt},
    {"12a", 0xFFFF, std::nullopt},
    {"1e3", 0xFFFF, std::nullopt},
    {"0x1g", 0xFFFF, std::nullopt},
    {"ff", 0xFFFF, std::nullopt},
    // A single digit past a small maximum (a calibration index of 0 to 3).
    {"3", 3, 3},
    {"4", 3, std::nullopt},
    {"9", 3, std::nullopt},
    {"0x4", 3, std::nullopt},
    {"0xf", 14, std::nullopt},
    {"1", 0, std::nullopt},
};

TEST(NumberSyntax, DecimalOrHexInRange) {
  for (const NumberCase& c : kNumbers) {
    EXPECT_EQ(zel::cli::parseNumber(c.text, c.max), c.expected) << "input \"" << c.text << "\" max " << c.max;
  }
}

}  // namespace
