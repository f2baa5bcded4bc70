// The smoothing spline: exact values of a smooth function are interpolated
// and the function followed between them; noisy ones are averaged, so that
// between the points the spline is nearer the function than the values
// were at them.
#include "tools/display/profile/smoothing_spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace zel::display {
namespace {

// A smooth function with some bend in each value.
Point3 smooth(const Point3& p) {
  return {0.4 * p[0] * p[1] + std::sin(2.0 * p[2]), 1.0 - p[0] * p[0] + 0.3 * p[1], p[0] * p[1] * p[2] - 0.2 * p[2]};
}

std::vector<Point3> randomPoints(int count, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Point3> points;
  for (int i = 0; i < count; ++i) points.push_back({unit(engine), unit(engine), unit(engine)});
  return points;
}

// The root mean square of spline - function over points not fitted.
double errorBetween(const SmoothingSpline& spline) {
  double sum = 0.0;
  const std::vector<Point3> elsewhere = randomPoints(200, 99);
  for (const Point3& p : elsewhere) {
    const Point3 got = spline.at(p), want = smooth(p);
    for (int c = 0; c < 3; ++c) sum += (got[c] - want[c]) * (got[c] - want[c]);
  }
  return std::sqrt(sum / (3.0 * elsewhere.size()));
}

TEST(SmoothingSpline, InterpolatesExactValuesAndFollowsTheFunctionBetween) {
  const std::vector<Point3> points = randomPoints(300, 1);
  std::vector<Point3> values;
  for (const Point3& p : points) values.push_back(smooth(p));
  const auto spline = SmoothingSpline::fit(points, values);
  ASSERT_TRUE(spline);
  for (std::size_t i = 0; i < points.size(); i += 17)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(spline->at(points[i])[c], values[i][c], 1e-4) << i;
  EXPECT_LT(errorBetween(*spline), 2e-3);
  // A linear function is the spline's own linear part: no bending at all.
  std::vector<Point3> linear;
  for (const Point3& p : points) linear.push_back({1 + 2 * p[0] - p[1], p[2], 0.5 * p[0] + p[1] + p[2]});
  const auto flat = SmoothingSpline::fit(points, linear);
  ASSERT_TRUE(flat);
  const Point3 outside{1.4, -0.3, 0.8};
  EXPECT_NEAR(flat->at(outside)[0], 1 + 2 * 1.4 + 0.3, 1e-6);
  EXPECT_NEAR(flat->at(outside)[2], 0.5 * 1.4 - 0.3 + 0.8, 1e-6);
}

TEST(SmoothingSpline, AveragesNoisyValuesRatherThanPassingThroughThem) {
  const std::vector<Point3> points = randomPoints(300, 2);
  constexpr double kNoise = 0.05;
  std::mt19937_64 engine(5);
  std::normal_distribution<double> noise(0.0, kNoise);
  std::vector<Point3> values;
  for (const Point3& p : points) {
    Point3 v = smooth(p);
    for (double& x : v) x += noise(engine);
    values.push_back(v);
  }
  const auto spline = SmoothingSpline::fit(points, values);
  ASSERT_TRUE(spline);
  // Between the points, nearer the function than a single value is.
  EXPECT_LT(errorBetween(*spline), kNoise / 2);
  EXPECT_GT(spline->smoothing(), 1e-6);
}

TEST(SmoothingSpline, PointsThatSpanNoVolumeAreRefused) {
  std::vector<Point3> plane, values;
  for (int i = 0; i < 20; ++i) {
    plane.push_back({i / 20.0, (i * 7 % 20) / 20.0, 0.5});
    values.push_back({1, 2, 3});
  }
  EXPECT_FALSE(SmoothingSpline::fit(plane, values));
  EXPECT_FALSE(
      SmoothingSpline::fit({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}));
}

}  // namespace
}  // namespace zel::display
