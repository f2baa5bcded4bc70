// The tools' colour arithmetic in double precision: chromaticity,
// correlated colour temperature, CIELAB and CIEDE2000.
#include "colorimetry/colorimetry.h"

#include <algorithm>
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
constexpr double kLowMired = kMicroReciprocal / kSearchMaxKelvin;   // 40
constexpr double kHighMired = kMicroReciprocal / kSearchMinKelvin;  // 1250
// The locus is tabulated once, every mired, with its slope; between two
// entries a cubic through both and their slopes follows it to about 1e-13
// in u, v, so the search needs Planck's law once more only to polish.
constexpr double kTableStepMired = 5.0;
constexpr int kTableEntries = static_cast<int>((kHighMired - kLowMired) / kTableStepMired) + 1;
constexpr int kBisectionSteps = 60;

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

Xyz xyzOfXy(const Chromaticity& xy, double Y) {
  return {xy.first / xy.second * Y, Y, (1.0 - xy.first - xy.second) / xy.second * Y};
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

// A point of the locus in CIE 1960 u, v with its first and second
// derivatives along the locus in mired.
struct LocusPoint {
  Chromaticity uv;
  Chromaticity d1;
  Chromaticity d2;
};

// Planck's law and its derivatives in mired m: with x = c2 m / (1e6 lambda)
// the radiance is A / (e^x - 1), whose derivatives in m are exact in closed
// form, so one pass over the observer gives all three.
LocusPoint planckianLocusAtMired(double mired) {
  double s[3][3] = {};  // [derivative][X, Y, Z]
  for (const ColourMatchingRow& row : kCie1931Observer) {
    const double metres = row.nanometres * 1.0e-9;
    const double micrometres = metres * 1.0e6;
    const double fifthPower = micrometres * micrometres * micrometres * micrometres * micrometres;
    const double k = kSecondRadiationConstant / (metres * kMicroReciprocal);  // x per mired
    const double x = k * mired;
    const double d = std::expm1(x);
    const double e = d + 1.0;
    const double radiance = 1.0 / (fifthPower * d);
    const double first = -k * radiance * e / d;
    const double second = k * k * radiance * e * (e + 1.0) / (d * d);
    const double bars[3] = {row.xBar, row.yBar, row.zBar};
    for (int c = 0; c < 3; ++c) {
      s[0][c] += radiance * bars[c];
      s[1][c] += first * bars[c];
      s[2][c] += second * bars[c];
    }
  }
  // u = 4 X / S and v = 6 Y / S with S = X + 15 Y + 3 Z, differentiated
  // twice by the quotient rule.
  const double sum[3] = {s[0][0] + 15.0 * s[0][1] + 3.0 * s[0][2], s[1][0] + 15.0 * s[1][1] + 3.0 * s[1][2],
                         s[2][0] + 15.0 * s[2][1] + 3.0 * s[2][2]};
  auto quotient = [&](int c, double scale, double& value, double& d1, double& d2) {
    const double q = s[0][c] / sum[0];
    const double q1 = (s[1][c] - q * sum[1]) / sum[0];
    const double q2 = (s[2][c] - q * sum[2] - 2.0 * q1 * sum[1]) / sum[0];
    value = scale * q;
    d1 = scale * q1;
    d2 = scale * q2;
  };
  LocusPoint p{};
  quotient(0, 4.0, p.uv.first, p.d1.first, p.d2.first);
  quotient(1, 6.0, p.uv.second, p.d1.second, p.d2.second);
  return p;
}

// The locus every kTableStepMired from kLowMired, with its slopes: made
// once, on first use (a static's initialisation is thread-safe).
struct LocusTable {
  Chromaticity uv[kTableEntries];
  Chromaticity slope[kTableEntries];
  LocusTable() {
    for (int i = 0; i < kTableEntries; ++i) {
      const LocusPoint p = planckianLocusAtMired(kLowMired + i * kTableStepMired);
      uv[i] = p.uv;
      slope[i] = p.d1;
    }
  }
};

const LocusTable& locusTable() {
  static const LocusTable table;
  return table;
}

// The cubic through two neighbouring entries and their slopes (Hermite),
// at t from 0 to 1 between them: the point and its derivative in t.
struct CubicPoint {
  Chromaticity uv;
  Chromaticity slope;
};

CubicPoint cubicBetween(const LocusTable& table, int i, double t) {
  const double h = kTableStepMired;
  const double t2 = t * t;
  const double t3 = t2 * t;
  const double h00 = 2.0 * t3 - 3.0 * t2 + 1.0, h10 = t3 - 2.0 * t2 + t, h01 = -2.0 * t3 + 3.0 * t2, h11 = t3 - t2;
  const double d00 = 6.0 * t2 - 6.0 * t, d10 = 3.0 * t2 - 4.0 * t + 1.0, d01 = -6.0 * t2 + 6.0 * t,
               d11 = 3.0 * t2 - 2.0 * t;
  auto at = [&](double p0, double m0, double p1, double m1, double& value, double& slope) {
    value = h00 * p0 + h10 * h * m0 + h01 * p1 + h11 * h * m1;
    slope = (d00 * p0 + d10 * h * m0 + d01 * p1 + d11 * h * m1) / h;
  };
  CubicPoint c{};
  at(table.uv[i].first, table.slope[i].first, table.uv[i + 1].first, table.slope[i + 1].first, c.uv.first,
     c.slope.first);
  at(table.uv[i].second, table.slope[i].second, table.uv[i + 1].second, table.slope[i + 1].second, c.uv.second,
     c.slope.second);
  return c;
}

CubicPoint cubicAtMired(const LocusTable& table, double mired) {
  const double position = (mired - kLowMired) / kTableStepMired;
  const int i = std::min(kTableEntries - 2, std::max(0, static_cast<int>(std::floor(position))));
  return cubicBetween(table, i, position - i);
}

// Half the derivative of the squared distance from `uv` along the locus.
double distanceSlope(const Chromaticity& uv, const CubicPoint& c) {
  return (c.uv.first - uv.first) * c.slope.first + (c.uv.second - uv.second) * c.slope.second;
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
  // Along the locus in mired the distance has one minimum near the locus:
  // the nearest entry of the table brackets it.
  const LocusTable& table = locusTable();
  int nearest = 0;
  double nearestDistance = squareDistance(uv, table.uv[0]);
  for (int i = 1; i < kTableEntries; ++i) {
    const double distance = squareDistance(uv, table.uv[i]);
    if (distance < nearestDistance) {
      nearestDistance = distance;
      nearest = i;
    }
  }
  // The distance is least where the line to the sample stands square on
  // the locus; that slope changes sign once inside the bracket, and
  // halving the bracket on its sign, along the cubic, reaches the cubic's
  // precision, where a search on the distance itself stalls on its flat
  // bottom.
  double a = kLowMired + std::max(0, nearest - 1) * kTableStepMired;
  double b = kLowMired + std::min(kTableEntries - 1, nearest + 1) * kTableStepMired;
  for (int step = 0; step < kBisectionSteps && b - a > 1.0e-13; ++step) {
    const double middle = (a + b) / 2.0;
    if (distanceSlope(uv, cubicAtMired(table, middle)) > 0.0) {
      b = middle;
    } else {
      a = middle;
    }
  }
  double mired = (a + b) / 2.0;
  // One Newton step on Planck's law itself takes the cubic's last error
  // out; at the ends of the search the end stays.
  const LocusPoint p = planckianLocusAtMired(mired);
  const double du = p.uv.first - uv.first;
  const double dv = p.uv.second - uv.second;
  const double slope = du * p.d1.first + dv * p.d1.second;
  const double curvature = p.d1.first * p.d1.first + p.d1.second * p.d1.second + du * p.d2.first + dv * p.d2.second;
  double step = curvature > 0.0 ? -slope / curvature : 0.0;
  step = std::fmin(kHighMired, std::fmax(kLowMired, mired + step)) - mired;
  mired += step;
  const Chromaticity onLocus{p.uv.first + step * (p.d1.first + 0.5 * step * p.d2.first),
                             p.uv.second + step * (p.d1.second + 0.5 * step * p.d2.second)};
  const double kelvin = kMicroReciprocal / mired;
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
