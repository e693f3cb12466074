/*
 * Checks queries about the shape of curves and surfaces: where their continuity breaks, their
 * curvature and normals, the smallest line, plane or space that holds them, and whether places or
 * stretches coincide. Shapes are built so that the answer is known in closed form, or the answer
 * is compared with central differences. Analyses of continuity take their order and mode first,
 * then Run, and only then give their list of breaks; the local analyses answer straight from a
 * surface or curve and a parameter.
 */
#include "galvorn/platform/analysis/affine_support.h"
#include "galvorn/platform/analysis/check_curve.h"
#include "galvorn/platform/analysis/confusion.h"
#include "galvorn/platform/analysis/continuity_analysis.h"
#include "galvorn/platform/analysis/local_analysis.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/spline/multiform.h"
#include "measuring_fixture.h"
#include "surface_with_breaks.h"

namespace galvorn {
namespace {

using testing::DoubleNear;
using testing::ElementsAre;
using testing::IsEmpty;

class ShapeQuery : public MeasuringTest {
 protected:
  static std::vector<double> Discontinuities(const QelCurve* curve, int order, bool inUV = false) {
    const auto analysis = Own(QelCreateCrvContAnalysis(nullptr, curve, curve->GetLimits()));
    // The order and the choice of the parameter plane are settings of the analysis, so both have
    // to be made before Run.
    analysis->SetOrder(order);
    if (inUV) analysis->SetParametricAnalysis();
    analysis->Run();
    std::vector<double> found;
    for (int j = 0; j < analysis->GetNumberOfDiscontinuities(); ++j) {
      found.push_back(analysis->GetDiscontinuity(j).GetParam());
    }
    return found;
  }

  /// (u, v, |u - 4| v) on [1, 9] x [0, 2]: creased along u = 4, with a smooth knot at u = 7.
  QelNurbsSurface* Creased() const {
    // At degree 1 each pole lies at its knot, so using the knots as x makes x equal u. The slope
    // in u is -v before 4 and v on both sides of 7, which is why only u = 4 is a crease.
    const double knots[] = {1, 4, 7, 9};
    QelMathGridOfPoints poles(4, 2);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 2; ++j) poles(i, j) = {knots[i], 2.0 * j, std::abs(knots[i] - 4) * 2 * j};
    }
    return factory->CreateNurbsSurface(QelKnotVector::CreateClamped(1, knots, 1),
                                       QelKnotVector::CreateOneArc(1, 0, 2), false, poles);
  }

  QelSphere* WholeSphere() const {
    return factory->CreateSphere({}, 15, 0, Qel2PI, -QelPIBY2, QelPIBY2);
  }
};

TEST_F(ShapeQuery, InsertedKnotIsNoDiscontinuityUntilAPoleMoves) {
  const QelMathPoint poles[] = {{900, 0, 0}, {903, 5, 1}, {907, -2, 4}, {912, 3, 0}};
  QelMathNurbsMultiForm form(nullptr, poles, 0, QelKnotVector::CreateOneArc(3, 2, 7), 3, 1);
  // Three insertions into a cubic of 4 poles give 7 and split it into two arcs at 3.5. The knots
  // alone now promise no more than a continuous curve, but the shape is unchanged.
  form.KnotInsertion(3.5, 3);
  QelNurbsCurve* curve = factory->CreateNurbsCurve(*form.GetKnotVector(), false,
                                                   std::span(form.GetControlPoints(), 7));
  EXPECT_THAT(Discontinuities(curve, 3), IsEmpty());
  // This order lists the knot for its multiplicity, though no derivative jumps there.
  EXPECT_THAT(Discontinuities(curve, QelEveryBreakOrder), ElementsAre(3.5));
  EXPECT_EQ(QelContinuityQuery::GetMinContinuity(curve), 2);

  // The arcs meet at pole 4, counted from 1. Pole 2 enters the second derivative at the joint but
  // not the first, so moving it leaves continuity 1; moving pole 3 as well breaks the tangent and
  // leaves 0.
  curve->SetOneControlPoint(2, curve->GetOneControlPoint(2) + QelMathVector(0, 0, 1e-4));
  EXPECT_THAT(Discontinuities(curve, 2), ElementsAre(3.5));
  EXPECT_EQ(QelContinuityQuery::GetMinContinuity(curve), 1);
  curve->SetOneControlPoint(3, curve->GetOneControlPoint(3) + QelMathVector(0, 0, 1e-4));
  EXPECT_EQ(QelContinuityQuery::GetMinContinuity(curve), 0);
  // The broken joint is now the end of the limits, and a break counts only inside them.
  const QelCrvLimits upToKnot(2, 3.5);
  EXPECT_EQ(QelContinuityQuery::GetMinContinuity(curve, &upToKnot), 2);
}

