// A channel's tone curve as a table at even steps, from the points measured
// on it: monotone cubic interpolation, so that the curve never turns back
// between measured points as a plain cubic spline can.
#pragma once

#include <cstddef>
#include <vector>

namespace zel::display {

struct CurvePoint {
  double input;   // 0 to 1
  double output;  // 0 to 1
};

// `size` values at input i / (size - 1). The points are sorted, points at
// the same input averaged, outputs clamped to 0..1 and made non-decreasing
// (measurement noise must not make the profile's curve fall), and (0, 0)
// and (1, 1) added where the points do not reach the ends.
std::vector<double> toneCurveTable(std::vector<CurvePoint> points, std::size_t size);

// The monotone cubic itself through `points` as they are (inputs rising
// and distinct, from 0 to 1; outputs 0 to 1 and non-decreasing), at `size`
// even steps, kept within 0 to 1 and non-decreasing.
std::vector<double> monotoneTable(const std::vector<CurvePoint>& points, std::size_t size);

}  // namespace zel::display
