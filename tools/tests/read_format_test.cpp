// What zel-read prints for the values the library hands out.
#include "tools/read_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

struct ThousandthsCase {
  // The value counts thousandths, so 42500 stands for 42.500.
  int32_t value;
  const char* text;
};

// Values from -1 to 0 need care: -5 / 1000 is 0 in integer division, which loses the minus sign.
// INT32_MIN has no positive counterpart in 32 bits, so negating it there would overflow.
const ThousandthsCase kThousandths[] = {
    {615000, "615.000"},
    {1005000, "1005.000"},
    {42500, "42.500"},
    {0, "0.000"},
    {1, "0.001"},
    {999, "0.999"},
    {1000, "1.000"},
    {-5, "-0.005"},
    {-250, "-0.250"},
    {-1000, "-1.000"},
    {-1001, "-1.001"},
    {INT32_MAX, "2147483.647"},
    {INT32_MIN, "-2147483.648"},
};

TEST(ReadFormat, ThousandthsAreShownExactly) {
  for (const ThousandthsCase& entry : kThousandths) {
    EXPECT_EQ(zel::tools::formatThousandths(entry.value), entry.text) << "value " << entry.value;
  }
}

struct IdTextCase {
  const char* name;
  // Raw bytes without a terminator: in the first row all eight are letters.
  uint8_t bytes[zel::tools::kIdTextSize];
  // The backslash itself becomes \x5c, so an escape in the output cannot be confused with the same
  // characters in the input.
  const char* plain;
  // The quote is escaped here but not in the plain form, because it would end a JSON string.
  const char* json;
  const char* hex;
};

const IdTextCase kIdTexts[] = {
    {"printable", {'E', 'M', 'U', 'L', 'A', 'T', 'E', 'D'}, "EMULATED", "EMULATED", "454d554c41544544"},
    {"nul padded",
     {'Z', 'E', 'L', 0, 0, 0, 0, 0},
     R"(ZEL\x00\x00\x00\x00\x00)",
     R"(ZEL\u0000\u0000\u0000\u0000\u0000)",
     "5a454c0000000000"},
    {"quote and backslash",
     {'a', '"', 'b', '\\', 'c', ' ', '~', 0x7F},
     R"(a"b\x5cc ~\x7f)",
     R"(a\u0022b\u005cc ~\u007f)",
     "6122625c63207e7f"},
    {"high bytes",
     {0x80, 0xFF, 0xE9, '1', '2', '3', '4', '\n'},
     R"(\x80\xff\xe91234\x0a)",
     R"(\u0080\u00ff\u00e91234\u000a)",
     "80ffe9313233340a"},
};

TEST(ReadFormat, IdentificationBytesAreEscapedNotLost) {
  for (const IdTextCase& entry : kIdTexts) {
    EXPECT_EQ(zel::tools::plainIdText(entry.bytes), entry.plain) << entry.name;
    EXPECT_EQ(zel::tools::jsonIdText(entry.bytes), entry.json) << entry.name;
    EXPECT_EQ(zel::tools::hexBytes(entry.bytes), entry.hex) << entry.name;
  }
}

}  // namespace