TEST_F(ShapeQuery, PCurveBreaksWhereItCrossesACrease) {
  // u = 2 + 24 t (1 - t) goes out over u = 4 and 7 and comes back.
  const double poles[] = {2, 0.2, 14, 1, 2, 1.8};
  const QelCurve* curve = factory->CreatePNurbs(QelKnotVector(2), false, poles, nullptr, Creased());
  // u = 4 needs t (1 - t) = 1 / 12, so t = 0.5 -+ sqrt(1 / 4 - 1 / 12), about 0.092 and 0.908.
  const double half = std::sqrt(1.0 / 6);
  EXPECT_THAT(Discontinuities(curve, 1),
              ElementsAre(DoubleNear(0.5 - half, 1e-14), DoubleNear(0.5 + half, 1e-14)));
  EXPECT_EQ(Discontinuities(curve, 2).size(), 2u);
  // Asking for every break adds the two crossings of the smooth knot at u = 7. In the parameter
  // plane the curve is a single arc and has none.
  EXPECT_EQ(Discontinuities(curve, QelEveryBreakOrder).size(), 4u);
  EXPECT_THAT(Discontinuities(curve, 2, true), IsEmpty());
  // This line runs along the crease without crossing it, so nothing jumps along the curve.
  EXPECT_THAT(Discontinuities(factory->CreatePLine({4, 0}, {4, 2}, Creased()), 2), IsEmpty());
  EXPECT_THAT(
      Discontinuities(
          factory->CreatePLine({3, -4}, {41, 19}, sample_surfaces::Nurbs(*factory, true)), 2),
      IsEmpty());
}

TEST_F(ShapeQuery, SurfaceReportsItsCreaseInTheRightDirection) {
  const QelSurface* surface = Creased();
  const auto analysis = Own(QelCreateSurContAnalysis(surface, surface->GetLimits()));
  analysis->Run();
  EXPECT_EQ(analysis->GetNumberOfDiscontinuities(1), 0);
  ASSERT_EQ(analysis->GetNumberOfDiscontinuities(2), 1);
  // Direction 2 lists values of u, the lines along which v runs; direction 1 lists values of v.
  EXPECT_EQ(analysis->GetDiscontinuity(2, 0), 4);
  EXPECT_EQ(RaisedCode([&] { analysis->GetDiscontinuity(2, 1); }), kNoSolution);

  // The crease is the lower u border of these limits, so it no longer counts, and the knot at u =
  // 7 is smooth.
  const QelSurLimits beyondCrease(4, 0, 9, 2);
  EXPECT_EQ(QelContinuityQuery::GetMinContinuity(surface, 0, nullptr), 0);
  EXPECT_EQ(QelContinuityQuery::GetMinContinuity(surface, 0, &beyondCrease), 2);
  EXPECT_EQ(QelContinuityQuery::GetMinContinuity(sample_surfaces::Nurbs(*factory, true, 3, 2)), 1);
}

