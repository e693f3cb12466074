/*
 * Checks computations that tie curves to surfaces and to each other: projection onto a cone and a
 * plane, the corner between two p-curves, the merging of coincident curves and the validity check
 * of a curve. Results are held against a reference found another way, such as a point-by-point
 * distance search or a closed formula. Projections and corners are read as soon as they are
 * created, while distance, merging and check objects are run first. Counts and pointers that later
 * lines rely on are asserted, so that a failure ends the test before they are used.
 */
#include "galvorn/platform/analysis/check_curve.h"
#include "galvorn/platform/analysis/corner.h"
#include "galvorn/platform/analysis/curve_projection.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/analysis/edge_curve_computation.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/math/point_2d.h"
#include "measuring_fixture.h"

namespace galvorn {
namespace {

using CurveOnSurface = MeasuringTest;

TEST_F(CurveOnSurface, CircleAroundAConeProjectsOverTheFullTurn) {
  const QelMathAxis frame = sample_surfaces::Frame();
  const QelSurface* cone = factory->CreateCone(frame, 8, 1.1, 0, Qel2PI, 2, 27);
  // A circle about the axis, off the cone, that starts away from its seam.
  const QelCurve* circle = factory->CreateCircle(
      14, {frame.EvalPoint(0, 0, 9), frame.GetFirstDirection(), frame.GetSecondDirection()}, 0.7,
      0.7 + Qel2PI);
  // The nearest points keep one height on the cone and turn through every angle, so the image has
  // to cross the seam. It must still come back as one curve, not as two pieces split there.
  const auto projection =
      Own(QelCreateProjection(factory, nullptr, circle, nullptr, cone, nullptr));
  ASSERT_EQ(projection->GetNumberOfCurves(), 1);
  EXPECT_EQ(projection->GetCurveLimits(), circle->GetLimits());
  const QelPCurve* pcurve = projection->GetPCurve();
  // The origin is only a starting value: the loop moves the point, and each move needs a new Run
  // before the parameter and distance are read.
  const auto nearest = Own(QelCreateDistanceMin(factory, QelMathO, cone, QelSkillAdvanced));
  double largest = 0;
  for (int i = 0; i <= 200; ++i) {
    const QelCrvParam t(i / 200.0, circle->GetLimits());
    nearest->SetPoint(circle->EvalPoint(t));
    nearest->Run();
    // On a p-line the parameter is only affine in that of the curve.
    EXPECT_THAT(pcurve->EvalPoint(QelCrvParam(i / 200.0, pcurve->GetLimits())),
                IsNear(cone->EvalPoint(nearest->GetSurParam()), factory->GetResolution(0) / 10));
    largest = std::max(largest, nearest->GetDistance());
  }
  // By symmetry about the axis the distance is the same all round, so sampling it at 201 points
  // cannot miss a higher value.
  EXPECT_NEAR(projection->GetDistance(), largest, 1e-9);
}

// Projection along a plane's normal is affine, so it carries a NURBS curve over without
// approximation. Hence the fixed 1e-11 here, where the cone is allowed a tenth of the resolution.
TEST_F(CurveOnSurface, NurbsProjectsExactlyOnAPlane) {
  QelPlane* plane = sample_surfaces::Plane(*factory);
  const QelMathPlane& frame = plane->GetPlane();
  const QelCurve* curve = RandomCurve(RandomKnots(3, 4), true, frame.EvalPoint(5, 5));
  const auto projection =
      Own(QelCreateProjection(factory, nullptr, curve, nullptr, plane, nullptr));
  ASSERT_EQ(projection->GetNumberOfCurves(), 1);
  const QelPCurve* image = projection->GetPCurve();
  const QelCrvLimits limits = projection->GetCurveLimits();
  for (int i = 0; i <= 100; ++i) {
    const QelCrvParam t(i / 100.0, limits);
    // The raw parameter is passed on, not a ratio of the limits: the image must keep the
    // parametrization of the curve itself.
    EXPECT_THAT(image->EvalPoint(QelCrvParam(t.GetParam())),
                IsNear(frame.Project(curve->EvalPoint(t)), 1e-11));
  }
}

// Two lines of a plane cross at the angle a: the centre of a circle of radius R that touches both
// lies where their offsets by R cross, and the feet are its projections on them.
TEST_F(CurveOnSurface, CornerBetweenTwoLinesOnEachChoiceOfSides) {
  const QelSurface* plane = sample_surfaces::Plane(*factory);
  const QelMathPoint2D crossing(3, 4);
  const QelMathVector2D first(1, 0);
  const QelMathVector2D second(std::cos(0.8), std::sin(0.8));
  // The crossing is the middle of each segment, with 10 on either side. The feet lie at most 1.5 /
  // tan(0.4), about 3.55, from it, so they stay on the segments for every choice of sides.
  const auto segment = [&](const QelMathVector2D& direction) {
    const QelMathPoint2D start = crossing - direction * 10;
    const QelMathPoint2D end = crossing + direction * 10;
    return factory->CreatePLine(plane->CreateParam(start.GetX(), start.GetY()),
                                plane->CreateParam(end.GetX(), end.GetY()), plane);
  };
  const QelPCurve* a = segment(first);
  const QelPCurve* b = segment(second);
  const auto footOn = [](const QelPCurve* curve, const QelCrvParam& t) {
    QelUVDerivatives uv;
    curve->EvalUVDerivatives(t, 0, uv);
    return QelMathPoint2D(uv[0].GetX(), uv[0].GetY());
  };
  const double radius = 1.5;
  const auto left = [](const QelMathVector2D& d) { return QelMathVector2D(-d.GetY(), d.GetX()); };
  for (const int firstSide : {1, -1}) {
    for (const int secondSide : {1, -1}) {
      SCOPED_TRACE(testing::Message() << firstSide << ", " << secondSide);
      // C = X + s d1 + R s1 n1 = X + t d2 + R s2 n2, so s d1 - t d2 = R (s2 n2 - s1 n1).
      const QelMathVector2D shift =
          left(second) * (radius * secondSide) - left(first) * (radius * firstSide);
      const double determinant = first.Cross(second);
      // Crossing the equation above with d2 removes t, and crossing it with d1 removes s. With
      // both sides 1, s is about -0.634 and t about 0.634, which puts the centre near (2.366,
      // 5.5).
      const double s = shift.Cross(second) / determinant;
      const double t = shift.Cross(first) / determinant;
      const QelMathPoint2D centre = crossing + first * s + left(first) * (radius * firstSide);
      const auto corner =
          Own(QelCreateCornerPCrvPCrv(factory, a, b, radius, firstSide, secondSide));
      // Four circles of this radius touch both lines, one in each angle; the two signs must single
      // out one.
      ASSERT_EQ(corner->GetNumberOfPoints(), 1);
      const QelSurParam found = corner->GetCenter();
      EXPECT_THAT(QelMathPoint2D(found.GetU(), found.GetV()), IsNear(centre, 1e-10));
      EXPECT_THAT(footOn(a, corner->GetCrvParam(1)), IsNear(crossing + first * s, 1e-10));
      EXPECT_THAT(footOn(b, corner->GetCrvParam(2)), IsNear(crossing + second * t, 1e-10));
    }
  }
}

TEST_F(CurveOnSurface, EdgeCurveMergesWhereTheCurvesCoincide) {
  // The quarter circle of radius 7 is rational, the circle has the parameter of its length: no
  // affine map ties them.
  const QelCurve* quarter = QuarterCircle(7);
  const QelCurve* circle = factory->CreateCircle(7, {QelMathO, QelMathK}, -1, 1);
  const auto computation = Own(QelCreateEdgeCurveComputation(factory, nullptr, quarter, circle));
  computation->Run();
  const QelEdgeCurve* merged = computation->GetEdgeCurve();
  ASSERT_NE(merged, nullptr);
  // The leaves come in the order in which the curves were given, and the limits of the merged
  // curve are in the parameter of the first, the quarter circle.
  QelEdgeCurveIterator leaves(merged);
  const QelCurve* onFirst = leaves.Next();
  const QelCurve* onSecond = leaves.Next();
  ASSERT_EQ(onFirst, quarter);
  ASSERT_EQ(onSecond, circle);
  const QelCrvLimits limits = merged->GetLimits();
  // They share the angles 0 to 1.
  EXPECT_NEAR(limits.GetLowValue(), 3, 1e-9);
  // The circle ends at the angle 1 while the quarter goes on, so the shared part must stop there,
  // near (3.782, 5.890).
  EXPECT_THAT(quarter->EvalPoint(limits.GetHigh()),
              IsNear(QelMathPoint(7 * std::cos(1.0), 7 * std::sin(1.0), 0), 1e-6));
  for (int i = 0; i <= 100; ++i) {
    const QelCrvParam t(i / 100.0, limits);
    // The conversion has to follow the nonlinear relation between the two parameters; matching the
    // ends alone would leave the points between them apart.
    EXPECT_THAT(onSecond->EvalPoint(merged->ConvertParam(t, merged, onSecond)),
                IsNear(onFirst->EvalPoint(t), factory->GetResolution(0) / 10));
  }

  // Concentric arcs 0.1 apart share no stretch, and the outcome is a null edge curve.
  const QelCurve* apart = factory->CreateCircle(7.1, {QelMathO, QelMathK}, -1, 1);
  const auto parting = Own(QelCreateEdgeCurveComputation(factory, nullptr, quarter, apart));
  parting->Run();
  EXPECT_EQ(parting->GetEdgeCurve(), nullptr);
}

TEST_F(CurveOnSurface, CheckRefusesACurveThatStaysAtAPole) {
  const QelSurface* sphere = sample_surfaces::Sphere(*factory);
  const QelSurLimits box = sphere->GetMaxLimits();
  // The line spans the full range of u at the highest v, so it is long in parameters while its
  // points in space all fall on the pole.
  const QelCurve* atPole =
      factory->CreatePLine(sphere->CreateParam(box.GetULow(), box.GetVHigh()),
                           sphere->CreateParam(box.GetUHigh(), box.GetVHigh()), sphere);
  const auto check = Own(QelCreateCheckCurve(factory, nullptr, atPole));
  check->Run();
  const auto faults = check->GetCheckResult();
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0]->GetId(), QelCheckCurve::kTooShort);

  // A proper curve must yield an empty list, which shows that the fault above comes from the
  // collapsed curve.
  const auto sound = Own(QelCreateCheckCurve(factory, nullptr, QuarterCircle(7)));
  sound->Run();
  EXPECT_TRUE(sound->GetCheckResult().empty());
}

}  // namespace
}  // namespace galvorn
