// What zel-read prints for the values the library hands out.
#include "tools/reading/read_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

// Pins down the exact text made from values, first for single numbers and identification bytes,
// then for whole readings. The first two tests walk tables of cases; the later ones build readings
// with xyzReading, so the real derivation runs before readingBlock, watchLine and the statistics
// table print the result. Expected fragments include the padding between columns, so a change of
// layout fails here as well as a change of digits.
struct ThousandthsCase {
  int32_t value;
  const char* text;
};

// The values between -1000 and 0 matter because their whole part is 0, which carries no sign: -5
// must still give "-0.005". INT32_MIN is here because its magnitude does not fit in an int32_t, so
// a plain negation would overflow.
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

// The bytes are a fixed-size array without a terminator, so a NUL among them is content and has to
// show up in all three forms.
struct IdTextCase {
  const char* name;
  uint8_t bytes[zel::tools::kIdTextSize];
  const char* plain;
  const char* json;
  const char* hex;
};

// A quote stays as it is in plain text but is escaped for JSON, while a backslash is escaped in
// both, so it cannot be mistaken for the start of an escape. The tilde (0x7E) is the last byte
// kept; 0x7F and above are escaped one by one, not read as UTF-8.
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

#include "tools/reading/reading_text.h"
#include "tools/reading/statistics.h"

namespace {

TEST(ReadFormat, FixedTextNeverShowsMinusZero) {
  struct Case {
    double value;
    int decimals;
    bool sign;
    const char* text;
  };
  // The sign goes by the rounded digits, not the value: -0.004 at two decimals is zero and gives
  // "+0.00" when a sign is asked for, while -0.00001 at five keeps its minus. At no decimals -0.5
  // gives "0" and -0.51 gives "-1".
  const Case cases[] = {
      {-0.001, 2, false, "0.00"}, {-0.0, 3, false, "0.000"}, {-0.004, 2, true, "+0.00"},
      {-0.005, 1, false, "0.0"},  {-0.06, 1, false, "-0.1"}, {0.003192, 5, true, "+0.00319"},
      {-0.5, 0, false, "0"},      {-0.51, 0, false, "-1"},   {6504.2, 0, false, "6504"},
      {-1.25, 2, true, "-1.25"},  {12.0, 0, true, "+12"},    {-0.00001, 5, true, "-0.00001"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zel::tools::fixedText(c.value, c.decimals, c.sign), c.text) << c.value << " " << c.decimals;
  }
}

TEST(ReadFormat, OneReadingIsSingular) {
  EXPECT_EQ(zel::tools::countText(1, "reading"), "1 reading");
  EXPECT_EQ(zel::tools::countText(0, "reading"), "0 readings");
  EXPECT_EQ(zel::tools::countText(2, "reading"), "2 readings");
  zel::tools::SeriesStatistics statistics;
  const int32_t raw[3] = {95047, 100000, 108883};
  statistics.add(zel::tools::xyzReading("2026-01-02T03:04:05.006Z", 0.0, raw, std::nullopt));
  // Searching backwards from position 0 can match only at the start, so this checks the table's
  // first words.
  EXPECT_EQ(statistics.table().rfind("statistics: 1 reading, 0 failed\n", 0), 0u) << statistics.table();
}

// A colour a hair from the white: a* is a little below zero.
zel::tools::Reading nearWhite() {
  // X is one thousandth below the white's 95.047 while Y and Z equal it, so only a* moves: about
  // 500 / 3 * (-0.001 / 95.047), or -0.0018, which two decimals round to zero.
  const int32_t raw[3] = {95046, 100000, 108883};
  return zel::tools::xyzReading("2026-01-02T03:04:05.006Z", 0.0, raw, zel::tools::Xyz{95.047, 100.0, 108.883});
}

TEST(ReadingText, NoMinusZeroInTheBlockTheWatchLineOrTheStatistics) {
  const zel::tools::Reading reading = nearWhite();
  ASSERT_TRUE(reading.derived && reading.derived->lab);
  // Without an a* below zero the searches for "-0.0" would pass and prove nothing.
  ASSERT_LT(reading.derived->lab->a, 0.0);
  zel::tools::SeriesStatistics statistics;
  statistics.add(reading);
  // A second value makes the deviation come from the n - 1 formula instead of the fixed 0 for a
  // single one.
  statistics.add(reading);
  for (const std::string& text : {zel::tools::readingBlock(reading, zel::tools::Xyz{95.047, 100.0, 108.883}),
                                  zel::tools::watchLine(reading), statistics.table()}) {
    EXPECT_EQ(text.find("-0.0"), std::string::npos) << text;
  }
}

TEST(ReadingText, CctAndDuvHaveTheSameDecimalsEverywhere) {
  const int32_t raw[3] = {95047, 100000, 108883};
  const zel::tools::Reading reading = zel::tools::xyzReading("2026-01-02T03:04:05.006Z", 0.0, raw, std::nullopt);
  zel::tools::SeriesStatistics statistics;
  statistics.add(reading);
  // Two equal readings give the same mean, minimum and maximum and a deviation of zero, so each
  // column's text is known in advance.
  statistics.add(reading);
  EXPECT_NE(zel::tools::readingBlock(reading, std::nullopt).find("CCT             6503 K   Duv +0.00321\n"),
            std::string::npos);
  EXPECT_NE(zel::tools::watchLine(reading).find(" CCT=6503 Duv=+0.00321"), std::string::npos);
  EXPECT_NE(statistics.table().find("  CCT (K)            6503            0         6503         6503\n"),
            std::string::npos)
      << statistics.table();
  EXPECT_NE(statistics.table().find("  Duv            +0.00321      0.00000     +0.00321     +0.00321\n"),
            std::string::npos)
      << statistics.table();
}

TEST(ReadingText, NoChromaticitySaysWhy) {
  struct Case {
    int32_t raw[3];
    const char* why;
  };
  // The sums are 0, -2800 and -1000. The last two show that a negative value is reported as such,
  // and not as missing light, whichever component it is in.
  const Case cases[] = {
      {{0, 0, 0}, "no chromaticity: no light"},
      {{-3000, 100, 100}, "no chromaticity: not physical (X, Y or Z is negative)"},
      {{1000, -3000, 1000}, "no chromaticity: not physical (X, Y or Z is negative)"},
  };
  for (const Case& c : cases) {
    const zel::tools::Reading reading = zel::tools::xyzReading("2026-01-02T03:04:05.006Z", 0.0, c.raw, std::nullopt);
    const std::string block = zel::tools::readingBlock(reading, std::nullopt);
    ASSERT_TRUE(reading.derived && !reading.derived->xy);
    EXPECT_NE(block.find(std::string("CIE 1931 x, y   ") + c.why + "\n"), std::string::npos) << block;
    // The reason has to replace the CCT as well, since the derivation still supplies a Cct whose
    // status is NoChromaticity.
    EXPECT_NE(block.find(std::string("CCT             ") + c.why + "\n"), std::string::npos) << block;
    EXPECT_NE(zel::tools::watchLine(reading).find(std::string("(") + c.why + ")"), std::string::npos);
  }
}

}  // namespace
