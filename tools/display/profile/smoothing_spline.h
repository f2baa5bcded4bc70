// A smooth function of three variables through scattered, noisy values: a
// polyharmonic smoothing spline (r³ with a linear part), its smoothing
// chosen by generalised cross-validation (Craven and Wahba, 1979), so that
// exact values are interpolated and noisy ones averaged.
#pragma once

#include <array>
#include <optional>
#include <vector>

namespace zel::display {

using Point3 = std::array<double, 3>;

class SmoothingSpline {
 public:
  // Three values (fitted together, with one smoothing) at each point;
  // nothing when the points span no volume or the equations cannot be
  // solved.
  static std::optional<SmoothingSpline> fit(const std::vector<Point3>& points, const std::vector<Point3>& values);

  Point3 at(const Point3& point) const;
  // The smoothing chosen: the weight of the spline's bending against its
  // distance from the values.
  double smoothing() const { return smoothing_; }
  // The distance from `point` to the nearest of the points fitted.
  double distanceToNearest(const Point3& point) const;

 private:
  std::vector<Point3> centres_;
  std::vector<Point3> weights_;
  std::array<Point3, 4> linear_{};  // constant, then the slope along each variable
  double smoothing_ = 0.0;
};

}  // namespace zel::display
