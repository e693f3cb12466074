// Parameters, limits, and what is particular to one kind of curve.

#include <cmath>
#include <functional>
#include <memory>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/spline_curve.h"
#include "galvorn/platform/math/circle.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "platform/geometry/curve_kinds.h"
#include "support/curve_checks.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

using Curve = GeometryTest;

// Checks how curves number their arcs and handle limits, then what single kinds promise: periodic
// windows, basis evaluation, edits, helices, interpolation, p-lines and refusals. Expected values
// come from hand-worked numbers or from EvalByBasis, which sums the basis functions independently
// of the curve's own evaluators. The curves live in the factory of the fixture, so most tests
// simply create them and leave them there. Tests that edit a curve depend on the order of their
// steps, since limits and knots set earlier decide what later calls return.
QelMathSetOfPointsND SetOf(std::initializer_list<QelMathPoint> points) {
  QelMathSetOfPointsND set(3);
  for (const QelMathPoint& point : points) set.AddPoint(point);
  return set;
}

/// The definition: the sum of w N P over the sum of w N. Without weights, `order` > 0 gives the
/// sum of N^(order) P instead.
QelMathPoint EvalByBasis(const QelNurbsCurve& curve, double t, int order = 0) {
  const QelKnotVector& knots = *curve.GetKnotVector();
  const int count = knots.GetDegree() + 1;
  int arc = 0;
  double local = 0;
  knots.ConvertGlobalToLocalParameter(t, local, arc);
  // One row of count values for each order from 0 up; the sum below reads the row of the requested
  // order.
  std::vector<double> basis((order + 1) * count);
  knots.EvalBasis(arc, local, order, basis.data());
  QelMathPoint sum;
  double weight = 0;
  for (int j = 0; j < count; ++j) {
    // Ranks start at 1 but wrapping works from 0, hence the - 1 and + 1. On a periodic curve the
    // arcs near the seam thereby reuse the first control points.
    const int rank = knots.WrapControlPointIndex(knots.GetFirstControlPointOfArc(arc) - 1 + j) + 1;
    const double factor = basis[order * count + j] * curve.GetOneWeight(rank);
    sum += curve.GetOneControlPoint(rank) * factor;
    weight += factor;
  }
  // The derivatives of the basis functions sum to zero, so dividing by weight would be meaningless
  // for order > 0.
  return order > 0 ? sum : sum / weight;
}

TEST_F(Curve, ArcOfAParameterPicksTheSideOfAKnot) {
  const QelNurbsCurve* corner = MakeNurbs(factory, 1, {{0, 0, 0}, {6, 0, 0}, {6, 5, 0}});
  const double knot = corner->GetKnotVector()->GetKnotValue(2);
  const QelMathVector alongX(1, 0, 0);
  const QelMathVector alongY(0, 1, 0);

  // A bare global value on a knot belongs to the arc that starts there, so the tangent already
  // follows the second leg.
  EXPECT_THAT(corner->EvalFirstDeriv(corner->CreateParam(knot)), IsAlong(alongY, 0));
  // The first arc starts at 2, so the local value knot - 2 on arc 1 is the knot itself reached
  // from the left. The global value is the same, yet the tangent is that of the first leg.
  const QelCrvParam endOfFirst(1, knot - 2, corner->GetParamReference());
  EXPECT_EQ(endOfFirst.GetParam(), knot);
  EXPECT_THAT(corner->EvalFirstDeriv(endOfFirst), IsAlong(alongX, 0));
  EXPECT_EQ(QelCrvParam(1.0, corner->GetArcLimits(1)).GetArc(), 1);
  EXPECT_EQ(QelCrvParam(0.0, corner->GetArcLimits(2)).GetArc(), 2);
  EXPECT_EQ(corner->CreateParam(9).GetArc(), 2);
  EXPECT_EQ(corner->CreateParam(8).GetLocalParam(), 8 - knot);
  // The value 8 lies on arc 2. An arc that does not hold the value, or does not exist, must not
  // steer the evaluation.
  for (int wrongArc : {1, 0, 77}) {
    EXPECT_THAT(corner->EvalFirstDeriv(QelCrvParam::OnArc(8, wrongArc, nullptr)),
                IsAlong(alongY, 0));
  }
}

