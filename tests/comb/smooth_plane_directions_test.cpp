#include "galvorn/comb/smooth_plane_directions.h"

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/comb/circular_section_comb.h"
#include "galvorn/core/object.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/profile_surfaces.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// A ball of radius 2 s rolling on z = 0 around the cylinder of radius 10 s about z, s the model
// scale. Both curves run with t = 12 s phi: the circle of radius 12 s on the plane, and the line at
// height 2 s on a surface of revolution whose profile leaves radius 12 s and climbs the cylinder,
// so that its angle parameter is 12 s phi as well.
struct RollingBall {
  RollingBall(QelGeoFactory* factory, double s) : radiusValue{2.0 * s}, radius(0, radiusValue) {
    const QelMathAxis axis(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0),
                           QelMathVector(0, 0, 1));
    plane = factory->CreatePlane(
        QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
    const std::vector<QelMathPoint> poles = {
        {12 * s, 0, -3 * s}, {10 * s, 0, 0}, {10 * s, 0, 6 * s}};
    const std::vector<double> knots = {0, 1, 2};
    QelNurbsCurve* profile =
        factory->CreateNurbsCurve(QelKnotVector::CreateClamped(1, knots, 1), false, poles);
    cylinder = factory->CreateRevolutionSurface(profile, axis, 0.0, 3.0);
    onPlane = factory->CreatePCircle(12.0 * s, QelSurParam(0, 0), 0.1, 2.9, plane);
    onCylinder = factory->CreatePLine(QelSurParam(4.0 / 3.0, 1.2 * s),
                                      QelSurParam(4.0 / 3.0, 34.8 * s), cylinder);
    breakpoints.AddPoint(3.6 * s);   // phi = 0.3
    breakpoints.AddPoint(13.2 * s);  // 1.1
    breakpoints.AddPoint(30.0 * s);  // 2.5
  }

  QelSurface* plane = nullptr;
  QelSurface* cylinder = nullptr;
  QelPCurve* onPlane = nullptr;
  QelPCurve* onCylinder = nullptr;
  QelMathSetOfPointsND breakpoints{1};
  double radiusValue[1];
  QelMathPolynomX radius;
  const QelMathLinearX identity{0.0, 1.0};
  // the cylinder's normal points inwards
  int sides[2] = {1, -1};
};

class RollingBallTest : public GeometryTest {};

TEST_F(RollingBallTest, FixtureRollsTheBallAtRadiusTwelve) {
  const RollingBall ball(factory, 1.0);
  QelFrFObject model(factory, config);
  int sides[2] = {ball.sides[0], ball.sides[1]};
  QelCircularSectionDirectionComb comb(&model, 0, ball.plane, &sides[0], ball.cylinder, &sides[1],
                                       &ball.radius, ball.onPlane, ball.onCylinder, &ball.identity,
                                       QelMathInterval(3.6, 30));
  QelMathPoint centre;
  QelMathVector direction;
  ASSERT_EQ(comb.EvalPointAndDirection(12.0, centre, direction), 0);
  EXPECT_NEAR(centre.GetX(), 12 * std::cos(1.0), 1e-9);
  EXPECT_NEAR(centre.GetY(), 12 * std::sin(1.0), 1e-9);
  EXPECT_NEAR(centre.GetZ(), 2.0, 1e-9);
}

TEST_F(RollingBallTest, SmoothedDirectionsFollowTheRoll) {
  struct Case {
    double scale;
    QelSoftwareConfiguration* level;  // the former level approximates to the given tolerance alone
  };
  const Case cases[] = {{1.0, nullptr}, {1.0, config}, {10.0, config}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", level " << GetVyrLevel(c.level));
    const QelGeoFactoryPtr model(
        VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(c.scale)));
    RollingBall ball(model.get(), c.scale);
    std::unique_ptr<QelSmoothPlaneDirCurve> smoothing(
        QelCreateSmoothPlaneDirCurve(model.get(), c.level));
    const QelMathFunctionX* x = nullptr;
    const QelMathFunctionX* y = nullptr;
    const QelMathFunctionX* z = nullptr;
    EXPECT_EQ(smoothing->Run(), 0);  // no data
    smoothing->GetPlaneDirEquations(x, y, z);
    EXPECT_EQ(x, nullptr);
    smoothing->SetData(ball.plane, ball.sides[0], ball.cylinder, ball.sides[1], &ball.radius,
                       ball.onPlane, ball.onCylinder, &ball.identity, &ball.breakpoints);
    smoothing->SetTolerance(1e-4 * c.scale, 1e-3);
    ASSERT_EQ(smoothing->Run(), 1);
    smoothing->GetPlaneDirEquations(x, y, z);
    ASSERT_NE(z, nullptr);
    for (double phi = 0.3; phi <= 2.5; phi += 0.01) {
      const double t = 12.0 * c.scale * phi;
      const QelMathVector direction(x->Eval(t), y->Eval(t), z->Eval(t));
      EXPECT_LE(direction.GetAngleTo(QelMathVector(-std::sin(phi), std::cos(phi), 0)), 3e-3) << phi;
      EXPECT_NEAR(direction.Norm(), 1.0, 3e-3) << phi;
    }
    // A copy comes without data.
    std::unique_ptr<QelConnectSmooth> copy(smoothing->Clone());
    EXPECT_EQ(copy->Run(), 0);
  }
}

}  // namespace
}  // namespace galvorn
