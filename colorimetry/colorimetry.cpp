// The tools' colour arithmetic in double precision: chromaticity,
// correlated colour temperature, CIELAB and CIEDE2000.
#include "colorimetry/colorimetry.h"

#include <cmath>

#include "colorimetry/cie1931_observer.h"

namespace zel::colorimetry {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSecondRadiationConstant = 1.4388e-2;  // m K, as CIE 15 fixes it
constexpr double kMicroReciprocal = 1.0e6;              // mired = 1e6 / K

// The search runs a little past the range it reports, so that a sample
// just outside is recognised as outside rather than clamped to the edge.
constexpr double kSearchMinKelvin = 800.0;
constexpr double kSearchMaxKelvin = 25000.0;
constexpr double kCoarseStepMired = 1.0;
constexpr int kRefineSteps = 100;

// CIELAB's constants in their exact rational form (CIE 15).
constexpr double kLabEpsilon = 216.0 / 24389.0;
constexpr double kLabKappa = 24389.0 / 27.0;

double degrees(double radians) { return radians * 180.0 / kPi; }
double radians(double degrees) { return degrees * kPi / 180.0; }

double squareDistance(const Chromaticity& a, const Chromaticity& b) {
  const double du = a.first - b.first;
  const double dv = a.second - b.second;
  return du * du + dv * dv;
}

double planckianUvDistance2AtMired(const Chromaticity& uv, double mired) {
  return squareDistance(uv, planckianUv1960(kMicroReciprocal / mired));
}

// Half the derivative of the squared distance along the locus in mired.
double distanceSlopeAtMired(const Chromaticity& uv, double mired) {
  constexpr double kStep = 1.0e-3;
  const Chromaticity here = planckianUv1960(kMicroReciprocal / mired);
  const Chromaticity below = planckianUv1960(kMicroReciprocal / (mired - kStep));
  const Chromaticity above = planckianUv1960(kMicroReciprocal / (mired + kStep));
  return (here.first - uv.first) * (above.first - below.first) +
         (here.second - uv.second) * (above.second - below.second);
}

double labF(double t) { return t > kLabEpsilon ? std::cbrt(t) : (kLabKappa * t + 16.0) / 116.0; }

// Hue angle in degrees, 0 to 360; 0 for a neutral colour.
double hueDegrees(double b, double a) {
  if (a == 0.0 && b == 0.0) return 0.0;
  const double h = degrees(std::atan2(b, a));
  return h < 0.0 ? h + 360.0 : h;
}

}  // namespace

std::optional<Chromaticity> xyOf(const Xyz& xyz) {
  const double sum = xyz.X + xyz.Y + xyz.Z;
  if (!(sum > 0.0)) return std::nullopt;
  return Chromaticity{xyz.X / sum, xyz.Y / sum};
}

std::optional<Chromaticity> uvPrimeOf(const Xyz& xyz) {
  const double d = xyz.X + 15.0 * xyz.Y + 3.0 * xyz.Z;
  if (!(d > 0.0)) return std::nullopt;
  return Chromaticity{4.0 * xyz.X / d, 9.0 * xyz.Y / d};
}

std::optional<Chromaticity> uv1960Of(const Xyz& xyz) {
  const double d = xyz.X + 15.0 * xyz.Y + 3.0 * xyz.Z;
  if (!(d > 0.0)) return std::nullopt;
  return Chromaticity{4.0 * xyz.X / d, 6.0 * xyz.Y / d};
}

std::optional<Chromaticity> uv1960OfXy(const Chromaticity& xy) {
  const double d = -2.0 * xy.first + 12.0 * xy.second + 3.0;
  if (!(d > 0.0)) return std::nullopt;
  return Chromaticity{4.0 * xy.first / d, 6.0 * xy.second / d};
}

namespace {

Xyz planckianXyz(double kelvin) {
  Xyz sum{0.0, 0.0, 0.0};
  for (const ColourMatchingRow& row : kCie1931Observer) {
    const double metres = row.nanometres * 1.0e-9;
    const double micrometres = metres * 1.0e6;
    const double fifthPower = micrometres * micrometres * micrometres * micrometres * micrometres;
    // Relative spectral radiance; constant factors cancel in chromaticity.
    const double radiance = 1.0 / (fifthPower * std::expm1(kSecondRadiationConstant / (metres * kelvin)));
    sum.X += radiance * row.xBar;
    sum.Y += radiance * row.yBar;
    sum.Z += radiance * row.zBar;
  }
  return sum;
}

}  // namespace

Chromaticity planckianUv1960(double kelvin) { return *uv1960Of(planckianXyz(kelvin)); }

Chromaticity planckianXy(double kelvin) { return *xyOf(planckianXyz(kelvin)); }

Cct correlatedColourTemperature(const Xyz& xyz) {
  const std::optional<Chromaticity> uv = uv1960Of(xyz);
  if (!uv) return Cct{CctStatus::NoChromaticity, 0.0, 0.0};
  return correlatedColourTemperatureOfUv(*uv);
}

