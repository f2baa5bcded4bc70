// A display computed in the tests from its primaries' chromaticities, its
// white, its black and its tone curves, without LittleCMS or any code under
// test (the colorimetry is tests/support/colour.h's): the oracle the
// profile and the verification are checked against.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/colour.h"
#include "tools/display/common/patches.h"

namespace zel::display::testing {

struct EmulatedDisplay {
  double xy[4][2];                         // red, green, blue, white (CIE 1931 x, y)
  double whiteLuminance;                   // cd/m²
  double blackLuminance;                   // cd/m², at the white's chromaticity
  std::function<double(double)> curve[3];  // 0..1 to linear 0..1, per channel

  // RGB to XYZ of the lit part (black excluded), Y of the white = 1: the
  // display's matrix from its primaries (tests/support/colour.h), less the
  // black's share.
  void litMatrix(double m[3][3]) const {
    const zel::testing::Mat3 full =
        zel::testing::rgbToXyz({xy[0][0], xy[0][1], xy[1][0], xy[1][1], xy[2][0], xy[2][1], xy[3][0], xy[3][1]});
    const double lit = 1.0 - blackLuminance / whiteLuminance;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m[r][c] = full[static_cast<size_t>(3 * r + c)] * lit;
  }

  colorimetry::Xyz whiteXyz() const {
    const zel::testing::Vec3 white = zel::testing::xyzOfXy(xy[3][0], xy[3][1]);
    return {white[0] * whiteLuminance, white[1] * whiteLuminance, white[2] * whiteLuminance};
  }

  // Absolute XYZ (cd/m²) shown for `rgb` in percent.
  colorimetry::Xyz show(const Rgb& rgb) const {
    double m[3][3];
    litMatrix(m);
    const double linear[3] = {curve[0](rgb.r / 100.0), curve[1](rgb.g / 100.0), curve[2](rgb.b / 100.0)};
    const double blackShare = blackLuminance / whiteLuminance;
    const colorimetry::Xyz white = whiteXyz();
    double out[3];
    for (int r = 0; r < 3; ++r)
      out[r] = whiteLuminance * (m[r][0] * linear[0] + m[r][1] * linear[1] + m[r][2] * linear[2]);
    return {out[0] + white.X * blackShare, out[1] + white.Y * blackShare, out[2] + white.Z * blackShare};
  }
};

using zel::testing::srgbLinear;

// sRGB (IEC 61966-2-1): its primaries, D65, its curve; no black.
inline EmulatedDisplay srgbDisplay(double luminance) {
  return {{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.3290}},
          luminance,
          0.0,
          {srgbLinear, srgbLinear, srgbLinear}};
}

// A wide-gamut display with a warm white, a black, and three different
// curves: what a profile must follow channel by channel.
inline EmulatedDisplay wideDisplay() {
  return {{{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, {0.3200, 0.3350}},
          160.0,
          0.16,
          {[](double v) { return std::pow(v, 2.2); }, [](double v) { return std::pow(v, 2.4); }, srgbLinear}};
}

// White, black, 17-step ramps of each primary and of grey, and a 5x5x5
// grid of mixtures: a chart like the generator's, written out here.
inline std::vector<ChartPatch> testChart() {
  std::vector<ChartPatch> patches;
  const auto add = [&](double r, double g, double b) {
    patches.push_back({std::to_string(patches.size() + 1), {r, g, b}});
  };
  add(100, 100, 100);
  add(0, 0, 0);
  for (int step = 1; step < 17; ++step) {
    const double v = 100.0 * step / 16.0;
    add(v, 0, 0);
    add(0, v, 0);
    add(0, 0, v);
    if (step < 16) add(v, v, v);
  }
  for (int r = 0; r < 5; ++r)
    for (int g = 0; g < 5; ++g)
      for (int b = 0; b < 5; ++b)
        if (!(r == g && g == b)) add(12.5 + 20.0 * r, 5.0 + 22.5 * g, 10.0 + 20.0 * b);
  return patches;
}

inline Measurement measure(const EmulatedDisplay& display, const std::vector<ChartPatch>& chart) {
  Measurement measurement;
  measurement.instrument = "emulated";
  for (const auto& patch : chart) measurement.patches.push_back({patch.id, patch.rgb, display.show(patch.rgb)});
  return measurement;
}

}  // namespace zel::display::testing