// Above the third order a NURBS surface is compared on derivatives of its own: each knot line
// counts from the order just above its continuity, rational and far out too, and along v, where
// the surface is a cubic, nothing beyond. A kind that gives no such derivatives counts every line.
TEST_F(ShapeQuery, SurfaceBreaksAreFoundToTheOrderAskedAboveTheThird) {
  const std::vector<int> multiplicities = {3, 1, 2, 4, 1};
  for (const int degree : {5, 7}) {
    for (const bool rational : {false, true}) {
      for (const double x0 : {0.0, 1e4}) {
        SCOPED_TRACE(testing::Message() << degree << (rational ? " rational " : " ") << x0);
        const QelNurbsSurface* surface =
            SurfaceWithBreaks(*factory, degree, multiplicities, rational, x0, degree);
        for (int order = 0; order <= degree + 1; ++order) {
          const auto analysis = Own(QelCreateSurContAnalysis(surface, surface->GetLimits()));
          analysis->SetOrder(order);
          analysis->Run();
          std::vector<double> expected;
          for (std::size_t i = 0; i < multiplicities.size(); ++i) {
            // A knot of multiplicity m leaves degree - m continuous derivatives. At degree 5 and
            // order 4 the multiplicities 3, 2 and 4 leave 2, 3 and 1 and are breaks, while the two
            // single knots leave 4 and are not.
            if (degree - multiplicities[i] < order) {
              // Knots count from 1 and the first is the start of the surface, so interior knot i,
              // counted from 0, is at i + 2.
              expected.push_back(surface->GetKnotVectorU()->GetKnotValue(int(i) + 2));
            }
          }
          std::vector<double> found;
          for (int k = 0; k < analysis->GetNumberOfDiscontinuities(2); ++k) {
            found.push_back(analysis->GetDiscontinuity(2, k));
          }
          EXPECT_EQ(found, expected) << "order " << order;
          EXPECT_EQ(analysis->GetNumberOfDiscontinuities(1), order >= 3 ? 1 : 0) << order;
        }
      }
    }
  }
  // A single knot at degree 6 leaves the base five continuous derivatives and its offset four, so
  // order 4 has no real break here; the line is reported all the same.
  const QelSurface* offset =
      factory->CreateOffsetSurface(SurfaceWithBreaks(*factory, 6, {1}, false, 0, 3), 0.01);
  const auto analysis = Own(QelCreateSurContAnalysis(offset, offset->GetLimits()));
  analysis->SetOrder(4);
  analysis->Run();
  EXPECT_EQ(analysis->GetNumberOfDiscontinuities(2), 1);
  EXPECT_EQ(RaisedCode([&] { analysis->SetOrder(QelMaxSurfaceBreakOrder + 1); }), 0x20008);
}

// The derivatives along one parameter agree with the partials up to the third order and with
// differences of the order below above it; along a polynomial direction they end at its degree.
TEST_F(ShapeQuery, DerivativesAlongOneParameterGoToAnyOrder) {
  for (const bool rational : {false, true}) {
    SCOPED_TRACE(rational);
    const QelNurbsSurface* surface = SurfaceWithBreaks(*factory, 6, {2, 1}, rational, 300, 11);
    for (const int direction : {1, 2}) {
      // The surface has degree 6 along u and is a cubic along v.
      const int degree = direction == 1 ? 6 : 3;
      for (const double ratio : {0.13, 0.58, 0.91}) {
        const QelSurParam at(ratio, 1 - ratio, surface->GetLimits());
        QelMathVector along[9];
        surface->EvalDerivativesAlong(at, direction, 8, along);
        QelSurEvalLocal local;
        surface->Eval(at, 3, local);
        for (int k = 0; k <= 3; ++k) {
          const QelMathVector& partial =
              direction == 1 ? local.GetPartial(k, 0) : local.GetPartial(0, k);
          // The points lie about 300 from the origin, so rounding is measured against that size
          // and not only against the derivative.
          EXPECT_LE((along[k] - partial).Norm(), 1e-12 * (300 + partial.Norm())) << direction << k;
        }
        const double h = 1e-5;
        for (int k = 1; k <= 8; ++k) {
          QelMathVector before[9], after[9];
          const QelMathVector2D step =
              direction == 1 ? QelMathVector2D(h, 0) : QelMathVector2D(0, h);
          // Each order is checked against the central difference of the one below. Both places
          // need to stay in the same knot span, since the high orders jump at a knot.
          surface->EvalDerivativesAlong(at - step, direction, k - 1, before);
          surface->EvalDerivativesAlong(at + step, direction, k - 1, after);
          const QelMathVector differenced = (after[k - 1] - before[k - 1]) / (2 * h);
          // Dividing by 2 h multiplies the rounding of the lower order by 5e4, so its size has to
          // enter the bound when the derivative itself is small.
          const double size = std::max(along[k].Norm(), after[k - 1].Norm());
          EXPECT_LE((along[k] - differenced).Norm(), 1e-4 * size + 1e-9) << direction << k;
          // Only a polynomial runs out of derivatives: orders 7 and 8 along u and 4 to 8 along v
          // are exactly zero. A rational surface has no such end.
          if (!rational && k > degree) {
            EXPECT_EQ(along[k].Norm(), 0) << direction << k;
          }
        }
      }
    }
  }
}

