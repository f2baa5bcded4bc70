// What zel-read shows a person: a block per reading, or one line.
#pragma once

#include <optional>
#include <string>

#include "tools/reading/reading.h"

namespace zel::tools {

// The decimals of CCT (in K) and Duv (always with its sign) wherever they
// are shown or logged.
constexpr int kCctDecimals = 0;
constexpr int kDuvDecimals = 5;

// Why a reading has no quantities at all.
extern const char kNotAvailableText[];

// Why X, Y, Z have no chromaticity: "no light" when they sum to nothing,
// "not physical" when one of them is negative beyond its rounding.
std::string noChromaticityText(const Derived& derived);

// The readable block of an xyz reading, lines ending in '\n'.
std::string readingBlock(const Reading& reading, const std::optional<Xyz>& white);

// "X=95.047 Y=99.999 Z=108.880", as zel-read has always printed it.
std::string quietLine(const Reading& reading);

// One line per reading for a pipe: timestamp, X, Y, Z, x, y, CCT, Duv (or
// the ambient level).
std::string watchLine(const Reading& reading);

// "CCT 6504 K  Duv +0.00321", or why it is left out.
std::string cctText(const Cct& cct);

}  // namespace zel::tools
