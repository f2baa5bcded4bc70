// The one syntax for numbers that users type (command lines, scene files,
// the fault grammar, the control channel) and that logs hold. No locale is
// consulted anywhere: "95.047" is the same number in every process.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zel::text {

// A whole number: decimal digits, or hexadecimal digits after "0x" or "0X".
// Never octal (a leading 0 is just a decimal digit), no sign, no spaces,
// nothing after the digits, and at most `max`.
std::optional<uint64_t> parseNumber(std::string_view text, uint64_t max);

// A finite real number: an optional minus sign, decimal digits with an
// optional point (at least one digit), and an optional exponent (1e3,
// 2.5E-2). No plus sign, no hex, no infinity, no "not a number", no spaces,
// nothing after the number; nothing for a value beyond double's range
// (1e999, or 1e-400 below the smallest subnormal).
std::optional<double> parseDecimal(std::string_view text);

// The plain form of parseDecimal, for values that are never negative nor
// written with an exponent: digits, or digits, a point and digits ("95",
// "95.047"; not "95.", ".5", "-1" or "1e2").
std::optional<double> parsePlainDecimal(std::string_view text);

}  // namespace zel::text
