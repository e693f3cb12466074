/*
 * Compares the points where lines meet a sphere with the roots of a quadratic, and checks which
 * inputs are refused. One operator takes a set of points, a direction and a surface. It answers by
 * the point's index and then the solution's, both from 1, with the surface parameters u and v and
 * the signed length w along the unit direction. A point's solutions come in order of the size of
 * w.
 */
#include "galvorn/platform/analysis/direction_projection.h"

#include <cmath>
#include <limits>

#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/set_of_points.h"
#include "measuring_fixture.h"

namespace galvorn {
namespace {

class DirectionProjectionTest : public MeasuringTest {
 protected:
  /// The whole sphere of radius 5 about (0.5, 1.5, 0.5), its poles away from the lines.
  QelSphere* Sphere() const {
    QelMathAxis axis = sample_surfaces::Frame();
    axis.SetOrigin(kCenter);
    return factory->CreateSphere(axis, 5, 0, Qel2PI, -QelPIBY2, QelPIBY2);
  }

  static constexpr QelMathPoint kCenter{0.5, 1.5, 0.5};
};

TEST_F(DirectionProjectionTest, LineThroughASphereGivesBothRootsNearestFirst) {
  const QelMathVector direction(0.1, 0.2, -1);
  const QelMathDirection unit = direction;
  const QelMathPoint through(1, 2, 15);
  // A line parallel to it that passes 6 from the centre misses.
  const QelMathVector aside = unit.Cross(QelMathVector(1, 0, 0)).Normalized();
  QelMathSetOfPoints points;
  points.AddPoint(through);
  // 6 is beyond the radius 5, so the quadratic has no real root (25 - 36 < 0) and this point must
  // get no solution.
  points.AddPoint(kCenter + aside * 6);
  points.AddPoint(through - unit * 30);  // beyond the sphere: the search runs both ways
  QelSphere* sphere = Sphere();
  const auto projection =
      Own(QelCreateProjectionInDirectionPtSur(factory, nullptr, direction, points, sphere));

  // |P - C + w d|^2 = 25.
  const auto roots = [&](const QelMathPoint& point) {
    // With d of unit length, w^2 + 2 half w + rest = 0. For the first point half is about -14.00
    // and rest 185.75, which gives w near 10.78 and 17.22.
    const QelMathVector offset = point - kCenter;
    const double half = offset.Dot(unit), rest = offset.SquareNorm() - 25;
    const double root = std::sqrt(half * half - rest);
    return std::pair{-half - root, -half + root};
  };
  // Point 2 is left out because its root would be NaN. k counts from 1, GetPoint from 0.
  for (const int k : {1, 3}) {
    ASSERT_EQ(projection->GetNumberOfSolutions(k), 2);
    const auto [low, high] = roots(points.GetPoint(k - 1));
    const double nearer = std::abs(low) < std::abs(high) ? low : high;
    const double farther = nearer == low ? high : low;
    double u, v, w;
    projection->GetSolution(k, 1, u, v, w);
    EXPECT_NEAR(w, nearer, 1e-10);
    EXPECT_THAT(sphere->EvalPoint(sphere->CreateParam(u, v)),
                IsNear(points.GetPoint(k - 1) + unit * w, 1e-10));
    projection->GetSolution(k, 2, u, v, w);
    EXPECT_NEAR(w, farther, 1e-10);
  }
  EXPECT_EQ(projection->GetNumberOfSolutions(2), 0);
  double u, v, w;
  // Zero is a valid count for point 2, but asking for its first solution is an error, as is an
  // index past the three points.
  EXPECT_EQ(RaisedCode([&] { projection->GetSolution(2, 1, u, v, w); }), kBadValue);
  EXPECT_EQ(RaisedCode([&] { projection->GetNumberOfSolutions(4); }), kBadValue);
}

TEST_F(DirectionProjectionTest, RefusesBadInput) {
  QelMathSetOfPoints points;
  points.AddPoint({1, 2, 3});
  QelSphere* sphere = Sphere();
  EXPECT_EQ(RaisedCode([&] {
              Own(QelCreateProjectionInDirectionPtSur(factory, nullptr, {}, points, sphere));
            }),
            kBadValue);
  EXPECT_EQ(
      RaisedCode([&] {
        Own(QelCreateProjectionInDirectionPtSur(factory, nullptr, {0, 0, 1}, points, nullptr));
      }),
      kNullInput);
  // Added only now, so that the refusals above cannot come from this point.
  points.AddPoint({std::numeric_limits<double>::quiet_NaN(), 0, 0});
  EXPECT_EQ(RaisedCode([&] {
              Own(QelCreateProjectionInDirectionPtSur(factory, nullptr, {0, 0, 1}, points, sphere));
            }),
            kBadValue);

  // The operator outlives its surface.
  points.SetNumberOfElements(1);
  auto kept = Own(QelCreateProjectionInDirectionPtSur(factory, nullptr, {0, 0, 1}, points, sphere));
  // The order is what is tested: the surface goes first, and the operator is destroyed without it.
  factory->Remove(sphere);
  kept.reset();
}

}  // namespace
}  // namespace galvorn
