// What a calibration aims at, as display calibration names it: a white
// (a standard illuminant, a point of the CIE daylight locus, a chromaticity
// or the display's own), a tone curve for the greys, and a luminance.
#pragma once

#include <optional>
#include <string>

#include "colorimetry/colorimetry.h"
#include "tools/common/outcome.h"

namespace zel::display {

// The CIE daylight locus (CIE 15) is defined from 4000 K to 25000 K.
constexpr double kDaylightMinKelvin = 4000.0;
constexpr double kDaylightMaxKelvin = 25000.0;

// The chromaticity (CIE 1931 x, y) of CIE daylight at `kelvin` correlated
// colour temperature, within the locus's range.
colorimetry::Chromaticity daylightChromaticity(double kelvin);

// CIE 15's tabulated white points of D65 and D50 (which lie on the locus at
// 6504 K and 5003 K, the temperatures of c2 = 1.4388e-2 m K).
constexpr colorimetry::Chromaticity kD65{0.31271, 0.32902};
constexpr colorimetry::Chromaticity kD50{0.34567, 0.35850};

struct WhiteTarget {
  bool native = false;                 // the display's own white, as measured
  colorimetry::Chromaticity xy{0, 0};  // the target when not native
};

// "D65", "D50", a whole or decimal number of kelvins (a daylight point),
// "x,y" or "native".
tools::Outcome<WhiteTarget> parseWhiteTarget(const std::string& text);

enum class ToneCurveKind { Gamma, Srgb, Bt1886, Lstar, Native };

struct ToneCurve {
  ToneCurveKind kind = ToneCurveKind::Gamma;
  double gamma = 2.2;  // the exponent of a pure power (and BT.1886's 2.4)
};

// A gamma from 1.0 to 3.0 ("2.2"), "srgb", "bt1886", "lstar" or "native".
tools::Outcome<ToneCurve> parseToneCurve(const std::string& text);

// A white's luminance in cd/m² above 0 and at most 10000, or "native"
// (nothing: as bright as the target white allows).
tools::Outcome<std::optional<double>> parseLuminanceTarget(const std::string& text);

struct CalibrationTargets {
  WhiteTarget white;
  ToneCurve curve;
  std::optional<double> luminance;  // cd/m²; nothing: as bright as the white allows
};

// The three targets as a user or a file gives them, and the names an
// error calls them by (the options, or a file's keywords).
struct TargetTexts {
  std::string white;
  std::string curve;
  std::string luminance;
};

// Each text through its parser above; refused with the first that fails,
// said with its name.
tools::Outcome<CalibrationTargets> parseCalibrationTargets(const TargetTexts& texts, const TargetTexts& names);

// The greys a calibration is judged by are those from this level up: below
// it a grey's few cd/m² leave its chromaticity and its share of the white
// to the readings' noise.
constexpr double kGreysJudgedFrom = 0.1;

// The luminance a grey of `level` (0 to 1) should have, as a share of the
// white's, on a display whose black is `blackShare` of its white. BT.1886
// takes the black into its formula (ITU-R BT.1886, annex 1); every other
// curve is scaled between the black and the white, Y = b + (1 - b) f(level).
// Native is the display's own curve: here a pure power of `gamma`, the
// exponent a caller measured.
double targetLuminanceShare(const ToneCurve& curve, double level, double blackShare);

}  // namespace zel::display
