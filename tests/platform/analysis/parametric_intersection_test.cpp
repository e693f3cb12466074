#include <cmath>

#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/axis.h"
#include "measuring_fixture.h"

namespace galvorn {
namespace {

class ParametricIntersectionTest : public MeasuringTest {
 protected:
  QelPLine* Segment(double u0, double v0, double u1, double v1, const QelSurface* support) const {
    return factory->CreatePLine(QelSurParam(u0, v0), QelSurParam(u1, v1), support);
  }

  /// (u, v) of a p-curve at a parameter.
  static QelMathPoint2D UV(const QelPCurve& curve, const QelCrvParam& param) {
    const QelSurParam at = curve.EvalSurParam(param);
    return {at.GetU(), at.GetV()};
  }

  /// Of radius 1, so that its parameters are its angles.
  QelSphere* sphere =
      factory->CreateSphere(sample_surfaces::Frame(), 1, 0.2, 4, -QelPIBY2, QelPIBY2);
};

TEST_F(ParametricIntersectionTest, CollapsedBorderIsALineInTheParameterPlane) {
  // Along the pole border every point is the pole, so in space the two curves meet along the whole
  // border; in (u, v) they cross once, at the end of the second.
  QelPLine* border = Segment(0.5, QelPIBY2, 3, QelPIBY2, sphere);
  QelPLine* meridian = Segment(1.7, -1.2, 1.7, QelPIBY2, sphere);
  QelPLine* diagonal = Segment(0.6, -1, 3.5, 1.2, sphere);
  auto atPole = Own(QelCreateParametricIntersection(factory, nullptr, border, nullptr, meridian));
  ASSERT_EQ(atPole->GetNumberOfPoints(), 1);
  EXPECT_EQ(atPole->GetNumberOfCurves(), 0);
  EXPECT_THAT(UV(*border, atPole->GetCrvParam(1)), IsNear(QelMathPoint2D(1.7, QelPIBY2), 1e-9));
  EXPECT_EQ(atPole->GetCrvParam(2).GetParam(), meridian->GetEndLimit().GetParam());
  EXPECT_THAT(atPole->GetCartesianPoint()->GetMathPoint(),
              IsNear(sphere->EvalPoint(sphere->CreateParam(1, QelPIBY2)), 1e-9));

  // An inner crossing, found again when the first curve is limited to a stretch that holds it,
  // and not when it is limited to one that does not.
  auto crossing =
      Own(QelCreateParametricIntersection(factory, nullptr, meridian, nullptr, diagonal));
  ASSERT_EQ(crossing->GetNumberOfPoints(), 1);
  // The diagonal reaches u = 1.7 at 1.1 / 2.9 of its way.
  const double v = -1 + 2.2 * (1.1 / 2.9);
  EXPECT_THAT(UV(*meridian, crossing->GetCrvParam(1)), IsNear(QelMathPoint2D(1.7, v), 1e-9));
  EXPECT_THAT(UV(*diagonal, crossing->GetCrvParam(2)), IsNear(QelMathPoint2D(1.7, v), 1e-9));
  const QelCrvParam at = crossing->GetCrvParam(1);
  const QelCrvLimits before(meridian->GetStartLimit().GetParam(), at.GetParam() - 0.1,
                            meridian->GetParamReference());
  auto limited =
      Own(QelCreateParametricIntersection(factory, nullptr, meridian, &before, diagonal));
  EXPECT_EQ(limited->GetNumberOfPoints(), 0);
}

TEST_F(ParametricIntersectionTest, OverlapGivesAnEdgeCurveOfTheOriginals) {
  QelPLine* first = Segment(0.5, 0.1, 3, 0.1, sphere);
  QelPLine* second = Segment(2.5, 0.1, 1, 0.1, sphere);  // the other way
  auto overlap = Own(QelCreateParametricIntersection(factory, nullptr, first, nullptr, second));
  ASSERT_EQ(overlap->GetNumberOfCurves(), 1);
  const QelCrvLimits onFirst = overlap->GetCurveLimits(1);
  EXPECT_THAT(UV(*first, onFirst.GetLow()), IsNear(QelMathPoint2D(1, 0.1), 1e-9));
  EXPECT_THAT(UV(*first, onFirst.GetHigh()), IsNear(QelMathPoint2D(2.5, 0.1), 1e-9));
  QelEdgeCurve* edge = overlap->GetEdgeCurve();
  ASSERT_NE(edge, nullptr);
  EXPECT_THAT(edge->EvalPoint(edge->GetStartLimit()),
              IsNear(sphere->EvalPoint(sphere->CreateParam(1, 0.1)), 1e-6));
}

TEST_F(ParametricIntersectionTest, RefusesCurvesOnDifferentSupports) {
  QelPlane* plane = factory->CreatePlane(tilted);
  QelPLine* onSphere = Segment(0.5, 0.1, 3, 0.1, sphere);
  QelPLine* onPlane = Segment(0.5, 0.1, 3, 0.1, plane);
  EXPECT_EQ(RaisedCode([&] {
              Own(QelCreateParametricIntersection(factory, nullptr, onSphere, nullptr, onPlane));
            }),
            kBadValue);
  EXPECT_EQ(RaisedCode([&] {
              Own(QelCreateParametricIntersection(factory, nullptr, onSphere, nullptr, nullptr));
            }),
            kNullInput);

  // The operator outlives the curves and their support.
  QelPLine* other = Segment(1, -0.5, 1, 0.5, sphere);
  auto kept = Own(QelCreateParametricIntersection(factory, nullptr, onSphere, nullptr, other));
  factory->Remove(other);
  factory->Remove(onSphere);
  factory->Remove(sphere);
  kept.reset();
}

}  // namespace
}  // namespace galvorn