TEST_F(ShapeQuery, CurvatureOfCurves) {
  const QelCurve* arc = QuarterCircle(7);
  const QelLocalAnalysis1D onArc(arc, arc->CreateParam(3.6));
  EXPECT_NEAR(onArc.GetCurvature(), 1.0 / 7, 1e-14);
  EXPECT_THAT(onArc.GetMainNormal(),
              IsAlong(QelMathO - arc->EvalPoint(arc->CreateParam(3.6)), 1e-13));

  // The poles are in line but unevenly spaced, so the second derivative is (1.6, 3.2, 4.8) and not
  // zero. It is parallel to the tangent, which makes the curvature zero and leaves no main normal
  // to give.
  const QelLocalAnalysis1D straight(Bezier({{0, 0, 0}, {0.1, 0.2, 0.3}, {1, 2, 3}}, 0, 1),
                                    QelCrvParam(0.3));
  EXPECT_TRUE(straight.IsLine());
  EXPECT_EQ(straight.GetCurvature(), 0);
  EXPECT_EQ(RaisedCode([&] { straight.GetMainNormal(); }), kNoSolution);
}

TEST_F(ShapeQuery, CurvaturesOfATorusFollowEuler) {
  const QelSurface* torus = sample_surfaces::Torus(*factory);
  // Parameters are lengths, angle times radius: 1.3 around the axis and 0.9 around the tube.
  const QelSurParam at(25 * 1.3, 7 * 0.9);
  QelMathVector su;
  QelMathVector sv;
  torus->EvalFirstDeriv(at, su, sv);
  const QelLocalAnalysis2D local(torus, at);
  double du = 0;
  double dv = 0;
  // The cross product adds a part along the normal, which the projection has to drop; only the
  // parts 3 and 4 in the tangent plane come back through du and dv.
  ASSERT_EQ(local.ProjectVector(su.Normalized() * 3 + sv.Normalized() * 4 + su.Cross(sv), du, dv),
            0);
  EXPECT_THAT(su * du + sv * dv, IsNear(su.Normalized() * 3 + sv.Normalized() * 4, 1e-12));
  const double parallel = -std::cos(0.9) / (25 + 7 * std::cos(0.9));
  // The direction is 3 to 4 between the parallel and the meridian, so by Euler's formula their
  // curvatures weigh 9 / 25 = 0.36 and 16 / 25 = 0.64. The meridian's is -1 / 7.
  EXPECT_NEAR(local.GetCurvatureAlongDirection(du, dv), 0.36 * parallel - 0.64 / 7, 1e-13);
  // On the inner equator the radius is 25 - 7 = 18 while u is scaled for 25, so a length of 0.1
  // takes 0.1 * 25 / 18 of u. That is more than the 0.1 needed in v, and the larger is given.
  EXPECT_NEAR(QelComputeUVTolerance::QelGetUVTolerance(nullptr, torus, {0, 7 * QelPI}, 0.1),
              0.1 * 25 / 18, 1e-13);
}

