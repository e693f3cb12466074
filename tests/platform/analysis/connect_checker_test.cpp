#include "galvorn/platform/analysis/connect_checker.h"

#include <cmath>

#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/axis.h"
#include "measuring_fixture.h"

namespace galvorn {
namespace {

class ConnectCheckerTest : public MeasuringTest {
 protected:
  std::unique_ptr<QelConnectCheckerInterfaceOfSurfaces> Check(const QelPCurve* first,
                                                              const QelPCurve* second,
                                                              int bits) const {
    auto checker =
        Own(QelCreateConnectChecker(factory, nullptr, nullptr, first->GetSupport(),
                                    second->GetSupport(), nullptr, nullptr, first, second, -1, 1));
    checker->SetTypeOfEvaluation(bits);
    EXPECT_EQ(checker->Run(), 0);
    EXPECT_TRUE(checker->IsRunOK());
    return checker;
  }

  QelPLine* Segment(double u0, double v0, double u1, double v1, const QelSurface* support) const {
    return factory->CreatePLine(QelSurParam(u0, v0), QelSurParam(u1, v1), support);
  }
};

TEST_F(ConnectCheckerTest, PlanesAtAKnownGapAndAngle) {
  const QelMathAxis frame = sample_surfaces::Frame();
  const QelMathVector e1 = frame.GetFirstDirection(), e2 = frame.GetSecondDirection();
  const QelMathVector normal = frame.GetThirdDirection();
  const double gap = 0.37, angle = 0.6;
  const QelMathPoint origin = frame.GetOrigin();
  const QelMathVector turned = e2 * std::cos(angle) + normal * std::sin(angle);
  QelPlane* first = factory->CreatePlane(QelMathPlane(origin, e1, e2));
  QelPlane* second = factory->CreatePlane(QelMathPlane(origin + normal * gap, e1, turned));
  QelPlane* reversed = factory->CreatePlane(QelMathPlane(origin + normal * gap, turned, e1));
  QelPLine* edge = Segment(0.5, 0, 7, 0, first);
  for (const bool isReversed : {false, true}) {
    QelPLine* other = isReversed ? Segment(0, -1, 0, 9, reversed) : Segment(-1, 0, 9, 0, second);
    const auto checker = Check(
        edge, other,
        QelConnectCheckerInterfaceOfSurfaces::kGap | QelConnectCheckerInterfaceOfSurfaces::kAngle);
    QelMathInterval measured;
    QelMathPoint atLeast[2], atLargest[2];
    checker->GetMinMaxGap(measured, atLeast, atLargest);
    EXPECT_NEAR(measured.GetStart(), gap, 1e-9);
    EXPECT_NEAR(measured.GetEnd(), gap, 1e-9);
    EXPECT_NEAR(atLargest[0].DistanceTo(atLargest[1]), measured.GetEnd(), 1e-12);
    QelMathPoint points[2];
    QelMathVector normals[2];
    checker->GetMinMaxAngle(measured, points, normals);
    const double expected = isReversed ? QelPI - angle : angle;
    EXPECT_NEAR(measured.GetStart(), expected, 1e-9);
    EXPECT_NEAR(measured.GetEnd(), expected, 1e-9);
    EXPECT_NEAR(std::abs(normals[1].Dot(normal)), 1, 1e-12);
  }
}

TEST_F(ConnectCheckerTest, AMissingPointStandsForItsEndOfTheFirstCurve) {
  // The second plane leans away from the first along the edge, so the gap grows from start to end.
  const QelMathAxis frame = sample_surfaces::Frame();
  const QelMathVector e1 = frame.GetFirstDirection(), e2 = frame.GetSecondDirection();
  const QelMathVector normal = frame.GetThirdDirection();
  QelPlane* first = factory->CreatePlane(QelMathPlane(frame.GetOrigin(), e1, e2));
  QelPlane* second = factory->CreatePlane(
      QelMathPlane(frame.GetOrigin() + normal * 0.2, (e1 + normal * 0.05).Normalized(), e2));
  QelPLine* edge = Segment(0.5, 0, 7, 0, first);
  QelPLine* other = Segment(-1, 0, 9, 0, second);
  QelCartesianPoint* inner = factory->CreateCartesianPoint(first->EvalPoint(QelSurParam(3, 0)));
  struct Case {
    const QelPoint* start;
    const QelPoint* end;
    double least, largest;  ///< where the gap is least and largest along e1
  };
  for (const Case& c : {Case{inner, nullptr, 3, 7}, Case{nullptr, inner, 0.5, 3}}) {
    auto checker = Own(QelCreateConnectChecker(factory, nullptr, nullptr, first, second, c.start,
                                               c.end, edge, other, 1, 1));
    checker->SetTypeOfEvaluation(QelConnectCheckerInterfaceOfSurfaces::kGap);
    checker->Run();
    QelMathInterval gap;
    QelMathPoint atLeast[2], atLargest[2];
    checker->GetMinMaxGap(gap, atLeast, atLargest);
    EXPECT_THAT(atLeast[0], IsNear(first->EvalPoint(QelSurParam(c.least, 0)), 1e-9));
    EXPECT_THAT(atLargest[0], IsNear(first->EvalPoint(QelSurParam(c.largest, 0)), 1e-9));
  }
}

TEST_F(ConnectCheckerTest, CylindersTangentAlongARulingInsideAndOutside) {
  // Radius 10 about the z axis; radius 20 about a parallel axis, the two touching along x = 10.
  const auto cylinder = [&](double centerX, double radius) {
    const QelMathAxis axis({centerX, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    return factory->CreateCylinder(axis, radius, -2, 12, -1, 4);
  };
  QelCylinder* small = cylinder(0, 10);
  QelPLine* ruling = Segment(0, 0, 0, 10, small);
  struct Case {
    double centerX;
    double uOfRuling;  ///< u = radius times angle
    double deviation;  ///< percent
    double combAngle;
  };
  for (const Case& c : {Case{-10, 0, 50, 0}, Case{30, 20 * QelPI, 150, QelPI}}) {
    QelCylinder* large = cylinder(c.centerX, 20);
    if (c.uOfRuling > 0) large->SetLimits(QelSurLimits(50, -2, 70, 12));
    QelPLine* other = Segment(c.uOfRuling, -1, c.uOfRuling, 11, large);
    const auto checker = Check(ruling, other, 1 | 2 | 4 | 32);
    QelMathInterval measured;
    checker->GetMinMaxCurvature(measured, nullptr);
    EXPECT_NEAR(measured.GetStart(), c.deviation, 1e-7);
    EXPECT_NEAR(measured.GetEnd(), c.deviation, 1e-7);
    checker->GetMinMaxCurvatureCombAngles(measured, nullptr);
    EXPECT_NEAR(measured.GetEnd(), c.combAngle, 1e-7);
    checker->GetMinMaxGap(measured, nullptr, nullptr);
    EXPECT_NEAR(measured.GetEnd(), 0, 1e-9);
  }
}

TEST_F(ConnectCheckerTest, RefusesMissingGeometryAndOutlivesIt) {
  QelPlane* plane = factory->CreatePlane(tilted);
  QelPLine* edge = Segment(0, 0, 4, 0, plane);
  EXPECT_EQ(RaisedCode([&] {
              Own(QelCreateConnectChecker(factory, nullptr, nullptr, plane, plane, nullptr, nullptr,
                                          edge, nullptr, 1, 1));
            }),
            kNullInput);
  QelPLine* other = Segment(0, 1, 4, 1, plane);
  auto checker = Own(QelCreateConnectChecker(factory, nullptr, nullptr, plane, plane, nullptr,
                                             nullptr, edge, other, 1, 1));
  checker->Run();
  factory->Remove(other);
  factory->Remove(edge);
  checker.reset();
}

}  // namespace
}  // namespace galvorn