TEST_F(Curve, PCurveEndingOnACreaseOfItsSupportKeepsItsOwnSide) {
  // Of degree 1 in u, so the surface may change direction at an inner u knot.
  const QelSurface* folded = sample_surfaces::Nurbs(*factory, false, 1, 2);
  const double crease = folded->GetKnotVectorU()->GetKnotValue(2);
  // Reaches the crease from both sides; whichever side the evaluator preferred by default, one of
  // the two would fail without the p-curve's own side.
  for (double other : {crease - 3, crease + 3}) {
    const QelPLine* arriving = factory->CreatePLine({other, 4}, {crease, 4}, folded);
    const QelPLine* leaving = factory->CreatePLine({crease, 4}, {other, 4}, folded);
    // Along u the surface is linear within a patch, so the derivative halfway must hold right up
    // to the crease.
    const QelMathVector inside = arriving->EvalFirstDeriv({0.5, arriving->GetLimits()});
    EXPECT_THAT(arriving->EvalFirstDeriv(arriving->GetEndLimit()), IsNear(inside, 1e-12));
    EXPECT_THAT(leaving->EvalFirstDeriv(leaving->GetStartLimit()), IsNear(-inside, 1e-12));
  }
}

TEST_F(Curve, LimitsSortCombineAndClip) {
  QelCrvLimits limits(5.0, 2.0);
  // The new low end passes the old high end; setting the high end next must still give [7, 8].
  limits.SetLow(QelCrvParam(7));
  limits.SetHigh(QelCrvParam(8));
  EXPECT_EQ(limits, QelCrvLimits(7.0, 8.0));
  // A union with empty limits changes nothing. The next one spans the gap and gives [1, 8].
  limits.SetToUnion({});
  limits.SetToUnion({1.0, 3.0});
  // With t going to -2 t + 1, 1 becomes -1 and 8 becomes -15, so the ends trade places and must be
  // sorted again.
  limits.ApplyTransformation1D({-2, 1});
  EXPECT_EQ(limits, QelCrvLimits(-15.0, -1.0));
  EXPECT_EQ(limits.DistanceTo(QelCrvParam(2)), 3);
  // Touching at one value leaves that value, which is not empty; the next intersection, with [0,
  // 4], is.
  limits.SetToIntersection({-1.0, 4.0});
  EXPECT_EQ(limits, QelCrvLimits(-1.0, -1.0));
  limits.SetToIntersection({0.0, 4.0});
  EXPECT_TRUE(limits.IsEmpty());
  // The box runs from (0, 2) to (8, 6). With u held fixed, v = 5 counts: it lies at 3/4 of [2, 6],
  // and 10 + 0.75 * 10 = 17.5.
  EXPECT_EQ(QelCrvLimits(10.0, 20.0).GetEquivalentParam({0, 2, 8, 6}, {2, 5}, QelIsoParameterU),
            QelCrvParam(17.5));

  QelCurve* nurbs = MakeTwistedNurbs(factory);
  // Sorted, then clipped to the end of the curve at 9.
  nurbs->SetLimits({40.0, 3.0});
  EXPECT_EQ(nurbs->GetLimits(), QelCrvLimits(3.0, 9.0));
  EXPECT_EQ(nurbs->GetLimits().GetReference(), nurbs->GetParamReference());

  QelCrvEvalResult result;
  nurbs->Eval({2.1, 8.3}, 1, QelCrvEvalCommand::EvalPoint, result);
  EXPECT_EQ(result.GetPoint(0), nurbs->EvalPoint(nurbs->CreateParam(8.3)));
}