TEST_F(ShapeQuery, NormalDerivativesMatchDifferences) {
  const QelSurNormal normal(sample_surfaces::Nurbs(*factory, true));
  const auto eval = [&](double u, double v) {
    std::array<QelMathVector, 3> values;
    EXPECT_TRUE(normal.EvalUpToFirstDeriv(u, v, values[0], values[1], values[2]));
    return values;
  };
  constexpr double kStep = 1e-4;
  const auto alongU = [&](int i) {
    // Index 0 is the normal and 1 and 2 its derivatives along u and v, so differences of index 0
    // check the first derivatives and differences of 1 and 2 the second ones.
    return (eval(11 + kStep, 3)[i] - eval(11 - kStep, 3)[i]) / (2 * kStep);
  };
  const auto alongV = [&](int i) {
    return (eval(11, 3 + kStep)[i] - eval(11, 3 - kStep)[i]) / (2 * kStep);
  };
  QelMathVector n, nu, nv, nuu, nuv, nvv;
  ASSERT_TRUE(normal.EvalUpToSecondDeriv(11, 3, n, nu, nv, nuu, nuv, nvv));
  // The differences would agree just as well for a normal turned the other way, so its side is
  // checked by itself.
  EXPECT_GT(n.GetZ(), 0.5);
  EXPECT_THAT(nu, IsNear(alongU(0), 1e-8));
  EXPECT_THAT(nv, IsNear(alongV(0), 1e-8));
  EXPECT_THAT(nuu, IsNear(alongU(1), 1e-8));
  EXPECT_THAT(nuv, IsNear(alongV(1), 1e-8));
  EXPECT_THAT(nvv, IsNear(alongV(2), 1e-8));
}

TEST_F(ShapeQuery, APoleIsSingular) {
  const QelSurface* sphere = WholeSphere();
  const QelSurParam pole(3, 15 * QelPIBY2);
  const QelLocalAnalysis2D local(sphere, pole);
  double du = 5;
  double dv = 6;
  // A result of 1 reports that the vector could not be projected, and du keeps the value it had.
  EXPECT_EQ(local.ProjectVector({1, 0, 0}, du, dv), 1);
  EXPECT_EQ(du, 5);
  // A null direction gives curvature 0 even at the pole; a real direction there raises an error.
  EXPECT_EQ(local.GetCurvatureAlongDirection(0, 0), 0);
  EXPECT_EQ(RaisedCode([&] { local.GetCurvatureAlongDirection(0, 1); }), kNoSolution);
  QelMathVector n, nu, nv;
  EXPECT_FALSE(QelSurNormal(sphere).EvalUpToFirstDeriv(pole.GetU(), pole.GetV(), n, nu, nv));
  // Moving along u does not move the point at the pole, so the tolerance is the full turn, 15
  // times 2 pi.
  EXPECT_DOUBLE_EQ(QelComputeUVTolerance::QelGetUVTolerance(nullptr, sphere, pole, 0.1),
                   15 * Qel2PI);

  // A line of constant v over 40 of u turns by 40 / 15 radians. At 0.01 below the pole that is an
  // arc about 0.027 long and is accepted; at the pole it shrinks to one point, which is the single
  // fault.
  const auto faults = [&](double v) {
    const auto check =
        Own(QelCreateCheckCurve(factory, nullptr, factory->CreatePLine({0, v}, {40, v}, sphere)));
    check->Run();
    return check->GetCheckResult();
  };
  EXPECT_TRUE(faults(pole.GetV() - 0.01).empty());
  ASSERT_EQ(faults(pole.GetV()).size(), 1u);
  EXPECT_EQ(faults(pole.GetV())[0]->GetId(), 14u);
}

