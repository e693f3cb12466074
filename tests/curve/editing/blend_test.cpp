/*
 * Builds blend curves between circles, NURBS curves and a segment, and checks how they join their
 * supports, what trimming leaves and how bad input is refused. The curves come from the fixture's
 * factory; a blend operator held by a unique_ptr is configured with continuity, orientation or
 * trim mode, and then Run, Beginning and Next come before its curve is read. JetOf reduces the
 * blend and its supports to the same geometric quantities, so ends with different parametrisations
 * can be compared. Several tests also count factory objects, to show that a run leaves nothing
 * extra behind.
 */
#include <cmath>
#include <memory>

#include "galvorn/curve/editing/blend.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/multiform/multiform.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"

namespace galvorn {
namespace {

using test::DerivativeAt;

/// Point, unit tangent and curvature vector of a curve at a parameter.
struct Jet {
  QelMathPoint point;
  QelMathVector tangent;
  QelMathVector curvature;
};

Jet JetOf(const QelMathNurbsMultiForm& mf, double t) {
  const QelMathVector d1 = DerivativeAt(mf, t, 1), d2 = DerivativeAt(mf, t, 2);
  const QelMathVector unit = d1.Normalized();
  // Dropping the part of d2 along the tangent and dividing by the squared speed makes the result
  // independent of parametrisation. A blend over [0, 1] can therefore be compared with a circle
  // run by arc length. The first derivative must not vanish.
  return {mf.EvalPoint(t), unit, (d2 - unit * d2.Dot(unit)) / d1.SquareNorm()};
}

/// By the curve's own evaluation: a multiform of a circle is only an approximation.
Jet JetOf(const QelCurve* curve, double t) {
  QelMathPoint point;
  QelMathVector d1, d2;
  curve->Eval(QelCrvParam(t, curve->GetParamReference()), QelEvalUpToOrder(2), &point, &d1, &d2);
  const QelMathVector unit = d1.Normalized();
  return {point, unit, (d2 - unit * d2.Dot(unit)) / d1.SquareNorm()};
}

double Angle(const QelMathVector& a, const QelMathVector& b) {
  // atan2 stays accurate near 0 and pi, where an arc cosine loses digits, and the vectors need not
  // be unit. The result lies in [0, pi].
  return std::atan2(a.Cross(b).Norm(), a.Dot(b));
}

/// A circle's parameter is its arc length: the blend points 19 and 14 lie at the angles 1.9 and
/// 0.7, inside both arcs.
class BlendTest : public GeometryTest {
 protected:
  // With radius 10 the arc from 0.3 to 2.8 covers the parameters 3 to 28; the large one, with
  // radius 20, covers -10 to 44.
  QelCircle* small = factory->CreateCircle(10, SkewPlane(), 0.3, 2.8);
  QelCircle* large = factory->CreateCircle(
      20, QelMathPlane({40, -5, 12}, {0.3, 1, 0.2}, {-1, 0.4, 0.6}), -0.5, 2.2);
};

TEST_F(BlendTest, CurvatureBlendOfTwoCirclesIsG2AtBothEnds) {
  for (const bool newest : {false, true}) {
    const QelCrvParam p1(19, small->GetParamReference()), p2(14, large->GetParamReference());
    std::unique_ptr<QelBlendCurve> blend(
        QelCreateBlendCurve(factory, small, p1, large, p2, QelSkillAdvanced));
    // The first pass keeps the configuration the operator was created with, the second takes the
    // fixture's; both must meet the same bounds.
    if (newest) blend->SetSoftwareConfiguration(config);
    int o1 = 0, o2 = 0;
    blend->ComputeOrientations(o1, o2, 1);
    blend->SetContinuity(1, 2);
    blend->SetContinuity(2, 2);
    blend->Run();
    ASSERT_EQ(blend->GetNumberOfResults(), 1);
    blend->Beginning();
    ASSERT_TRUE(blend->Next());
    const QelNurbsCurve* curve = blend->GetCurve();
    const QelMathNurbsMultiForm arc(nullptr, curve, nullptr);
    // Point, tangent and curvature at each end make six conditions, hence six poles and degree 2 +
    // 2 + 1 = 5.
    EXPECT_EQ(arc.GetDegree(), 5);
    EXPECT_EQ(arc.GetKnotVector()->GetLastKnot(), 1.0);  // [0, scale]

    const Jet ends[2] = {JetOf(arc, 0.0), JetOf(arc, 1.0)};
    const Jet circles[2] = {JetOf(small, 19), JetOf(large, 14)};
    const double radii[2] = {10, 20};
    for (int i = 0; i < 2; ++i) {
      EXPECT_LT(ends[i].point.DistanceTo(circles[i].point), 1e-12) << newest << i;
      const double angle = Angle(ends[i].tangent, circles[i].tangent);
      // The blend may run against the circle's parameter, so an angle near pi counts as parallel
      // too.
      EXPECT_LT(std::min(angle, QelPI - angle), 1e-10) << newest << i;
      EXPECT_NEAR(ends[i].curvature.Norm(), 1 / radii[i], 1e-9) << newest << i;
      // Reversing a curve flips its tangent but not its curvature vector, so this comparison needs
      // no folding. The norms expected above are 1/10 and 1/20.
      EXPECT_LT((ends[i].curvature - circles[i].curvature).Norm(), 1e-9) << newest << i;
    }
    // The blend leaves the small circle forward, and arrives at the large one against it.
    EXPECT_GT(ends[0].tangent.Dot(circles[0].tangent) * o1, 0);
    EXPECT_LT(ends[1].tangent.Dot(circles[1].tangent) * o2, 0);
    // The single result was consumed by the first Next.
    EXPECT_FALSE(blend->Next());
  }
}

TEST_F(BlendTest, DegreeFollowsContinuities) {
  // The parameter 1.2 lies before the small arc, which starts at 3. Without trim mode the blend is
  // still made there.
  const QelCrvParam p1(1.2, small->GetParamReference()), p2(1.5, large->GetParamReference());
  // The degree is c1 + c2 + 1: continuities 2 and 1 give 4, and so five control points on a single
  // arc.
  const struct {
    int c1, c2, degree;
  } cases[] = {{0, 0, 1}, {1, 1, 3}, {0, 2, 3}, {2, 1, 4}, {2, 2, 5}};
  for (const bool newest : {false, true}) {
    for (const auto& c : cases) {
      std::unique_ptr<QelBlendCurve> blend(
          QelCreateBlendCurve(factory, small, p1, large, p2, QelSkillAdvanced));
      if (newest) blend->SetSoftwareConfiguration(config);
      blend->SetContinuity(1, c.c1);
      blend->SetContinuity(2, c.c2);
      blend->Run();
      blend->Beginning();
      blend->Next();
      EXPECT_EQ(blend->GetCurve()->GetNumberOfControlPoints(), c.degree + 1);
    }
  }
}

TEST_F(BlendTest, TrimModeKeepsThePiecesBehindTheBlendAndLaterRunsRedefineThem) {
  // A NURBS curve, and a segment, which goes through the conversion.
  QelNurbsCurve* twisted = MakeTwistedNurbs(factory);
  QelCurve* segment = MakeSegment(factory);
  const QelCrvParam p1(6.1, twisted->GetParamReference());
  const QelCrvLimits range = segment->GetLimits();
  // A parameter built from limits is a fraction of them: 0.35 is 35 % of the way along the
  // segment, and 1.0 below is its end.
  const QelCrvParam p2(0.35, range);
  std::unique_ptr<QelBlendCurve> blend(
      QelCreateBlendCurve(factory, twisted, p1, segment, p2, QelSkillAdvanced));
  blend->SetSoftwareConfiguration(config);
  blend->SetOrientation(2, -1);
  blend->SetTrimMode(1);
  blend->Run();
  blend->Beginning();
  blend->Next();
  QelNurbsCurve* curve = blend->GetCurve();
  QelNurbsCurve* first = blend->GetFirstTrimmedCurve();
  QelNurbsCurve* second = blend->GetSecondTrimmedCurve();
  // Stops here on a null piece, before the multiforms below read it.
  ASSERT_TRUE(first && second);
  // The first curve is kept up to the blend, the segment from it on.
  const QelMathNurbsMultiForm a(nullptr, first, nullptr), b(nullptr, second, nullptr);
  const auto at = [](const QelCurve* c, const QelCrvParam& t) { return c->EvalPoint(t); };
  EXPECT_LT(a.EvalPoint(a.GetKnotVector()->GetFirstKnot()).DistanceTo(JetOf(twisted, 2).point),
            1e-9);
  EXPECT_LT(a.EvalPoint(a.GetKnotVector()->GetLastKnot()).DistanceTo(at(twisted, p1)), 1e-9);
  EXPECT_LT(b.EvalPoint(b.GetKnotVector()->GetFirstKnot()).DistanceTo(at(segment, p2)), 1e-9);
  EXPECT_LT(b.EvalPoint(b.GetKnotVector()->GetLastKnot())
                .DistanceTo(at(segment, QelCrvParam(1.0, range))),
            1e-9);

  blend->SetContinuity(1, 2);
  // Counted after the first run, so the second may redefine its three curves but add none.
  const int objects = factory->GetNumberOfObjects();
  blend->Run();
  blend->Beginning();
  blend->Next();
  // The same objects come back with new geometry, so a pointer kept from an earlier run sees its
  // curve change.
  EXPECT_EQ(blend->GetCurve(), curve);
  EXPECT_EQ(blend->GetFirstTrimmedCurve(), first);
  // Five poles mean degree 4 = 2 + 1 + 1: end 1 was raised to 2, while end 2 keeps its default,
  // which this count shows to be 1.
  EXPECT_EQ(curve->GetNumberOfControlPoints(), 5);
  EXPECT_EQ(factory->GetNumberOfObjects(), objects);
}

TEST_F(BlendTest, TrimModeOnConicsFindsTheBlendPointOnTheConversion) {
  // The circles go through the conversion: each piece ends at the blend point.
  const QelCrvParam p1(19, small->GetParamReference()), p2(14, large->GetParamReference());
  std::unique_ptr<QelBlendCurve> blend(
      QelCreateBlendCurve(factory, small, p1, large, p2, QelSkillAdvanced));
  blend->SetSoftwareConfiguration(config);
  blend->SetOrientation(2, -1);
  blend->SetTrimMode(1);
  blend->Run();
  blend->Beginning();
  ASSERT_TRUE(blend->Next());
  const QelMathNurbsMultiForm a(nullptr, blend->GetFirstTrimmedCurve(), nullptr);
  const QelMathNurbsMultiForm b(nullptr, blend->GetSecondTrimmedCurve(), nullptr);
  const auto first = [](const QelMathNurbsMultiForm& m) {
    return m.EvalPoint(m.GetKnotVector()->GetFirstKnot());
  };
  const auto last = [](const QelMathNurbsMultiForm& m) {
    return m.EvalPoint(m.GetKnotVector()->GetLastKnot());
  };
  // The outer ends of the pieces must be the arcs' own: the low limit of the small circle and the
  // high limit of the large one.
  const QelCrvLimits limits[2] = {small->GetLimits(), large->GetLimits()};
  EXPECT_LT(first(a).DistanceTo(small->EvalPoint(limits[0].GetLow())), 1e-9);
  EXPECT_LT(last(a).DistanceTo(small->EvalPoint(p1)), 1e-9);
  EXPECT_LT(first(b).DistanceTo(large->EvalPoint(p2)), 1e-9);
  EXPECT_LT(last(b).DistanceTo(large->EvalPoint(limits[1].GetHigh())), 1e-9);

  // A blend point before the arc has no counterpart on the conversion: the error reaches the
  // caller and the converted curve leaves the factory.
  std::unique_ptr<QelBlendCurve> off(QelCreateBlendCurve(
      factory, small, QelCrvParam(1.9, small->GetParamReference()), large, p2, QelSkillAdvanced));
  // The parameter 1.9 is an arc length, so on radius 10 it is the angle 0.19, short of the arc's
  // start at 0.3.
  off->SetTrimMode(1);
  const int objects = factory->GetNumberOfObjects();
  EXPECT_THROW(off->Run(), QelError);
  EXPECT_EQ(factory->GetNumberOfObjects(), objects);
}

TEST_F(BlendTest, TrimAtTheStartOfACurveGivesItWhole) {
  QelNurbsCurve* twisted = MakeTwistedNurbs(factory);
  // 2.0 is the first knot of the curve, whose domain is [2, 9]; the other end of the blend lies on
  // the same curve at 8.
  const QelCrvParam start(2.0, twisted->GetParamReference());
  std::unique_ptr<QelBlendCurve> blend(
      QelCreateBlendCurve(factory, twisted, start, twisted,
                          QelCrvParam(8, twisted->GetParamReference()), QelSkillAdvanced));
  blend->SetTrimMode(1);
  blend->Run();
  blend->Beginning();
  blend->Next();
  // Nothing lies before the start: the whole curve stands for the piece.
  const QelMathNurbsMultiForm whole(nullptr, blend->GetFirstTrimmedCurve(), nullptr);
  EXPECT_EQ(whole.GetKnotVector()->GetFirstKnot(), 2.0);
  EXPECT_EQ(whole.GetKnotVector()->GetLastKnot(), 9.0);
}

TEST_F(BlendTest, CoincidentPointsGiveFinitePoles) {
  // Both ends at one point: the chord has no direction.
  QelCircle* other = factory->CreateCircle(10, SkewPlane(), 0.3, 2.8);
  // The two circles are separate objects with equal geometry, so equal parameters give the same
  // point.
  const QelCrvParam p(1.0, small->GetParamReference()), q(1.0, other->GetParamReference());
  std::unique_ptr<QelBlendCurve> blend(
      QelCreateBlendCurve(factory, small, p, other, q, QelSkillAdvanced));
  blend->SetSoftwareConfiguration(config);
  blend->Run();
  blend->Beginning();
  blend->Next();
  const QelNurbsCurve* curve = blend->GetCurve();
  // Control points are numbered from 1. Only finiteness is asked: normalising a zero chord would
  // put NaN in the poles.
  for (int i = 1; i <= curve->GetNumberOfControlPoints(); ++i) {
    const QelMathPoint& pole = curve->GetOneControlPoint(i);
    EXPECT_TRUE(std::isfinite(pole[0]) && std::isfinite(pole[1]) && std::isfinite(pole[2])) << i;
  }
}

TEST_F(BlendTest, RefusesMissingInputAndGettersWithoutResult) {
  const QelCrvParam p(1.0, small->GetParamReference());
  // A null curve and a null factory are both refused at creation with the same code, so no
  // operator comes back to be deleted.
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20003, [&] { QelCreateBlendCurve(factory, nullptr, p, large, p); }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20003, [&] { QelCreateBlendCurve(nullptr, small, p, large, p); }));
  std::unique_ptr<QelBlendCurve> blend(
      QelCreateBlendCurve(factory, small, p, large, p, QelSkillAdvanced));
  // Before any Run there are no results: iteration ends at once, and the getters raise a code of
  // their own instead of returning null.
  EXPECT_EQ(blend->GetNumberOfResults(), 0);
  EXPECT_FALSE(blend->Next());
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20001, [&] { blend->GetCurve(); }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20001, [&] { blend->GetSecondTrimmedCurve(); }));
}

}  // namespace
}  // namespace galvorn