TEST_F(Curve, PeriodicWindowFollowsTheLimits) {
  QelCircle* circle = MakeArc(factory, 2, 1, 3);
  EXPECT_TRUE(circle->IsClosed());
  // With radius 2 the parameter is twice the angle, so -8 means -4 radians. The asked length of
  // 108 exceeds a turn of 4 pi, so the start is kept and the end cut to one turn.
  circle->SetLimits({-8.0, 100.0});
  EXPECT_DOUBLE_EQ(circle->GetStartAngle(), -4);
  EXPECT_DOUBLE_EQ(circle->GetEndAngle(), -4 + Qel2PI);
  EXPECT_EQ(circle->GetMaxLimits(), circle->GetLimits());
  circle->SetLimits({30.0, 32.0});
  QelCrvParam found;
  // 8 pi is two turns at this radius, so this point is also that of parameter 29. The answer must
  // be 29, just below the limits [30, 32].
  circle->GetParam(circle->EvalPoint(circle->CreateParam(29 - 8 * QelPI)), found);
  EXPECT_NEAR(found.GetParam(), 29, 1e-12) << "the turn nearest to the limits";

  QelNurbsCurve* loop = MakePeriodicNurbs(factory);
  // The period is 7, so the window of maximal limits moves to begin at the new start: [4, 11].
  loop->SetLimits({4.0, 9.5});
  EXPECT_EQ(loop->GetMaxLimits(), QelCrvLimits(4.0, 11.0));
  EXPECT_EQ(loop->GetEndLimit().GetArc(), 8);
  EXPECT_NEAR(loop->GetEndLimit().GetLocalParam(), 0.6, 1e-14);
  // Arc numbers run on across the seam instead of wrapping, so 0 is the arc before arc 1.
  EXPECT_EQ(loop->CreateParam(-2).GetArc(), 0);
  EXPECT_EQ(loop->SplitAtKnots({}).size(), 5u);
  // A range of 37 covers more than five periods, on both sides of the base one.
  EXPECT_LE(DeviationFrom(*loop, [&](double t) { return EvalByBasis(*loop, t); }, {-16.0, 21.0}),
            1e-12);
}

TEST_F(Curve, NurbsMatchesItsBasisAtEveryDegree) {
  // Cubics and quintics have evaluators of their own; 10 is the first degree past the power form.
  for (int degree : {1, 2, 3, 5, 9, 10}) {
    for (bool rational : {false, true}) {
      const QelNurbsCurve* curve = MakeTwistedNurbs(factory, degree, rational);
      EXPECT_LE(DeviationFrom(*curve, [&](double t) { return EvalByBasis(*curve, t); }), 6e-11)
          << degree;
      // EvalByBasis gives derivatives without weights only.
      if (rational) continue;
      for (int order = 1; order <= 3; ++order) {
        for (const double ratio : {-0.05, 0.02, 0.37, 0.81, 1.0, 1.05}) {
          const QelCrvParam t(ratio, curve->GetLimits());
          QelMathVector derivatives[4];
          // Results start at slot 1, so derivatives[order] matches its order; slot 0 stays unused.
          curve->Eval(t, QelCrvEvalCommand::EvalUpToThirdDerivative, nullptr, &derivatives[1],
                      &derivatives[2], &derivatives[3]);
          const QelMathVector expected(EvalByBasis(*curve, t.GetParam(), order));
          // The bound grows with the size of the derivative, which can be large at high degree,
          // and stays absolute near zero.
          EXPECT_THAT(derivatives[order], IsNear(expected, 1e-10 * (1 + expected.Norm())))
              << "degree " << degree << ", order " << order << " at " << ratio;
        }
      }
    }
  }
}

