// The number syntax shared by zel-read, zel-emulate (its options, scenes,
// fault grammar and control channel) and the reading-log reader.
#include "text/number_syntax.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "text/tests/german_locale.h"

namespace {

using zel::text::parseDecimal;
using zel::text::parseNumber;

// Holds parseNumber, parseDecimal and parsePlainDecimal to tables of inputs and expected results,
// where nullopt means that the text is refused. Shared helpers walk the tables, so the same cases
// run once in the ordinary tests and again in a fixture for a German locale, where a parser that
// followed the locale would take a comma for the decimal point. Values at the edge of zero have a
// test of their own, which the German fixture does not repeat.
struct NumberCase {
  const char* text;
  // Inclusive: with 0xFFFF, "65535" is read and "65536" is refused.
  uint64_t max;
  std::optional<uint64_t> expected;
};

// The limits are tried from both sides. 18446744073709551616 is UINT64_MAX + 1 and would wrap to
// 0, a value within the maximum, so a parser that missed the overflow would return 0 where nullopt
// is expected.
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
    {"1.0", 0xFFFF, std::nullopt},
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

struct DecimalCase {
  const char* text;
  std::optional<double> expected;
};

// Results are compared with ==, without a tolerance, so the parser has to reach the very double
// that the compiler makes of the literal.
const DecimalCase kDecimals[] = {
    {"0", 0.0},
    {"95.047", 95.047},
    {"108.883", 108.883},
    {"-0.015", -0.015},
    {"-1.5e-2", -0.015},
    {"1E3", 1000.0},
    {"2.5e+2", 250.0},
    {"010", 10.0},  // never octal
    {"5.", 5.0},
    {".5", 0.5},
    {"-.5", -0.5},
    {"1e308", 1e308},
    {"1.7976931348623157e308", DBL_MAX},
    // Refused: not finite, not decimal, not wholly a number.
    {"", std::nullopt},
    {"-", std::nullopt},
    {".", std::nullopt},
    {"-.", std::nullopt},
    {"e3", std::nullopt},
    {"1e", std::nullopt},
    {"1e+", std::nullopt},
    {"1e999", std::nullopt},
    {"-1e999", std::nullopt},
    {"inf", std::nullopt},
    {"-inf", std::nullopt},
    {"infinity", std::nullopt},
    {"INF", std::nullopt},
    {"nan", std::nullopt},
    {"NaN", std::nullopt},
    {"nan(1)", std::nullopt},
    {"0x10", std::nullopt},
    {"0x1p4", std::nullopt},
    {"+1", std::nullopt},
    {"--1", std::nullopt},
    {" 1", std::nullopt},
    {"1 ", std::nullopt},
    {"\t1", std::nullopt},
    {"1,5", std::nullopt},  // a decimal comma is no decimal point, in any locale
    {"1.2.3", std::nullopt},
    {"1e3.5", std::nullopt},
    {"12a", std::nullopt},
    {"1d", std::nullopt},
    {"1f", std::nullopt},
};

// The narrower syntax: digits, with a point only between digits, and neither sign nor exponent.
// "95.", ".5", "-1" and "1e2" are refused here although parseDecimal reads numbers of these forms.
const DecimalCase kPlainDecimals[] = {
    {"0", 0.0},
    {"95", 95.0},
    {"95.047", 95.047},
    {"0095.0470", 95.047},
    {"95.", std::nullopt},
    {".5", std::nullopt},
    {"-1", std::nullopt},
    {"+1", std::nullopt},
    {"1e2", std::nullopt},
    {"1,5", std::nullopt},
    {"0x1", std::nullopt},
    {"inf", std::nullopt},
    {"nan", std::nullopt},
    {" 1", std::nullopt},
    {"1 ", std::nullopt},
    {"", std::nullopt},
    {".", std::nullopt},
};

// The table helpers use EXPECT, so a wrong case is reported with its input and the rest of the
// table still runs.
void expectNumberTable() {
  for (const NumberCase& c : kNumbers) {
    EXPECT_EQ(parseNumber(c.text, c.max), c.expected) << "input \"" << c.text << "\" max " << c.max;
  }
}

void expectDecimalTable() {
  for (const DecimalCase& c : kDecimals) {
    EXPECT_EQ(parseDecimal(c.text), c.expected) << "input \"" << c.text << "\"";
  }
}

void expectPlainDecimalTable() {
  for (const DecimalCase& c : kPlainDecimals) {
    EXPECT_EQ(zel::text::parsePlainDecimal(c.text), c.expected) << "input \"" << c.text << "\"";
  }
}

TEST(NumberSyntax, DecimalOrHexInRange) { expectNumberTable(); }

TEST(NumberSyntax, FiniteDecimals) { expectDecimalTable(); }

TEST(NumberSyntax, PlainDecimals) { expectPlainDecimalTable(); }

TEST(NumberSyntax, TinyValues) {
  // Below the smallest normal double, down to the smallest subnormal, a
  // value is read; below that there is no double for it.
  EXPECT_EQ(parseDecimal("1e-310"), 1e-310);
  // The smallest positive double, written with enough digits to round to exactly that value.
  EXPECT_EQ(parseDecimal("4.9406564584124654e-324"), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(parseDecimal("1e-400"), std::nullopt);
  EXPECT_EQ(parseDecimal("-1e-400"), std::nullopt);
  // -0.0 == 0.0 holds, so comparing values could not show that the sign was lost; signbit does.
  const std::optional<double> negativeZero = parseDecimal("-0");
  ASSERT_TRUE(negativeZero);
  EXPECT_TRUE(*negativeZero == 0.0 && std::signbit(*negativeZero));
}

class NumberSyntaxInGermanLocale : public zel::text::testing::GermanLocaleTest {};

// The fixture applies only to this TEST_F. The tables and helpers are shared with the plain tests,
// so a case added to a table is checked in both settings.
TEST_F(NumberSyntaxInGermanLocale, ReadsEveryCaseAsInTheCLocale) {
  expectNumberTable();
  expectDecimalTable();
  expectPlainDecimalTable();
}

}  // namespace
