#include "tools/display/calibration/calibration_targets.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "text/list_syntax.h"
#include "text/number_syntax.h"
#include "tools/display/cgats/it8_sheet.h"

namespace zel::display {

namespace {

using colorimetry::Chromaticity;

constexpr double kMinGamma = 1.0;
constexpr double kMaxGamma = 3.0;
constexpr double kBt1886Gamma = 2.4;
constexpr double kMaxLuminance = 10000.0;

// CIE 1976 L* of a relative luminance: the linear part below (6/29)^3.
constexpr double kLstarKappa = 24389.0 / 27.0;  // 903.3

double lstarLuminance(double level) {
  const double l = 100.0 * level;
  if (l <= 8.0) return l / kLstarKappa;
  const double f = (l + 16.0) / 116.0;
  return f * f * f;
}

double srgbLuminance(double level) { return level <= 0.04045 ? level / 12.92 : std::pow((level + 0.055) / 1.055, 2.4); }

// BT.1886 with the white at 1 and the black at `black`.
double bt1886Luminance(double level, double black) {
  const double g = kBt1886Gamma;
  const double white = std::pow(1.0, 1.0 / g);
  const double blackRoot = std::pow(std::max(black, 0.0), 1.0 / g);
  const double a = std::pow(white - blackRoot, g);
  const double b = blackRoot / (white - blackRoot);
  return a * std::pow(std::max(level + b, 0.0), g);
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return text;
}

}  // namespace

Chromaticity daylightChromaticity(double kelvin) {
  const double t = std::clamp(kelvin, kDaylightMinKelvin, kDaylightMaxKelvin);
  const double t2 = t * t;
  const double t3 = t2 * t;
  const double x = t <= 7000.0 ? -4.6070e9 / t3 + 2.9678e6 / t2 + 0.09911e3 / t + 0.244063
                               : -2.0064e9 / t3 + 1.9018e6 / t2 + 0.24748e3 / t + 0.237040;
  return {x, -3.000 * x * x + 2.870 * x - 0.275};
}

tools::Outcome<WhiteTarget> parseWhiteTarget(const std::string& text) {
  const std::string word = lower(text);
  if (word == "native") return tools::success(WhiteTarget{true, {0, 0}});
  if (word == "d65") return tools::success(WhiteTarget{false, kD65});
  if (word == "d50") return tools::success(WhiteTarget{false, kD50});
  const std::vector<std::string_view> parts = text::splitList(text);
  if (parts.size() == 2) {
    const std::optional<double> x = text::parsePlainDecimal(parts[0]);
    const std::optional<double> y = text::parsePlainDecimal(parts[1]);
    if (x && y && *x > 0.0 && *y > 0.0 && *x + *y < 1.0) return tools::success(WhiteTarget{false, {*x, *y}});
    return tools::failure<WhiteTarget>("'" + text + "' is not a chromaticity x,y (both above 0, x + y below 1)");
  }
  if (const std::optional<double> kelvin = text::parsePlainDecimal(text)) {
    if (*kelvin >= kDaylightMinKelvin && *kelvin <= kDaylightMaxKelvin) {
      return tools::success(WhiteTarget{false, daylightChromaticity(*kelvin)});
    }
    return tools::failure<WhiteTarget>("a daylight white is from 4000 to 25000 K, not " + text);
  }
  return tools::failure<WhiteTarget>("'" + text + "' is no white (D65, D50, KELVIN, x,y or native)");
}

tools::Outcome<ToneCurve> parseToneCurve(const std::string& text) {
  const std::string word = lower(text);
  if (word == "srgb") return tools::success(ToneCurve{ToneCurveKind::Srgb, 2.2});
  if (word == "bt1886") return tools::success(ToneCurve{ToneCurveKind::Bt1886, kBt1886Gamma});
  if (word == "lstar") return tools::success(ToneCurve{ToneCurveKind::Lstar, 2.2});
  if (word == "native") return tools::success(ToneCurve{ToneCurveKind::Native, 2.2});
  const std::optional<double> gamma = text::parsePlainDecimal(text);
  if (gamma && *gamma >= kMinGamma && *gamma <= kMaxGamma) {
    return tools::success(ToneCurve{ToneCurveKind::Gamma, *gamma});
  }
  return tools::failure<ToneCurve>("'" + text +
                                   "' is no tone curve (a gamma from 1.0 to 3.0, srgb, bt1886, lstar or native)");
}

tools::Outcome<std::optional<double>> parseLuminanceTarget(const std::string& text) {
  if (text == "native") return tools::success(std::optional<double>());
  const std::optional<double> luminance = parseNumber(text);
  if (!luminance || !(*luminance > 0.0) || *luminance > kMaxLuminance) {
    return tools::failure<std::optional<double>>("needs cd/m2 above 0 and at most 10000, or native, not '" + text +
                                                 "'");
  }
  return tools::success(luminance);
}

tools::Outcome<CalibrationTargets> parseCalibrationTargets(const TargetTexts& texts, const TargetTexts& names) {
  const tools::Outcome<WhiteTarget> white = parseWhiteTarget(texts.white);
  if (!white) return tools::failure<CalibrationTargets>(names.white + ": " + white.error);
  const tools::Outcome<ToneCurve> curve = parseToneCurve(texts.curve);
  if (!curve) return tools::failure<CalibrationTargets>(names.curve + ": " + curve.error);
  const tools::Outcome<std::optional<double>> luminance = parseLuminanceTarget(texts.luminance);
  if (!luminance) return tools::failure<CalibrationTargets>(names.luminance + " " + luminance.error);
  return tools::success(CalibrationTargets{*white, *curve, *luminance});
}

double targetLuminanceShare(const ToneCurve& curve, double level, double blackShare) {
  const double v = std::clamp(level, 0.0, 1.0);
  const double black = std::clamp(blackShare, 0.0, 1.0);
  double shape = 0.0;
  switch (curve.kind) {
    case ToneCurveKind::Bt1886:
      return bt1886Luminance(v, black);
    case ToneCurveKind::Srgb:
      shape = srgbLuminance(v);
      break;
    case ToneCurveKind::Lstar:
      shape = lstarLuminance(v);
      break;
    case ToneCurveKind::Gamma:
    case ToneCurveKind::Native:
      shape = std::pow(v, curve.gamma);
      break;
  }
  return black + (1.0 - black) * shape;
}

}  // namespace zel::display