TEST_F(Curve, AnEditShowsAtOnceWithTheBitsOfAFreshCopy) {
  for (QelNurbsCurve* curve : {MakeTwistedNurbs(factory, 2, true), MakePeriodicNurbs(factory)}) {
    const QelMathFunctionX* f[3];
    // Fetched once, before the edits, and not again in the loop: the same functions must show each
    // moved control point.
    curve->GetEquations(f[0], f[1], f[2]);
    for (int rank = 1; rank <= curve->GetNumberOfControlPoints(); ++rank) {
      curve->SetOneControlPoint(rank, curve->GetOneControlPoint(rank) + QelMathVector(1, 2, 3));
      const QelCurve* fresh = QelCloneGeometry(curve, factory);
      const auto viewed = [&](double t) {
        return QelMathPoint(f[0]->Eval(t), f[1]->Eval(t), f[2]->Eval(t));
      };
      // A deviation of exactly 0, so anything the curve keeps from before the edit would show up.
      EXPECT_EQ(DeviationFrom(*fresh, viewed), 0) << rank;
    }

    const QelKnotVector* knots = curve->GetKnotVector();
    curve->SetLimits({3.0, 4.0});
    // Passes the curve its own knot vector, which must survive as the same object. The false drops
    // the weights, and the limits return from [3, 4] to the full knot range.
    curve->Set(*knots, false, curve->GetControlPoints());
    EXPECT_EQ(curve->GetKnotVector(), knots);
    EXPECT_EQ(curve->GetLimits(), QelCrvLimits(knots->GetFirstKnot(), knots->GetLastKnot()));
    EXPECT_LE(DeviationFrom(*curve, [&](double t) { return EvalByBasis(*curve, t); }), 1e-12);
    curve->GetArcEquations(2, f[0], f[1], f[2]);
    // Without weights an arc is a plain polynomial, including on the curve that was rational
    // before.
    EXPECT_NE(FunctionToPolynom(f[0]), nullptr);
  }
}

TEST_F(Curve, HelixWindsAtUnitSpeed) {
  const QelMathLine axis(QelMathPoint(1, 2, -3), QelMathVector(2, -1, 2));
  const QelMathPoint start(6, 3, 1);
  for (int orientation : {1, -1}) {
    const QelHelix* helix = factory->CreateHelix(axis, start, 0, 5 * QelPIBY2, 4, orientation);
    // An angle of 5 pi / 2 is a turn and a quarter: the point ends a quarter turn round, raised by
    // 1.25 * 4 = 5 along the axis.
    const QelMathPoint end =
        QelMathTransformation(orientation * QelPIBY2, axis) * start + axis.GetDirection() * 5.0;
    EXPECT_THAT(helix->GetStartPoint(), IsNear(start, 1e-12));
    EXPECT_THAT(helix->EvalPoint(helix->GetEndLimit()), IsNear(end, 1e-12));
    EXPECT_NEAR(helix->EvalFirstDeriv(helix->CreateParam(3)).Norm(), 1, 1e-14);
  }
  // A start on the axis has radius 0, so the helix shrinks to a segment: one turn climbs from 2 to
  // 6.
  const QelHelix* onAxis = factory->CreateHelix(axis, axis.EvalPoint(2), 0, Qel2PI, 4, 1);
  EXPECT_THAT(onAxis->EvalPoint(onAxis->GetEndLimit()), IsNear(axis.EvalPoint(6), 1e-12));
}

// Past 2^32 radians the rounding of the angle is all that is left of the points: refused.
TEST_F(Curve, HelixRefusesAnAngleBeyondItsRounding) {
  struct Case {
    // Over [0, 1] the rate equals the total angle. 2^32 is about 4.29e9, so 4e9 passes and 5e9
    // does not, whatever the sign.
    double angleRate;  // radians a unit of parameter, over [0, 1]
    bool accepted;
  };
  for (const Case& c :
       {Case{4e9, true}, Case{-4e9, true}, Case{5e9, false}, Case{-2.2e26, false}}) {
    QelHelixDefinition definition;
    definition.angleFactor = c.angleRate;
    const auto create = [&] { factory->CreateHelix(definition, 0, 1); };
    if (c.accepted) {
      EXPECT_NO_THROW(create()) << c.angleRate;
    } else {
      EXPECT_THROW(create(), QelError) << c.angleRate;
    }
  }
}

// Sixteen samples a quarter turn, up to the bound of samples, which a long spring reaches: it says
// so, and keeps to the bound.
TEST_F(Curve, SamplesStopAtTheirBoundAndSaySo) {
  const QelMathLine axis(QelMathPoint(1, 2, -3), QelMathVector(2, -1, 2));
  for (const double turns : {10.0, 2000.0}) {
    SCOPED_TRACE(turns);
    const QelHelix* helix =
        factory->CreateHelix(axis, QelMathPoint(6, 3, 1), 0, turns * Qel2PI, 0.5, 1);
    // Created before the sampling, so that it sees the report.
    const QelReportCounter reports;
    const std::size_t count = helix->GetSampleParams(helix->GetLimits()).size();
    EXPECT_LE(count, (std::size_t{1} << 16) + 1);
    // There are 64 samples a turn: ten turns need over 640, while 2000 would need over 128000 and
    // must stop at 65537 at most.
    EXPECT_EQ(count > 4 * 16 * turns, turns < 1000);
    EXPECT_EQ(reports.GetCount(QelReportKind::kDebug) > 0, turns > 1000);
  }
}