TEST_F(ShapeQuery, AffineSupportIsTheSmallestWithinTheResolution) {
  // The two inner vertices are moved to either side of a straight line by `aside`, and the first
  // also leaves the plane by `above`. Offsets of 3e-4 are ignored, while 5e-3 and 1e-2 each add a
  // dimension.
  const auto dimension = [&](double aside, double above) {
    const QelCurve* curve =
        Polyline({tilted.EvalPoint(0, 0), tilted.EvalPoint(9, aside) + tilted.GetNormal() * above,
                  tilted.EvalPoint(20, -aside), tilted.EvalPoint(30, 0)});
    return Own(CreateCurveAffineSupport(factory, curve))->GetDimension();
  };
  EXPECT_EQ(dimension(3e-4, 0), 1);
  EXPECT_EQ(dimension(5e-3, 0), 2);
  EXPECT_EQ(dimension(4, 3e-4), 2);
  EXPECT_EQ(dimension(4, 1e-2), 3);

  // An unbounded axis that leaves the plane by 1e-7 radian is in it, near the circle.
  const QelMathVector direction = tilted.GetSecondDirection() + tilted.GetNormal() * 1e-7;
  const QelCurve* curves[] = {factory->CreateLine(tilted.EvalPoint(20, 50), direction),
                              factory->CreateCircle(5, tilted)};
  const auto support = Own(QelCreateCurveAffineSupport(factory, nullptr, curves, nullptr, 2));
  EXPECT_EQ(support->GetDimension(), 2);
  // The length of the cross product is small for either sense of the normal, so the test does not
  // fix which one the support picks.
  EXPECT_LT(support->GetPlane().GetNormal().Cross(tilted.GetNormal()).Norm(), 1e-6);
}

TEST_F(ShapeQuery, PlacesAreConfusedByArcLength) {
  const QelCurve* circle = factory->CreateCircle(7, tilted);
  const auto confused = [&](double a, double b) {
    return Own(QelCreateConfusion(factory, nullptr, QelCrvParam(a), QelCrvParam(b), circle, 0.01))
        ->IsConfused();
  };
  EXPECT_TRUE(confused(3.009, 3));
  EXPECT_FALSE(confused(3, 3.011));
  // Both ends of the circle are the same point in space, but a whole turn apart along the curve,
  // and that distance is what counts.
  EXPECT_FALSE(confused(0, 7 * Qel2PI));
}

TEST_F(ShapeQuery, StretchesAreConfusedByShapeAndLinearlyByParameter) {
  const QelCurve* arc = factory->CreateCircle(7, QelMathPlane(), 0, QelPIBY2);
  // Swapping the axes draws the same quarter from (0, 7) to (7, 0), so only the sense of travel
  // differs.
  const QelCurve* mirrored = factory->CreateCircle(7, {QelMathO, QelMathJ, QelMathI}, 0, QelPIBY2);
  const auto sameShape = [&](const QelCurve* other) {
    const auto at = [&](const QelCurve* curve, double ratio) {
      return factory->CreatePointOnCurve(curve, {ratio, curve->GetLimits()});
    };
    return Own(QelCreateConfusion(factory, nullptr, at(arc, 0), at(arc, 1), at(other, 0),
                                  at(other, 1), 1e-4))
        ->IsConfused();
  };
  // Ratio a on the other curve is paired with the start of the arc and b with its end, so 1 and 0
  // compare it backwards.
  const auto sameSpeed = [&](const QelCurve* other, double a, double b) {
    return QelGeoTools::TryLinearConfusion(factory, arc, other, arc->GetStartLimit(),
                                           arc->GetEndLimit(), {a, other->GetLimits()},
                                           {b, other->GetLimits()}, 1e-4, 0);
  };
  EXPECT_TRUE(sameShape(QuarterCircle(7)));
  // The parabola shares both ends and end tangents with the arc, but its middle is (5.25, 5.25),
  // about 7.42 from the centre instead of 7.
  EXPECT_FALSE(sameShape(Bezier({{7, 0, 0}, {7, 7, 0}, {0, 7, 0}}, 0, 1)));
  EXPECT_FALSE(sameShape(mirrored));
  EXPECT_TRUE(sameSpeed(mirrored, 1, 0));
  EXPECT_FALSE(sameSpeed(mirrored, 0, 1));
  // The same quarter passed as the same shape above; it fails here because equal ratios do not
  // give equal points on the two curves.
  EXPECT_FALSE(sameSpeed(QuarterCircle(7), 0, 1));
}

}  // namespace
}  // namespace galvorn
