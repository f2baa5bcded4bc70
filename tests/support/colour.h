// The C++ tests' own colorimetry, written once from the published formulas
// and sharing no code with the programs under test: RGB to XYZ from a
// display's primaries and white, what a display gives off for its tone
// curve, u'v', CIELAB back to X, Y, Z. Independent of LittleCMS; checked against the published
// data by tests/support/colour_test.cpp, and included by every suite that
// needs one of them.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace zel::testing {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<double, 9>;

struct Primaries {
  double rx, ry, gx, gy, bx, by, wx, wy;
};

// sRGB's primaries and D65, as IEC 61966-2-1 gives them.
constexpr Primaries kSrgbPrimaries{0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};

inline Vec3 xyzOfXy(double x, double y) { return {x / y, 1.0, (1.0 - x - y) / y}; }

inline double det3(const Mat3& m) {
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// The RGB to XYZ matrix of a display (white Y = 1): each primary's xyz
// scaled so that the three add up to the white (Cramer's rule).
inline Mat3 rgbToXyz(const Primaries& p) {
  const Vec3 r = xyzOfXy(p.rx, p.ry), g = xyzOfXy(p.gx, p.gy), b = xyzOfXy(p.bx, p.by), w = xyzOfXy(p.wx, p.wy);
  const Mat3 m{r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]};
  const double d = det3(m);
  Vec3 s{};
  for (int column = 0; column < 3; ++column) {
    Mat3 c = m;
    for (int row = 0; row < 3; ++row) c[row * 3 + column] = w[row];
    s[column] = det3(c) / d;
  }
  return {r[0] * s[0], g[0] * s[1], b[0] * s[2], r[1] * s[0], g[1] * s[1],
          b[1] * s[2], r[2] * s[0], g[2] * s[1], b[2] * s[2]};
}

inline Vec3 times(const Mat3& m, const Vec3& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// CIE 1976 u', v' of X, Y, Z.
inline std::array<double, 2> uvPrime(const Vec3& xyz) {
  const double d = xyz[0] + 15.0 * xyz[1] + 3.0 * xyz[2];
  return {4.0 * xyz[0] / d, 9.0 * xyz[1] / d};
}

// CIE 15's inverse of CIELAB: the X, Y, Z of L*, a*, b* under `white`.
inline Vec3 xyzOfLab(const Vec3& lab, const Vec3& white) {
  const double fy = (lab[0] + 16.0) / 116.0;
  const double f[3] = {fy + lab[1] / 500.0, fy, fy - lab[2] / 200.0};
  constexpr double kDelta = 6.0 / 29.0;
  Vec3 xyz{};
  for (size_t i = 0; i < 3; ++i) {
    const double t = f[i] > kDelta ? f[i] * f[i] * f[i] : 3.0 * kDelta * kDelta * (f[i] - 4.0 / 29.0);
    xyz[i] = t * white[i];
  }
  return xyz;
}

// What a display of primaries p with a pure gamma curve, whose white gives
// off `white` cd/m2, shows for rgb: the tone curve, then the matrix.
inline Vec3 gammaShown(const Primaries& p, double gamma, const Vec3& rgb, double white) {
  Vec3 xyz = times(rgbToXyz(p), {std::pow(rgb[0], gamma), std::pow(rgb[1], gamma), std::pow(rgb[2], gamma)});
  for (double& v : xyz) v *= white;
  return xyz;
}

// The sRGB tone curve (IEC 61966-2-1).
inline double srgbLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// ITU-R BT.1886 (annex 1): the luminance of signal v (0 to 1) on a display
// whose white gives off lw and black lb: L = a max(v + b, 0)^2.4, with
// a = (lw^(1/2.4) - lb^(1/2.4))^2.4 and b = lb^(1/2.4) / (lw^(1/2.4) - lb^(1/2.4)).
inline double bt1886Luminance(double v, double lw, double lb) {
  const double rw = std::pow(lw, 1.0 / 2.4), rb = std::pow(lb, 1.0 / 2.4);
  const double a = std::pow(rw - rb, 2.4), b = rb / (rw - rb);
  return a * std::pow(std::fmax(v + b, 0.0), 2.4);
}
// What an sRGB display whose white gives off `white` cd/m2 shows for rgb.
inline Vec3 srgbShown(const Vec3& rgb, double white) {
  Vec3 xyz = times(rgbToXyz(kSrgbPrimaries), {srgbLinear(rgb[0]), srgbLinear(rgb[1]), srgbLinear(rgb[2])});
  for (double& v : xyz) v *= white;
  return xyz;
}

}  // namespace zel::testing