TEST_F(Curve, InterpolatingCurvesMeetTheirData) {
  // The chords are 5, 0 and 13 long, which gives the limits [0, 18]; the repeated point adds no
  // length.
  const QelMathSetOfPointsND points = SetOf({{0, 1, 2}, {0, 4, 6}, {0, 4, 6}, {12, 9, 6}});
  const QelNurbsCurve* natural = factory->CreateInterpolatingCurve(points, 2, 0, 1);
  EXPECT_EQ(natural->GetLimits(), QelCrvLimits(0.0, 18.0));
  // The arguments 2, 0, 1 choose which coordinate of the data becomes x, y and z, so (0, 4, 6) at
  // length 5 is read as (6, 0, 4).
  EXPECT_THAT(natural->EvalPoint(natural->CreateParam(5)), IsNear(QelMathPoint(6, 0, 4), 1e-12));
  for (const QelCrvParam& end : {natural->GetStartLimit(), natural->GetEndLimit()}) {
    EXPECT_LE(natural->EvalSecondDeriv(end).Norm(), 1e-13);
  }
  EXPECT_TRUE(factory->CreateInterpolatingCurve(SetOf({{0, 1, 2}, {3, 4, 6}}))->IsStraight());

  const double parameters[] = {1, 2, 4, 7};
  const double first[] = {9, 2, -1};
  const double last[] = {9, 0.5, 3};
  // Explicit parameters keep the repeated point apart, at 2 and 4. Here u is coordinate 2 and v
  // coordinate 1, for the points as for the end slopes: (9, 0.5, 3) is read as (3, 0.5).
  const QelPNurbs* clamped = factory->CreateInterpolatingPNurbs(
      points, parameters, first, last, 2, 1, sample_surfaces::Torus(*factory));
  EXPECT_LE(clamped->EvalSurParam(clamped->CreateParam(4)).DistanceTo({6, 4}), 1e-12);
  QelMathVector2D slope;
  clamped->EvalUV(clamped->GetEndLimit(), QelCrvEvalCommand::EvalFirstDerivative, nullptr, &slope);
  EXPECT_THAT(slope, IsNear(QelMathVector2D(3, 0.5), 1e-12));

  const QelSplineCurve* quintic = MakeQuinticSpline(factory);
  // The middle term is the second derivative of 8 sin(0.7 t), as 8 * 0.49 = 3.92. It is read on
  // the left arc.
  const QelMathVector second(0.3, -3.92 * std::sin(0.7 * 5.5), 0.4);
  EXPECT_THAT(quintic->EvalSecondDeriv(quintic->CreateParam(5.5).OnLeftArc()),
              IsNear(second, 1e-11));
  // Degree 5 less multiplicity 3 leaves two continuous derivatives at the knot.
  EXPECT_EQ(quintic->GetKnotVector()->GetKnotMultiplicity(2), 3);
}

