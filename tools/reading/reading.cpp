// One reading as the tool keeps it, and the colour quantities derived from
// it.
#include "tools/reading/reading.h"

#include <climits>
#include <cmath>
#include <cstdio>

namespace zel::tools {

namespace {

constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 for a proleptic Gregorian date, and back
// (H. Hinnant's algorithms), so that no time-zone or C library call is
// needed on any platform.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end. 1970-01-01 is thus day 306 of year 1969.
  y -= m <= 2 ? 1 : 0;
  // Division truncates towards zero; taking off 399 first makes it round down for negative years,
  // so that `yoe` stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days. For 1970-01-01, era 4 gives 584388 and `doe` is 135080,
  // together 719468, so the result is 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // The month counted from March as 0; 10 and 11 are January and February, for which the year is
  // raised by one again below.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

}  // namespace

// INT32_MIN stands for a missing value and must not be scaled into a number.
std::optional<double> thousandthsValue(int32_t value) {
  if (value == INT32_MIN) return std::nullopt;
  return value / 1000.0;
}

std::optional<Derived> deriveQuantities(const int32_t (&raw)[3], const std::optional<Xyz>& white,
                                        const std::optional<Xyz>& target, Derivation derivation,
                                        const Xyz& roundingBelowZero) {
  const std::optional<double> x = thousandthsValue(raw[0]);
  const std::optional<double> y = thousandthsValue(raw[1]);
  const std::optional<double> z = thousandthsValue(raw[2]);
  if (!x || !y || !z) return std::nullopt;
  Derived d{Xyz{*x, *y, *z}, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt,    std::nullopt, std::nullopt, false,        roundingBelowZero};
  const bool colour = physical(d.xyz, roundingBelowZero);
  // What is left below zero lies within the rounding: zero.
  const Xyz colourXyz = belowZeroAsZero(d.xyz);
  if (colour) {
    d.xy = xyOf(colourXyz);
    d.uvPrime = uvPrimeOf(colourXyz);
  }
  if (derivation == Derivation::UpToChromaticity) return d;
  d.cct = colour ? correlatedColourTemperature(colourXyz) : Cct{CctStatus::NoChromaticity, 0.0, 0.0};
  if (white) {
    d.white = white;
    d.lab = labOf(d.xyz, *white);
    d.brighterThanWhite = d.xyz.Y > white->Y;
    if (target) {
      d.target = target;
      const std::optional<Lab> targetLab = labOf(*target, *white);
      if (d.lab && targetLab) d.deltaE2000 = deltaE2000(*targetLab, *d.lab);
    }
  }
  return d;
}

bool physical(const Xyz& xyz, const Xyz& roundingBelowZero) {
  return xyz.X >= -roundingBelowZero.X && xyz.Y >= -roundingBelowZero.Y && xyz.Z >= -roundingBelowZero.Z;
}

Xyz belowZeroAsZero(const Xyz& xyz) { return {std::fmax(0.0, xyz.X), std::fmax(0.0, xyz.Y), std::fmax(0.0, xyz.Z)}; }

bool nonPhysical(const Derived& d) { return !physical(d.xyz, d.roundingBelowZero); }

std::optional<Cct> shownCct(const Derived& d) {
  if (!d.cct || d.cct->status != CctStatus::Found) return std::nullopt;
  return d.cct;
}

// The white doubles as the target, so the difference is the one from white.
std::optional<Derived> deriveQuantities(const int32_t (&raw)[3], const std::optional<Xyz>& white) {
  return deriveQuantities(raw, white, white);
}

Reading xyzReading(std::string timestamp, double secondsSinceStart, const int32_t (&raw)[3],
                   const std::optional<Xyz>& white, const std::optional<Xyz>& target, Derivation derivation,
                   const Xyz& roundingBelowZero) {
  Reading r;
  r.timestamp = std::move(timestamp);
  r.secondsSinceStart = secondsSinceStart;
  for (int i = 0; i < 3; ++i) r.raw[i] = raw[i];
  r.derived = deriveQuantities(raw, white, target, derivation, roundingBelowZero);
  return r;
}

Reading xyzReading(std::string timestamp, double secondsSinceStart, const int32_t (&raw)[3],
                   const std::optional<Xyz>& white) {
  return xyzReading(std::move(timestamp), secondsSinceStart, raw, white, white);
}

Reading ambientReading(std::string timestamp, double secondsSinceStart, uint16_t level) {
  Reading r;
  r.timestamp = std::move(timestamp);
  r.secondsSinceStart = secondsSinceStart;
  r.ambient = level;
  return r;
}

// Leaves the raw and derived values unset here; `failure` marks the reading.
Reading failedReading(std::string timestamp, double secondsSinceStart, const Failure& failure) {
  Reading r;
  r.timestamp = std::move(timestamp);
  r.secondsSinceStart = secondsSinceStart;
  r.failure = failure;
  return r;
}

std::string isoTimestamp(int64_t ms) {
  int64_t days = ms / (kMsPerSecond * kSecondsPerDay);
  int64_t rest = ms % (kMsPerSecond * kSecondsPerDay);
  // For a time before 1970 the remainder is negative. It is moved into the day before: -1 ms gives
  // day -1 and 86399999 ms, written as 1969-12-31T23:59:59.999Z.
  if (rest < 0) {
    rest += kMsPerSecond * kSecondsPerDay;
    --days;
  }
  int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civilFromDays(days, year, month, day);
  const int64_t seconds = rest / kMsPerSecond;
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(year), month,
                day, static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                static_cast<long long>(seconds % 60), static_cast<long long>(rest % kMsPerSecond));
  return text;
}

// Checks the shape first, so `field` may take each character for a digit without testing it again.
std::optional<int64_t> parseIsoTimestamp(std::string_view text) {
  // Exactly the shape isoTimestamp writes: YYYY-MM-DDTHH:MM:SS.mmmZ.
  static const char kShape[] = "dddd-dd-ddTdd:dd:dd.dddZ";
  if (text.size() != sizeof kShape - 1) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  auto field = [&text](size_t at, size_t length) {
    int64_t value = 0;
    for (size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const int64_t month = field(5, 2);
  const int64_t day = field(8, 2);
  // Second 60 is accepted for a leap second and runs over into the next minute, so 23:59:60 gives
  // the same value as 00:00:00 of the following day.
  if (month < 1 || month > 12 || day < 1 || day > 31 || field(11, 2) > 23 || field(14, 2) > 59 || field(17, 2) > 60) {
    return std::nullopt;
  }
  const int64_t days = daysFromCivil(field(0, 4), static_cast<unsigned>(month), static_cast<unsigned>(day));
  const int64_t seconds = days * kSecondsPerDay + field(11, 2) * 3600 + field(14, 2) * 60 + field(17, 2);
  return seconds * kMsPerSecond + field(20, 3);
}

}  // namespace zel::tools
