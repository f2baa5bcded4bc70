// The colour arithmetic of the tools, in double precision: chromaticity,
// correlated colour temperature, CIELAB and CIEDE2000. It works on what the
// library hands out and is no part of the library itself.
#pragma once

#include <optional>

namespace zel::colorimetry {

struct Xyz {
  double X;
  double Y;
  double Z;
};

// A point of a chromaticity diagram: CIE 1931 (x, y), CIE 1976 (u', v') or
// CIE 1960 (u, v), as the function that returns it says.
struct Chromaticity {
  double first;
  double second;
};

struct Lab {
  double L;
  double a;
  double b;
};

// CIE 1931 x, y; nothing when X + Y + Z is not positive.
std::optional<Chromaticity> xyOf(const Xyz& xyz);

// The colour of chromaticity x, y (y above 0) at luminance Y.
Xyz xyzOfXy(const Chromaticity& xy, double Y = 1.0);

// CIE 1976 u', v'; nothing when X + 15 Y + 3 Z is not positive.
std::optional<Chromaticity> uvPrimeOf(const Xyz& xyz);

// CIE 1960 u, v (v = 2/3 v'); nothing when X + 15 Y + 3 Z is not positive.
std::optional<Chromaticity> uv1960Of(const Xyz& xyz);

// CIE 1931 x, y to CIE 1960 u, v; nothing when the denominator is not
// positive.
std::optional<Chromaticity> uv1960OfXy(const Chromaticity& xy);

// The chromaticity of a Planckian radiator at `kelvin`, in CIE 1960 u, v,
// from Planck's law over the 1931 observer (second radiation constant
// c2 = 1.4388e-2 m K).
Chromaticity planckianUv1960(double kelvin);

// The same in CIE 1931 x, y.
Chromaticity planckianXy(double kelvin);

// The temperatures the correlated colour temperature is given for, and the
// distance from the Planckian locus beyond which it means nothing.
constexpr double kCctMinKelvin = 1000.0;
constexpr double kCctMaxKelvin = 20000.0;
constexpr double kCctMaxDuv = 0.05;

enum class CctStatus {
  Found,           // kelvin and duv hold the result
  OffLocus,        // |Duv| > kCctMaxDuv; duv holds the distance found
  OutOfRange,      // the nearest locus point lies outside 1000 K to 20000 K
  NoChromaticity,  // X, Y, Z give no chromaticity
};

struct Cct {
  CctStatus status;
  double kelvin;  // the temperature of the nearest point of the locus
  double duv;     // signed distance in CIE 1960 u, v; positive above the locus
};

// The correlated colour temperature: the temperature of the point of the
// Planckian locus nearest to the sample in the CIE 1960 u, v plane, and
// the signed distance to it (Duv).
Cct correlatedColourTemperature(const Xyz& xyz);
Cct correlatedColourTemperatureOfUv(const Chromaticity& uv1960);

// CIELAB of `sample` relative to the reference white `white` (CIE 15);
// nothing when a component of the white is not positive.
std::optional<Lab> labOf(const Xyz& sample, const Xyz& white);

// CIEDE2000 colour difference (kL = kC = kH = 1).
double deltaE2000(const Lab& first, const Lab& second);

}  // namespace zel::colorimetry
