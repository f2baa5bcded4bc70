// One reading of a series as the tool keeps it: when it was taken, what the
// library handed out (or why it failed), and the colour quantities derived
// from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "colorimetry/colorimetry.h"

namespace zel::tools {

// The tools work in the colorimetry's own terms.
using namespace zel::colorimetry;

// Why a call failed, in the library's own terms.
struct Failure {
  const char* step;  // "startup", "calibration", "xyz" or "ambient"
  uint32_t code;
  uint8_t flag;
};

// How much a run derives from X, Y, Z: everything, or the chromaticities
// alone when nothing it shows or logs needs more (CCT above all, then
// CIELAB and CIEDE2000, cost far more than the rest of a reading).
enum class Derivation { All, UpToChromaticity };

// The instrument's own readings: a value below zero is below zero.
constexpr Xyz kNoRounding{0.0, 0.0, 0.0};

struct Derived {
  Xyz xyz;  // X, Y, Z; Y in cd/m2
  std::optional<Chromaticity> xy;
  std::optional<Chromaticity> uvPrime;
  // The rest is left out under Derivation::UpToChromaticity.
  std::optional<Cct> cct;
  std::optional<Lab> lab;            // relative to `white`
  std::optional<double> deltaE2000;  // of this colour from `target`
  std::optional<Xyz> white;          // the white CIELAB was computed with
  std::optional<Xyz> target;         // the colour the difference is from
  bool brighterThanWhite = false;    // Y above the white's Y: L* above 100
  // How far below zero each of X, Y, Z may lie and still count as zero
  // for physical(): what a correction matrix makes of the instrument's
  // rounding; none for the instrument's own readings.
  Xyz roundingBelowZero = kNoRounding;
};

struct Reading {
  std::string timestamp;  // ISO 8601, UTC, milliseconds
  double secondsSinceStart = 0.0;
  std::optional<Failure> failure;
  // What the library handed out, in thousandths (xyz readings).
  int32_t raw[3] = {0, 0, 0};
  // Nothing when a value was INT32_MIN (not a number or out of range).
  std::optional<Derived> derived;
  // The ambient-light level (ambient readings).
  std::optional<uint16_t> ambient;
  // It started at once, off the series' cadence, because the reading
  // before it outlasted the interval.
  bool late = false;
};

// Whether X, Y, Z can be a colour: none of them below zero by more than
// its `roundingBelowZero`. One that is (near black, noise can take a value
// below zero) has no chromaticity, u'v' or CCT, however small the negative
// value: its x, y would lie outside the spectral locus. One within its
// rounding (a corrected primary's Z of 0 that the matrix took a little
// below) is zero for its chromaticity.
bool physical(const Xyz& xyz, const Xyz& roundingBelowZero = kNoRounding);

// X, Y, Z with a value below zero taken as zero: the colour of X, Y, Z
// that are physical within their rounding.
Xyz belowZeroAsZero(const Xyz& xyz);

// X, Y, Z without a chromaticity because one of them is negative beyond
// the reading's rounding (rather than for want of light).
bool nonPhysical(const Derived& derived);

// The CCT and Duv of a reading where they are shown: the block, the line,
// the logs, the watch screen and the statistics leave them out for the
// same readings (no chromaticity, more than 0.05 from the Planckian locus,
// outside 1000 K to 20000 K, or not derived).
std::optional<Cct> shownCct(const Derived& derived);

// The value of one of the library's thousandths, or nothing for INT32_MIN.
std::optional<double> thousandthsValue(int32_t value);

// The quantities of X, Y, Z (in thousandths): CIELAB relative to `white`
// when given, and CIEDE2000 from `target` (both as CIELAB under that white)
// when both are given; nothing when a value is INT32_MIN. A value below
// zero by no more than its `roundingBelowZero` is taken as zero for the
// chromaticity, u'v' and CCT; X, Y, Z stay as read.
std::optional<Derived> deriveQuantities(const int32_t (&raw)[3], const std::optional<Xyz>& white,
                                        const std::optional<Xyz>& target, Derivation derivation = Derivation::All,
                                        const Xyz& roundingBelowZero = kNoRounding);

// The same with the white as the target as well (--reference).
std::optional<Derived> deriveQuantities(const int32_t (&raw)[3], const std::optional<Xyz>& white);

// An xyz reading and an ambient reading taken at `timestamp`.
Reading xyzReading(std::string timestamp, double secondsSinceStart, const int32_t (&raw)[3],
                   const std::optional<Xyz>& white);
Reading xyzReading(std::string timestamp, double secondsSinceStart, const int32_t (&raw)[3],
                   const std::optional<Xyz>& white, const std::optional<Xyz>& target,
                   Derivation derivation = Derivation::All, const Xyz& roundingBelowZero = kNoRounding);
Reading ambientReading(std::string timestamp, double secondsSinceStart, uint16_t level);
Reading failedReading(std::string timestamp, double secondsSinceStart, const Failure& failure);

// "2026-03-04T05:06:07.089Z" for milliseconds since 1970 (UTC).
std::string isoTimestamp(int64_t millisecondsSinceEpoch);

// The same back, or nothing for text of another shape.
std::optional<int64_t> parseIsoTimestamp(std::string_view text);

}  // namespace zel::tools
