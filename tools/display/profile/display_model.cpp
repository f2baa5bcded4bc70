// Fitting the matrix and the tone curves to a display's measurement.
#include "tools/display/profile/display_model.h"

#include <algorithm>

#include "tools/display/profile/curve_fit.h"

namespace zel::display {

using tools::failure;
using tools::Outcome;
using tools::success;

namespace {

using colorimetry::Xyz;

constexpr double kFull = 100.0;
// The curves, then the matrix, then the curves again, ...: rounds in all.
constexpr int kFitRounds = 3;

Xyz minus(const Xyz& a, const Xyz& b) { return {a.X - b.X, a.Y - b.Y, a.Z - b.Z}; }
Xyz scaled(const Xyz& a, double factor) { return {a.X * factor, a.Y * factor, a.Z * factor}; }
double component(const Xyz& xyz, int channel) { return channel == 0 ? xyz.X : channel == 1 ? xyz.Y : xyz.Z; }

Matrix3 fromColumns(const Xyz& r, const Xyz& g, const Xyz& b) {
  return Matrix3{{{{r.X, g.X, b.X}, {r.Y, g.Y, b.Y}, {r.Z, g.Z, b.Z}}}};
}

// Multiplying on the right by a diagonal matrix: each primary's X, Y and Z change by one factor,
// so its chromaticity stays as it was.
Matrix3 scaledColumns(const Matrix3& matrix, const Xyz& factors) {
  Matrix3 result = matrix;
  for (auto& row : result.m) {
    row[0] *= factors.X;
    row[1] *= factors.Y;
    row[2] *= factors.Z;
  }
  return result;
}

}  // namespace

Outcome<DisplayModel> fitDisplayModel(const Measurement& measurement) {
  const char* names[] = {"white", "red", "green", "blue"};
  const Rgb full[] = {{kFull, kFull, kFull}, {kFull, 0, 0}, {0, kFull, 0}, {0, 0, kFull}};
  Xyz measured[4];
  for (int i = 0; i < 4; ++i) {
    const auto patch = findPatch(measurement, full[i]);
    if (!patch) return failure<DisplayModel>(std::string("the measurement has no ") + names[i] + " patch at 100");
    measured[i] = patch->xyz;
  }
  if (measured[0].Y <= 0.0) return failure<DisplayModel>("the white has no luminance");
  const double toRelative = 1.0 / measured[0].Y;
  const auto blackPatch = findPatch(measurement, {0, 0, 0});
  Xyz black = blackPatch ? scaled(blackPatch->xyz, toRelative) : Xyz{0, 0, 0};
  const Xyz white = scaled(measured[0], toRelative);

  // Columns: what each primary adds to the black, scaled so that the three
  // add up to the white.
  const Matrix3 primaries =
      fromColumns(minus(scaled(measured[1], toRelative), black), minus(scaled(measured[2], toRelative), black),
                  minus(scaled(measured[3], toRelative), black));
  const auto primariesInverse = inverse(primaries);
  if (!primariesInverse) return failure<DisplayModel>("the red, green and blue patches are not independent colours");
  const Matrix3 firstColumns = scaledColumns(primaries, multiply(*primariesInverse, minus(white, black)));
  if (!inverse(firstColumns)) return failure<DisplayModel>("the primaries do not make up the white");

  // Every patch, relative to the white: the curves and the matrix fitted
  // to all of them in turn, from the primaries' matrix.
  std::vector<FitPatch> patches;
  for (const auto& patch : measurement.patches) {
    patches.push_back({{patch.rgb.r / kFull, patch.rgb.g / kFull, patch.rgb.b / kFull}, scaled(patch.xyz, toRelative)});
  }
  Matrix3 columns = firstColumns;
  std::array<std::vector<double>, 3> curves;
  for (int round = 0; round < kFitRounds; ++round) {
    curves = fitToneCurves(patches, columns, black, kCurveSize);
    if (round + 1 == kFitRounds) break;
    const std::optional<Matrix3> refitted = fitMatrix(patches, curves, black);
    if (refitted) columns = *refitted;
  }
  // The fitted white, black + columns · (1, 1, 1), has a Y near the one
  // reading's 1: the model keeps the white's Y at 1.
  const double fittedWhiteY = black.Y + columns.m[1][0] + columns.m[1][1] + columns.m[1][2];
  if (!(fittedWhiteY > 0.0)) return failure<DisplayModel>("the primaries do not make up the white");
  for (auto& row : columns.m)
    for (double& v : row) v /= fittedWhiteY;
  black = scaled(black, 1.0 / fittedWhiteY);
  const auto columnsInverse = inverse(columns);
  if (!columnsInverse) return failure<DisplayModel>("the primaries do not make up the white");

  // XYZ = black + columns · g(rgb) becomes matrix · f(rgb) with
  // f = start + (1 - start) g: the black is the curves' common start.
  const Xyz blackShare = multiply(*columnsInverse, black);
  DisplayModel model{};
  Xyz inverseOfRemainder{};
  for (int channel = 0; channel < 3; ++channel) {
    const double share = std::max(0.0, component(blackShare, channel));
    const double start = share / (1.0 + share);
    std::vector<double> table = std::move(curves[static_cast<std::size_t>(channel)]);
    for (double& value : table) value = start + (1.0 - start) * value;
    model.curves[channel] = std::move(table);
    (channel == 0   ? inverseOfRemainder.X
     : channel == 1 ? inverseOfRemainder.Y
                    : inverseOfRemainder.Z) = 1.0 / (1.0 - start);
  }
  model.matrix = scaledColumns(columns, inverseOfRemainder);
  model.white = measured[0];
  model.black = blackPatch ? blackPatch->xyz : Xyz{0, 0, 0};
  return success(std::move(model));
}

}  // namespace zel::display