TEST_F(Curve, IsoPLinesTakeTheFreeCoordinateAndKnowTheirShape) {
  const QelSurface* cone = sample_surfaces::Cone(*factory);
  QelPLine* parallel = factory->CreatePLine({3, 11}, {20, 11}, cone);
  // With v fixed, the parameter is u itself, not a ratio or a length.
  EXPECT_EQ(parallel->GetLimits(), QelCrvLimits(3.0, 20.0));
  EXPECT_EQ(parallel->GetIsoParameter(), QelIsoParameterV);
  EXPECT_TRUE(parallel->IsClosed());

  // The caller owns the returned curve. A null or another type must stop the test before the cast
  // below.
  const std::unique_ptr<QelMathCurve> shape(parallel->GetMathCurve());
  ASSERT_TRUE(shape && shape->IsATypeOf(QelMathCircleType));
  const auto& circle = static_cast<const QelMathCircle&>(*shape);
  const QelMathAxis frame = sample_surfaces::Frame();
  // The value v = 11 runs along a ruling at an angle of 1.1 to the base plane, so it adds 11 cos
  // 1.1 to the radius 8 and 11 sin 1.1 to the height.
  EXPECT_NEAR(circle.GetRadius(), 8 + 11 * std::cos(1.1), 1e-12);
  EXPECT_THAT(circle.GetCenter(), IsNear(frame.EvalPoint(0, 0, 11 * std::sin(1.1)), 1e-12));
  EXPECT_THAT(circle.GetPlane().GetNormal(), IsAlong(frame.GetThirdDirection(), 1e-12));

  const QelPLine* ruling = factory->CreatePLine({5, 20}, {5, 4}, cone);
  EXPECT_EQ(ruling->GetIsoParameter(), QelIsoParameterU);
  EXPECT_EQ(ruling->GetIsoValue(), QelSurParam(5, 20));
  EXPECT_TRUE(ruling->IsStraight());
  EXPECT_EQ(factory->CreatePLine({3, 11}, {20, 12}, cone)->GetMathCurve(), nullptr);

  const QelPLine* point = factory->CreatePLine({3, 11}, {3, 11}, cone);
  QelCrvParam param;
  EXPECT_EQ(point->GetIsoParameter(), QelIsoParameterUV);
  // Both coordinates are fixed, so no parameter can be told from another and the search must fail,
  // even for the point itself.
  EXPECT_FALSE(point->GetParam(QelSurParam(3, 11), param));

  parallel->SetLimits({-500.0, 20.0});
  EXPECT_EQ(parallel->GetLimits(), QelCrvLimits(-500.0, 20.0)) << "it may leave its support";
}

TEST_F(Curve, ThreePointPCircleRunsCounterClockwise) {
  const QelSurface* plane = sample_surfaces::Plane(*factory);
  const QelSurParam a(9, 2);
  const QelSurParam b(4, 7);
  const QelSurParam c(-1, 2);
  // The circle has centre (4, 2) and radius 5, with a, b and c at 0, 90 and 180 degrees. Given in
  // either order, the arc must start at a and pass b halfway.
  for (const QelPCircle* arc :
       {factory->CreatePCircle(a, b, c, plane), factory->CreatePCircle(c, b, a, plane)}) {
    EXPECT_LE(arc->EvalSurParam(arc->GetStartLimit()).DistanceTo(a), 1e-12);
    EXPECT_LE(arc->EvalSurParam({0.5, arc->GetLimits()}).DistanceTo(b), 1e-12);
  }
}

TEST_F(Curve, ConfusionAndInvarianceCompareMovedPoints) {
  const QelMathLine axis(SkewPlane().GetOrigin(), SkewPlane().GetNormal());
  const QelCircle* shorter = MakeArc(factory, 12, 0, 1);
  const QelCircle* longer = MakeArc(factory, 12, 1.5, 4);
  // Turned by 2, the short arc covers 2 to 3, within 1.5 to 4; one arc may hold the other in
  // either order. Turned by 1.4 it starts at 1.4, before the long one, and fails.
  EXPECT_TRUE(shorter->IsConfused({2, axis}, longer));
  EXPECT_TRUE(longer->IsConfused({-2, axis}, shorter));
  EXPECT_FALSE(shorter->IsConfused({1.4, axis}, longer));
  EXPECT_FALSE(shorter->IsConfused({2, axis}, MakeArc(factory, 12.002, 1.5, 4)));
  EXPECT_TRUE(shorter->IsInvariant({Qel2PI, axis}));
  // The circle as a whole falls on itself, but its points move, and that is what counts.
  EXPECT_FALSE(factory->CreateCircle(12, SkewPlane())->IsInvariant({0.1, axis}));
}