Cct correlatedColourTemperatureOfUv(const Chromaticity& uv) {
  // Along the locus in mired the distance has one minimum near the locus;
  // a coarse walk brackets it.
  const double lowMired = kMicroReciprocal / kSearchMaxKelvin;
  const double highMired = kMicroReciprocal / kSearchMinKelvin;
  double bestMired = lowMired;
  double bestDistance = planckianUvDistance2AtMired(uv, lowMired);
  for (double mired = lowMired + kCoarseStepMired; mired <= highMired; mired += kCoarseStepMired) {
    const double distance = planckianUvDistance2AtMired(uv, mired);
    if (distance < bestDistance) {
      bestDistance = distance;
      bestMired = mired;
    }
  }
  // The distance is least where the line to the sample stands square on
  // the locus; that slope changes sign once inside the bracket, and
  // halving the bracket on its sign reaches full precision, where a search
  // on the distance itself stalls on its flat bottom.
  double a = std::fmax(lowMired, bestMired - kCoarseStepMired);
  double b = std::fmin(highMired, bestMired + kCoarseStepMired);
  for (int step = 0; step < kRefineSteps && b - a > 1.0e-12; ++step) {
    const double middle = (a + b) / 2.0;
    if (distanceSlopeAtMired(uv, middle) > 0.0) {
      b = middle;
    } else {
      a = middle;
    }
  }
  const double mired = (a + b) / 2.0;
  const double kelvin = kMicroReciprocal / mired;
  const Chromaticity onLocus = planckianUv1960(kelvin);
  const double distance = std::sqrt(squareDistance(uv, onLocus));
  const double duv = uv.second >= onLocus.second ? distance : -distance;
  // The ends of the range are in it, whatever the last bits of the search.
  constexpr double kEdgeKelvin = 1.0e-3;
  if (kelvin < kCctMinKelvin - kEdgeKelvin || kelvin > kCctMaxKelvin + kEdgeKelvin) {
    return Cct{CctStatus::OutOfRange, kelvin, duv};
  }
  if (std::fabs(duv) > kCctMaxDuv) return Cct{CctStatus::OffLocus, kelvin, duv};
  return Cct{CctStatus::Found, kelvin, duv};
}

std::optional<Lab> labOf(const Xyz& sample, const Xyz& white) {
  if (!(white.X > 0.0 && white.Y > 0.0 && white.Z > 0.0)) return std::nullopt;
  const double fx = labF(sample.X / white.X);
  const double fy = labF(sample.Y / white.Y);
  const double fz = labF(sample.Z / white.Z);
  return Lab{116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

double deltaE2000(const Lab& first, const Lab& second) {
  // Sharma, Wu and Dalal (2005), equations 2 to 22, step by step.
  const double c1 = std::hypot(first.a, first.b);
  const double c2 = std::hypot(second.a, second.b);
  const double cMean = (c1 + c2) / 2.0;
  const double cMean7 = std::pow(cMean, 7.0);
  const double g = 0.5 * (1.0 - std::sqrt(cMean7 / (cMean7 + std::pow(25.0, 7.0))));
  const double a1 = (1.0 + g) * first.a;
  const double a2 = (1.0 + g) * second.a;
  const double cp1 = std::hypot(a1, first.b);
  const double cp2 = std::hypot(a2, second.b);
  const double hp1 = hueDegrees(first.b, a1);
  const double hp2 = hueDegrees(second.b, a2);

  const double dL = second.L - first.L;
  const double dC = cp2 - cp1;
  double dh = 0.0;
  if (cp1 * cp2 != 0.0) {
    dh = hp2 - hp1;
    if (dh > 180.0) dh -= 360.0;
    if (dh < -180.0) dh += 360.0;
  }
  const double dH = 2.0 * std::sqrt(cp1 * cp2) * std::sin(radians(dh / 2.0));

  const double lMean = (first.L + second.L) / 2.0;
  const double cpMean = (cp1 + cp2) / 2.0;
  double hMean = hp1 + hp2;
  if (cp1 * cp2 != 0.0) {
    if (std::fabs(hp1 - hp2) <= 180.0) {
      hMean = (hp1 + hp2) / 2.0;
    } else if (hp1 + hp2 < 360.0) {
      hMean = (hp1 + hp2 + 360.0) / 2.0;
    } else {
      hMean = (hp1 + hp2 - 360.0) / 2.0;
    }
  }
  const double t = 1.0 - 0.17 * std::cos(radians(hMean - 30.0)) + 0.24 * std::cos(radians(2.0 * hMean)) +
                   0.32 * std::cos(radians(3.0 * hMean + 6.0)) - 0.20 * std::cos(radians(4.0 * hMean - 63.0));
  const double dTheta = 30.0 * std::exp(-std::pow((hMean - 275.0) / 25.0, 2.0));
  const double cpMean7 = std::pow(cpMean, 7.0);
  const double rc = 2.0 * std::sqrt(cpMean7 / (cpMean7 + std::pow(25.0, 7.0)));
  const double lOffset2 = (lMean - 50.0) * (lMean - 50.0);
  const double sl = 1.0 + 0.015 * lOffset2 / std::sqrt(20.0 + lOffset2);
  const double sc = 1.0 + 0.045 * cpMean;
  const double sh = 1.0 + 0.015 * cpMean * t;
  const double rt = -std::sin(radians(2.0 * dTheta)) * rc;

  const double termL = dL / sl;
  const double termC = dC / sc;
  const double termH = dH / sh;
  return std::sqrt(termL * termL + termC * termC + termH * termH + rt * termC * termH);
}

}  // namespace zel::colorimetry
