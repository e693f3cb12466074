#include "galvorn/sweep/check/local_connection_checker.h"

#include <gtest/gtest.h>

#include <cmath>

#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

constexpr double kDegree = M_PI / 180;

class LocalConnectionTest : public GeometryTest {
 protected:
  /// The points that a debug factory received, in the order they were made.
  static std::vector<QelMathPoint> DebugPoints(const QelGeoFactory* debug) {
    std::vector<QelMathPoint> points;
    for (unsigned tag = 1; tag <= static_cast<unsigned>(debug->GetNumberOfObjects()); ++tag) {
      const auto* point = dynamic_cast<const QelPoint*>(debug->FindObjectFromTag(tag));
      if (point) points.push_back(point->GetMathPoint());
    }
    return points;
  }
  /// The bilinear patch in z = 0 with corner P and inward derivatives 10 (cos a, sin a, 0) and
  /// 10 (cos b, sin b, 0) at (0, 0).
  QelNurbsSurface* Corner(const QelMathPoint& p, double a, double b) {
    const QelMathVector du = QelMathVector(std::cos(a), std::sin(a), 0) * 10;
    const QelMathVector dv = QelMathVector(std::cos(b), std::sin(b), 0) * 10;
    QelMathGridOfPoints poles(2, 2);
    poles.SetPoint(p, 0, 0);
    poles.SetPoint(p + dv, 0, 1);
    poles.SetPoint(p + du, 1, 0);
    poles.SetPoint(p + du + dv, 1, 1);
    return factory->CreateNurbsSurface(QelKnotVector(1), QelKnotVector(1), false, poles);
  }
};

TEST_F(LocalConnectionTest, PlaneTangentToACylinderAlongARuling) {
  QelCylinder* cylinder = factory->CreateCylinder(QelMathAxis(), 20, 0, 50, -1, 1);
  QelPlane* plane = factory->CreatePlane(
      QelMathPlane(QelMathPoint(20, 0, 0), QelMathVector(0, 0, 1), QelMathVector(0, 1, 0)));
  QelGeoFactory* debug = VyrCreateRootContainer();
  QelFrFSurLocalConnectChecker checker(config, *factory->GetTolerance());
  checker.SetContinuityToCheck(7);
  checker.SetDebugFactory(debug);
  QelSurParam onPlane = plane->CreateParam(12, 0);
  QelSurParam onCylinder = cylinder->CreateParam(0, 12);
  ASSERT_EQ(checker.Run(onPlane, onCylinder, plane, cylinder), 0);
  EXPECT_LT(checker.GetG0Error(), 1e-9);
  EXPECT_LT(checker.GetG1Error(), 1e-9);
  double k1 = -1, k2 = -1;
  checker.GetNormalCurvatures(k1, k2);
  QelMathDirection across;
  checker.GetDirMaxG2Error(across);
  // The curved direction of the cylinder at (20, 0, 12) is the tangent of its circle.
  const QelMathVector circle(0, 1, 0);
  const double cosine = across.Dot(circle.Normalized());
  EXPECT_NEAR(k1, 0, 1e-9);
  EXPECT_NEAR(std::fabs(k2), 0.05 * cosine * cosine, 1e-9);
  EXPECT_GT(std::fabs(k2), 0.0) << "the largest gap is where the cylinder bends";

  // Inside both surfaces the fan turns half a turn, 12 degrees a step, from its start P + d.
  const std::vector<QelMathPoint> points = DebugPoints(debug);
  ASSERT_EQ(points.size(), 16u);
  const QelMathPoint p = plane->EvalPoint(onPlane);
  for (int i = 1; i <= 15; ++i) {
    EXPECT_NEAR((points[0] - p).GetAngleTo(points[i] - p), std::min(12.0 * i, 180.0) * kDegree,
                1e-9)
        << i;
  }
  QelCloseVyrContainer(debug);
}