TEST_F(Curve, ForeignDataKeepsTheLimitsOfItsCurveThroughAClone) {
  QelForeignCurve* curve = factory->CreateForeignCurve(CreateForeignWave());
  curve->SetLimits({2.0, 7.0});
  QelCrvLimits ofData;
  // Asks the data of the clone, not the curve, so the curve must have passed its limits on. They
  // were clipped at 6, the end of the data.
  QelCloneGeometry(curve, factory)->GetData()->GetLimits(ofData);
  EXPECT_EQ(ofData, QelCrvLimits(2.0, 6.0));
}

TEST_F(Curve, RefusalsLeaveNothingInTheFactory) {
  const QelSurface* plane = sample_surfaces::Plane(*factory);
  const QelKnotVector cubic(3);
  const std::vector<QelMathPoint> poles = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 1}};
  const std::vector<QelMathPoint> withNan = {{0, 0, 0}, {1, NAN, 0}, {2, 1, 0}, {3, 1, 1}};
  const double weights[] = {1, 0, 1, 1};
  const double equal[] = {1, 1};
  const QelMathSetOfPointsND two = SetOf({{0, 0, 0}, {1, 1, 1}});
  // Neither matrix is a motion with an even scale: one slants the axes, the other reverses their
  // orientation.
  const QelMathTransformation shear(QelMath3x3Matrix({1, 0, 0}, {0.1, 1, 0}, {0, 0, 1}), {});
  const QelMathTransformation mirror = QelMathTransformation::Affinity(QelMathOIJK, 1, 1, -1);
  // Pairs the expected error code with the call. Nothing runs until the loop below, so the object
  // count can be taken first.
  const std::vector<std::pair<unsigned, std::function<void()>>> refusals = {
      {0x20008, [&] { factory->CreateCircle(0, SkewPlane()); }},
      {4, [&] { factory->CreateCircle(3, SkewPlane(), 2, 2); }},
      {4,
       [&] {
         // The end angle comes before the start angle.
         factory->CreatePCircle(3, {0, 0}, 2, 1, plane);
       }},
      {0x20008,
       [&] {
         // Three points on one line have no circle.
         factory->CreatePCircle({0, 0}, {1, 1}, {3, 3}, plane);
       }},
      {0x20008, [&] { factory->CreateNurbsCurve(QelKnotVector(4), false, poles); }},
      {0x20008, [&] { factory->CreateNurbsCurve(cubic, true, poles, weights); }},
      {0x20003, [&] { factory->CreateNurbsCurve(cubic, true, poles, nullptr); }},
      {0x20008, [&] { factory->CreateNurbsCurve(cubic, false, withNan); }},
      {0x20008, [&] { factory->CreateSplineCurve(equal, two, two, two); }},
      {0x20008,
       [&] {
         // Equal points give a total length of 0, hence no parameters to spread them over.
         factory->CreateInterpolatingCurve(SetOf({{1, 2, 3}, {1, 2, 3}}));
       }},
      {0x20008, [&] { factory->CreateLine(poles[0], withNan[1]); }},
      {0x20003,
       [&] {
         factory->CreatePLine({0, 0}, {1, 1}, nullptr);
       }},
      {0x20008,
       [&] {
         factory->CreatePLine({0, 0}, {NAN, 1}, plane);
       }},
      {0x20008, [&] { factory->CreateForeignCurve(CreateForeignWave(1)); }},
      {0x20003, [&] { factory->CreateSimCurve(nullptr); }},
      {0x20008, [&] { QelTransfoManager(shear, factory); }},
      {0x20008, [&] { QelTransfoManager(mirror, factory); }}};

  // Expects one object fewer at the end, namely the plane removed on the last line; anything a
  // refused call left behind would spoil the count.
  const ObjectCountCheck check(factory, -1);
  for (std::size_t i = 0; i < refusals.size(); ++i) {
    EXPECT_TRUE(RaisesCode<QelGeometricObjectsInputError>(refusals[i].first, refusals[i].second))
        << i;
  }
  // Points too close together give a null line instead of an error.
  EXPECT_EQ(factory->CreateLine(poles[1], poles[1] + QelMathVector(0, 1e-7, 0)), nullptr);
  factory->Remove(plane);  // no refused p-curve still holds it
}

}  // namespace
}  // namespace galvorn