TEST_F(LocalConnectionTest, TheFanThatTwoCornersAdmit) {
  // The first patch opens from 70 to 220 degrees at P, the second from 0 to 60: the fan starts at
  // the second's 0 and opens by 40 degrees, the directions whose opposite points into the first.
  const QelMathPoint p(3, 4, 0);
  QelNurbsSurface* first = Corner(p, 70 * kDegree, 220 * kDegree);
  QelNurbsSurface* second = Corner(p, 0, 60 * kDegree);
  QelGeoFactory* debug = VyrCreateRootContainer();
  QelFrFSurLocalConnectChecker checker(config, *factory->GetTolerance());
  checker.SetContinuityToCheck(7);
  checker.SetDebugFactory(debug);
  QelSurParam corner1 = first->CreateParam(0, 0);
  QelSurParam corner2 = second->CreateParam(0, 0);
  ASSERT_EQ(checker.Run(corner1, corner2, first, second), 0);
  const std::vector<QelMathPoint> points = DebugPoints(debug);
  ASSERT_EQ(points.size(), 16u);
  const QelMathVector start = points[0] - p;
  EXPECT_NEAR(start.GetAngleTo(QelMathVector(1, 0, 0)), 0, 1e-9);
  for (int i = 1; i <= 15; ++i) {
    const QelMathVector d = points[i] - p;
    EXPECT_NEAR(std::atan2(d[1], d[0]), i * 40.0 / 15 * kDegree, 1e-9) << i;
  }
  QelCloseVyrContainer(debug);

  // Sectors that neither meet nor span half a turn together disagree; a surface missing fails.
  QelNurbsSurface* narrow = Corner(p, 100 * kDegree, 130 * kDegree);
  QelSurParam corner3 = narrow->CreateParam(0, 0);
  EXPECT_EQ(checker.Run(corner2, corner3, second, narrow), 2);
  EXPECT_EQ(checker.Run(corner2, corner3, second, nullptr), 1);
  // Sectors that cross -pi: from 170 to 200 degrees and from 160 to 190. Their overlap opens from
  // 170 by 20 degrees, counter-clockwise across -pi.
  QelNurbsSurface* acrossPi = Corner(p, 170 * kDegree, 200 * kDegree);
  QelNurbsSurface* before = Corner(p, 160 * kDegree, 190 * kDegree);
  QelSurParam corner4 = acrossPi->CreateParam(0, 0);
  QelSurParam corner5 = before->CreateParam(0, 0);
  QelGeoFactory* crossing = VyrCreateRootContainer();
  checker.SetDebugFactory(crossing);
  ASSERT_EQ(checker.Run(corner4, corner5, acrossPi, before), 0);
  const std::vector<QelMathPoint> fan = DebugPoints(crossing);
  ASSERT_EQ(fan.size(), 16u);
  for (int i = 0; i <= 15; ++i) {
    const QelMathVector d = fan[i] - p;
    const double expected = (170 + i * 20.0 / 15) * kDegree;
    EXPECT_NEAR(QelMathVector(std::cos(expected), std::sin(expected), 0).GetAngleTo(d), 0, 1e-9)
        << i;
  }
  QelCloseVyrContainer(crossing);

  // Sectors that touch: the first from 0 to 100 degrees, the second from 100 to 200. Turned by pi
  // the second covers -80 to 20, so the fan opens from 0 by 20 degrees.
  QelNurbsSurface* low = Corner(p, 0, 100 * kDegree);
  QelNurbsSurface* high = Corner(p, 100 * kDegree, 200 * kDegree);
  QelSurParam corner6 = low->CreateParam(0, 0);
  QelSurParam corner7 = high->CreateParam(0, 0);
  QelGeoFactory* touching = VyrCreateRootContainer();
  checker.SetDebugFactory(touching);
  ASSERT_EQ(checker.Run(corner6, corner7, low, high), 0);
  const std::vector<QelMathPoint> touchingFan = DebugPoints(touching);
  ASSERT_EQ(touchingFan.size(), 16u);
  for (int i = 0; i <= 15; ++i) {
    const QelMathVector d = touchingFan[i] - p;
    EXPECT_NEAR(std::atan2(d[1], d[0]), i * 20.0 / 15 * kDegree, 1e-9) << i;
  }
  QelCloseVyrContainer(touching);
}

TEST_F(LocalConnectionTest, ResultsStayWhenNothingIsComputed) {
  QelPlane* plane = factory->CreatePlane(QelMathPlane());
  QelFrFSurLocalConnectChecker checker(config, *factory->GetTolerance());
  QelSurParam a = plane->CreateParam(1, 2);
  QelSurParam b = plane->CreateParam(1, 2);
  checker.SetContinuityToCheck(0);
  EXPECT_EQ(checker.Run(a, b, plane, plane), 0);
  EXPECT_EQ(checker.GetG0Error(), -1.0);
  checker.SetContinuityToCheck(7);
  checker.SetNbOfMeasures(0);
  EXPECT_EQ(checker.Run(a, b, plane, plane), 1) << "a fan without measures fails";
  EXPECT_EQ(checker.GetG2Error(), -1.0);
  EXPECT_EQ(checker.GetG0Error(), 0.0);
}

}  // namespace
}  // namespace galvorn
