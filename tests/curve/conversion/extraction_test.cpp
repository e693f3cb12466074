/*
 * Converts curves of many kinds to NURBS and compares each successful result with a closed form,
 * with the input curve or with a second conversion. Two operators are driven: an extraction, which
 * answers whether a curve is convertible and reports refusal by return values, and a converter,
 * which raises an error for a curve it cannot take. Limits, specifications and options are set
 * first, then the run is made, and the result and the parameter mapping are read last. The conic
 * cases come from tables that pair a maker with a distance function, so one test body serves them
 * all.
 */
#include "galvorn/curve/conversion/extraction.h"

#include <cmath>
#include <functional>
#include <memory>

#include "galvorn/curve/conversion/converter.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/spline_curve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "support/curve_checks.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

using Extraction = std::unique_ptr<QelExtractNurbsCurve>;
using Converter = std::unique_ptr<QelConvertCrvToNurbsCrv>;

/// The largest distance from 200 points of the result to the closed form of the input, which is
/// the input curve's own distance function.
double LargestDistanceTo(const QelCurve& result, const std::function<double(QelMathPoint)>& gap) {
  // The maximum starts at 0, so the gap function has to return non-negative distances; a signed
  // one would hide points on its negative side.
  double largest = 0;
  const QelCrvLimits limits = result.GetLimits();
  for (int i = 0; i < 200; ++i) {
    // Dividing by 199 rather than 200 makes the ratio run from exactly 0 to exactly 1, so both
    // ends of the result's limits are among the samples.
    largest = std::max(largest, gap(result.EvalPoint(QelCrvParam(i / 199.0, limits))));
  }
  return largest;
}

class ExtractionTest : public GeometryTest {
 protected:
  // The returned pointer owns the operator, not the input curve. The level picks the software
  // configuration, so a test can run the same curve through the behaviour of two levels by
  // changing this one argument.
  Extraction Extract(const QelCurve* curve, short level = GetKqfVyrLevel()) {
    return Extraction(QelCreateExtractNurbsCurveCx2(factory, GetVyrSoftwareConfiguration(level),
                                                    curve, QelSkillAdvanced));
  }
  QelPlane* TiltedPlane() { return factory->CreatePlane(SkewPlane()); }

  /// A closed cubic spline of five uneven arcs on [-1, 6], made from the arcs of a periodic NURBS.
  QelSplineCurve* PeriodicCubicSpline() {
    // The spans are 1.2, 1.7, 1.1, 1.7 and 1.3, adding up to the period of 7. Simple knots at
    // degree 3 need as many periodic poles as arcs, hence the five poles below.
    const double knots[] = {-1, 0.2, 1.9, 3, 4.7, 6};
    const int multiplicities[] = {1, 1, 1, 1, 1, 1};
    const QelKnotVector periodic(3, 1, 6, knots, multiplicities);
    const std::vector<QelMathPoint> poles = {
        {30, 2, 5}, {14, 21, 9}, {-9, 13, 2}, {-7, -12, 8}, {17, -18, 3}};
    // This curve merely supplies arc equations. It has no weights, so its arcs are polynomial and
    // the cast below can succeed; the equations are copied by value into the vector before the
    // temporary goes out of scope.
    const QelTemporary<QelNurbsCurve> nurbs(factory->CreateNurbsCurve(periodic, false, poles));
    std::vector<QelMathPolynomX> polynomials;
    // Arcs count from 1. The vector is filled arc by arc as x, y, z, giving 15 polynomials that
    // line up with the same knot vector when the spline is created.
    for (int arc = 1; arc <= 5; ++arc) {
      const QelMathFunctionX *x = nullptr, *y = nullptr, *z = nullptr;
      nurbs->GetArcEquations(arc, x, y, z);
      for (const QelMathFunctionX* f : {x, y, z}) {
        polynomials.push_back(*dynamic_cast<const QelMathPolynomX*>(f));
      }
    }
    return factory->CreateSplineCurve(periodic, polynomials);
  }
};

// The maker receives a surface for the curves that live on one; the space conics ignore it. The
// gap function receives the input curve because a conic on a plane can be measured only once its
// support is known, and the test makes that plane anew for each case.
struct ConicCase {
  const char* name;
  std::function<QelCurve*(QelGeoFactory*, QelSurface*)> make;
  std::function<double(const QelCurve&, QelMathPoint)> gap;  ///< distance to the closed form
  int degree;
  short level = GetKqfVyrLevel();
};

// Joins the radial error and the height over the plane into the true distance to the full circle.
// With radius 10, a point 13 from the centre in the plane and 4 above it gives hypot(3, 4) = 5.
// The ends of an arc are not considered, so the test checks the range separately.
double CircleGap(const QelMathPlane& plane, double radius, const QelMathPoint& p) {
  double u = 0, v = 0;
  plane.Project(p, u, v);
  return std::hypot(std::hypot(u, v) - radius, plane.SignedDistanceTo(p));
}

/// The distance in the frame of a plane to the (u, v) conic x^2/a^2 + s y^2/b^2 = 1, measured as
/// the residual of its equation scaled by the gradient, plus the distance off the plane.
double ConicGap(const QelPlane& support, const QelMathAxis2D& axis, double a, double b, double sign,
                const QelMathPoint& p) {
  double u = 0, v = 0;
  support.GetPlane().Project(p, u, v);
  // Moves from plane parameters to the conic's own frame. The dot products are coordinates only
  // because both axis directions are unit vectors at right angles.
  const QelMathVector2D offset = QelMathPoint2D(u, v) - axis.GetOrigin();
  const double x = offset.Dot(axis.GetFirstDirection()), y = offset.Dot(axis.GetSecondDirection());
  // The sign is 1 for an ellipse and -1 for a hyperbola. It drops out of the gradient's length,
  // where both components are squared.
  const double residual = x * x / (a * a) + sign * y * y / (b * b) - 1;
  const double gradient = 2 * std::hypot(x / (a * a), y / (b * b));
  // Residual over gradient is a first-order distance, good near the curve. For a = 7, b = 3 and
  // the point (7.007, 0), the residual is 0.002001 and the gradient 0.286, which gives 0.007. At
  // the centre the gradient vanishes, so this is no measure for points far from the conic.
  return std::abs(residual) / gradient + support.GetPlane().DistanceTo(p);
}

/// Conics in space on a skew plane: circles of a quarter, 200 degrees and a full turn, and an
/// ellipse.
std::vector<ConicCase> SpaceConicCases() {
  // The lambdas outlive this function, so they capture the frame by value; a reference would
  // dangle once the table is returned. The expected degree grows with the angle that one arc has
  // to cover: 2 for 90 degrees, 4 for 200 and 5 for a full turn. The ellipse spans 2.3 radians and
  // also needs 4.
  const QelMathPlane frame = SkewPlane();
  return {
      {"quarter circle",
       [=](QelGeoFactory* f, QelSurface*) {
         return f->CreateCircle(10, frame, 0.3, 0.3 + QelPI / 2);
       },
       [=](const QelCurve&, QelMathPoint p) { return CircleGap(frame, 10, p); }, 2},
      {"200 degrees",
       [=](QelGeoFactory* f, QelSurface*) {
         // The range runs from -1 to about 2.49 radians, so it crosses zero and the result has to
         // keep a negative lower limit.
         return f->CreateCircle(10, frame, -1, -1 + 200 * QelDegreeToRadian);
       },
       [=](const QelCurve&, QelMathPoint p) { return CircleGap(frame, 10, p); }, 4},
      {"full circle",
       [=](QelGeoFactory* f, QelSurface*) { return f->CreateCircle(10, frame, 0.5, 0.5 + Qel2PI); },
       [=](const QelCurve&, QelMathPoint p) { return CircleGap(frame, 10, p); }, 5},
      {"ellipse",
       [=](QelGeoFactory* f, QelSurface*) { return f->CreateEllipse(20, 10, frame, 0.2, 2.5); },
       [=](const QelCurve&, QelMathPoint p) {
         // The same first-order measure as in ConicGap, with 400 and 100 as the squared half axes.
         // No turned axis is needed, since the ellipse lies along the frame itself.
         double u = 0, v = 0;
         frame.Project(p, u, v);
         const double residual = u * u / 400 + v * v / 100 - 1;
         return std::abs(residual) / (2 * std::hypot(u / 400, v / 100)) + frame.DistanceTo(p);
       },
       4},
  };
}

/// Conics on a tilted plane, in a turned frame of its parameters: an ellipse, a parabola and a
/// hyperbola, also at the level before its weight was stabilised.
std::vector<ConicCase> PlaneConicCases() {
  // The second direction is the first one turned by a right angle, so the frame is orthonormal.
  // The p-ellipse is created from a centre and an angle instead of this axis; its (3, -2) and 0.6
  // must stay equal to the values here or its gap function would measure against another ellipse.
  const QelMathAxis2D axis2D(QelMathPoint2D(3, -2), QelMathVector2D(std::cos(0.6), std::sin(0.6)),
                             QelMathVector2D(-std::sin(0.6), std::cos(0.6)));
  return {
      {"rotated p-ellipse",
       [=](QelGeoFactory* f, QelSurface* s) {
         return f->CreatePEllipse(7, 3, QelSurParam(3, -2), 0.6, -0.4, 1.9, s);
       },
       [=](const QelCurve& c, QelMathPoint p) {
         return ConicGap(*QelCast<QelPlane>(QelCast<QelPCurve>(&c)->GetSupport()), axis2D, 7, 3, 1,
                         p);
       },
       4},
      {"p-parabola",
       [=](QelGeoFactory* f, QelSurface* s) { return f->CreatePParabola(2.5, axis2D, -3, 5, s); },
       [=](const QelCurve& c, QelMathPoint p) {
         // With f = 2.5 the parabola is x = y^2 / 10, and the gradient of the residual is (1, -y /
         // 5). At y = 5 the curve has x = 2.5; a point at x = 2.6 has residual 0.1 and gradient
         // length 1.414, so a distance of about 0.071.
         double u = 0, v = 0;
         QelCast<QelPlane>(QelCast<QelPCurve>(&c)->GetSupport())->GetPlane().Project(p, u, v);
         const QelMathVector2D offset = QelMathPoint2D(u, v) - axis2D.GetOrigin();
         const double x = offset.Dot(axis2D.GetFirstDirection());
         const double y = offset.Dot(axis2D.GetSecondDirection());
         return std::abs(x - y * y / 10) / std::hypot(1.0, y / 5);  // x = y^2 / 4f
       },
       2},
      {"p-hyperbola",
       [=](QelGeoFactory* f, QelSurface* s) { return f->CreatePHyperbola(4, 3, axis2D, -5, 6, s); },
       [=](const QelCurve& c, QelMathPoint p) {
         return ConicGap(*QelCast<QelPlane>(QelCast<QelPCurve>(&c)->GetSupport()), axis2D, 4, 3, -1,
                         p);
       },
       2},
      {"p-hyperbola, former weight",
       [=](QelGeoFactory* f, QelSurface* s) { return f->CreatePHyperbola(4, 3, axis2D, -5, 6, s); },
       [=](const QelCurve& c, QelMathPoint p) {
         // The curve and its closed form are those of the case above; the level is one below the
         // stabilisation. Both ways of choosing the weight must give points on the same hyperbola.
         return ConicGap(*QelCast<QelPlane>(QelCast<QelPCurve>(&c)->GetSupport()), axis2D, 4, 3, -1,
                         p);
       },
       2, static_cast<short>(QelVyrVersionLevel_ExtractNurbs_ConvertHyperbolaStabilization - 1)},
  };
}

// Checks shape and parametrization apart. The closed form shows that the result lies on the conic
// whatever its parameter does, and the mapped points show that input parameters can still be found
// on it.
TEST_F(ExtractionTest, ConicsLieOnTheirClosedFormAndMapParameters) {
  std::vector<ConicCase> cases = SpaceConicCases();
  for (const ConicCase& c : PlaneConicCases()) cases.push_back(c);
  for (const ConicCase& c : cases) {
    SCOPED_TRACE(c.name);
    QelPlane* const plane = TiltedPlane();
    QelCurve* const curve = c.make(factory, plane);
    const Extraction extraction = Extract(curve, c.level);
    // The expected degree and range belong to the curve's own limits, so these are set as the
    // range to convert before convertibility is asked.
    extraction->SetMaxLimits(curve->GetLimits());
    int degree = 0, arcs = 0;
    unsigned char rational = 0, differs = 0;
    // The answer comes before the run and must agree with it: the degree announced here is
    // compared again with the knot vector of the result. The last flag is expected to be 1 because
    // a conic's parameter is not kept, which is why the mapping is needed below.
    ASSERT_TRUE(extraction->IsConvertible(&degree, &arcs, &rational, &differs));
    EXPECT_EQ(degree, c.degree);
    EXPECT_EQ(arcs, 1);
    EXPECT_EQ(differs, 1);
    ASSERT_EQ(extraction->Run(), 0);
    const QelNurbsCurve* const result = extraction->GetNurbsCurve();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetKnotVector()->GetDegree(), c.degree);
    EXPECT_LT(LargestDistanceTo(*result, [&](QelMathPoint p) { return c.gap(*curve, p); }), 1e-9);
    // The result keeps the range of the input's parameter.
    EXPECT_NEAR(result->GetMaxLimits().GetLowValue(), curve->GetLimits().GetLowValue(), 1e-12);
    EXPECT_NEAR(result->GetMaxLimits().GetHighValue(), curve->GetLimits().GetHighValue(), 1e-12);
    const QelCrvLimits limits = curve->GetLimits();
    // On a symmetric circular arc the ends and the middle would match even under a plain linear
    // mapping. The ratios 0.37 and 0.8 lie off the middle, so they show whether the parameter is
    // really mapped.
    for (const double ratio : {0.0, 0.37, 0.8, 1.0}) {
      const QelCrvParam input(ratio, limits);
      QelCrvParam mapped;
      ASSERT_EQ(extraction->GetEquivalentParam(input, mapped), 0);
      // Points are compared, not parameters, and with a looser tolerance than the shape: 1e-3
      // against 1e-9.
      EXPECT_LT((result->EvalPoint(mapped) - curve->EvalPoint(input)).Norm(), 1e-3) << ratio;
    }
  }
}

TEST_F(ExtractionTest, IsoLineOfCylinderConvertsThroughTheIsoCurveReversed) {
  QelCylinder* const cylinder = sample_surfaces::Cylinder(*factory);
  // Along u at constant v, running towards lower u: a reversed arc of the circle of radius 12.
  QelPLine* const line = factory->CreatePLine(QelSurParam(40, 7), QelSurParam(10, 7), cylinder);
  // Created after the cylinder and the line, so these are not part of its count, and before the
  // extraction, so by reverse order of destruction it is still alive when the extraction is gone.
  const ObjectCountCheck onlyTheResult(factory, 1);
  const Extraction extraction = Extract(line);
  extraction->SetMaxLimits(line->GetLimits());
  ASSERT_TRUE(extraction->IsConvertible());
  ASSERT_EQ(extraction->Run(), 0);
  const QelNurbsCurve* const result = extraction->GetNurbsCurve();
  ASSERT_NE(result, nullptr);
  const QelCrvLimits limits = line->GetLimits();
  // Ratio 0.25 on the line is u = 32.5. A mapping that forgot the reversal would land at u = 17.5,
  // so this ratio catches the mistake while 0.5 could not.
  for (const double ratio : {0.0, 0.25, 0.5, 1.0}) {
    const QelCrvParam input(ratio, limits);
    QelCrvParam mapped;
    ASSERT_EQ(extraction->GetEquivalentParam(input, mapped), 0);
    EXPECT_LT((result->EvalPoint(mapped) - line->EvalPoint(input)).Norm(), 1e-3) << ratio;
  }
  EXPECT_LT(DenseDeviation(*result, *line), 1e-9);
  // The ends follow the line's direction.
  EXPECT_LT((result->EvalPoint(result->GetStartLimit()) - line->EvalPoint(limits.GetLow())).Norm(),
            1e-9);
}

TEST_F(ExtractionTest, TwoPolePNurbsAlongAnIsoLineConvertsAsThatLine) {
  QelCylinder* const cylinder = sample_surfaces::Cylinder(*factory);
  // The poles are the (u, v) pairs (10, 2) and (30, 2). Their equal v puts the curve on an iso
  // line, with u = 10 + 20t, so t = 0.3 lies at u = 16. The refusal test further down uses poles
  // with different v.
  const double poles[4] = {10, 2, 30, 2};
  QelPNurbs* const pnurbs =
      factory->CreatePNurbs(QelKnotVector::CreateOneArc(1, 0, 1), false, poles, nullptr, cylinder);
  const ObjectCountCheck onlyTheResult(factory, 1);
  const Extraction extraction = Extract(pnurbs);
  ASSERT_TRUE(extraction->IsConvertible());
  ASSERT_EQ(extraction->Run(), 0);
  const QelNurbsCurve* const result = extraction->GetNurbsCurve();
  ASSERT_NE(result, nullptr);
  // The deviation is taken in both orders, so the check does not depend on which of the two curves
  // is sampled.
  EXPECT_LT(DenseDeviation(*result, *pnurbs), 1e-9);
  EXPECT_LT(DenseDeviation(*pnurbs, *result), 1e-9);
  for (const double t : {0.0, 0.3, 1.0}) {
    QelCrvParam mapped;
    ASSERT_EQ(extraction->GetEquivalentParam(pnurbs->CreateParam(t), mapped), 0);
    EXPECT_LT((result->EvalPoint(mapped) - pnurbs->EvalPoint(pnurbs->CreateParam(t))).Norm(), 1e-3);
  }
}

// For these kinds the same parameter value must give the same point on input and result. Several
// inputs are trimmed and two are periodic, to show that neither a trim nor the cut of a periodic
// curve shifts the parameter.
TEST_F(ExtractionTest, SameParametrizationKindsKeepParameterAndInput) {
  QelPlane* const plane = TiltedPlane();
  QelLine* const line = factory->CreateLine(QelMathPoint(1, 2, 3), QelMathVector(0.6, -0.8, 0));
  line->SetLimits(QelCrvLimits(2, 5));
  QelNurbsCurve* const trimmedRational = MakeTwistedNurbs(factory, 3, true);
  {
    // The trim is given as ratios 0.2 and 0.7 of the maximal limits, so it stays inside them
    // whatever knots the helper curve has.
    const QelCrvLimits whole = trimmedRational->GetMaxLimits();
    trimmedRational->SetLimits(QelCrvLimits(QelCrvParam(0.2, whole), QelCrvParam(0.7, whole)));
  }
  QelNurbsCurve* const periodic = MakePeriodicNurbs(factory);
  QelSplineCurve* const periodicSpline = PeriodicCubicSpline();
  QelSplineCurve* const quintic = MakeQuinticSpline(factory);
  quintic->SetLimits(QelCrvLimits(2, 7.5));
  QelCurve* const edge = factory->CreateSimCurve(MakeTwistedNurbs(factory, 2));
  const double u[4] = {1, 0.5, -0.2, 0.03}, v[4] = {-2, 1.5, 0.1, -0.04};
  QelPPolynomial* const polynomial =
      factory->CreatePPolynomial(QelMathPolynomX(3, u), QelMathPolynomX(3, v), 1, 6, plane);
  polynomial->SetLimits(QelCrvLimits(2.5, 6));

  // The list type is spelled out because the pointers have different classes, from which no common
  // element type could be deduced.
  for (QelCurve* curve : std::initializer_list<QelCurve*>{
           line, trimmedRational, periodic, periodicSpline, quintic, polynomial, edge}) {
    SCOPED_TRACE(curve->ClassName());
    // Both ranges are saved before the converter exists, so that any change it makes to the
    // input's limits shows in the comparison at the end of the loop.
    const QelCrvLimits before = curve->GetLimits(), maxBefore = curve->GetMaxLimits();
    const Converter converter(QelCreateConvertCrvToNurbsCrv(factory, config, *curve));
    converter->SetNonPeriodic();
    EXPECT_EQ(converter->RunWithSameParametrization(), 1);
    const QelNurbsCurve* const result = converter->GetNurbsCurve();
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(result->GetKnotVector()->IsPeriodic());
    for (int i = 0; i <= 20; ++i) {
      const QelCrvParam t(i / 20.0, before);
      // The result is evaluated at the same parameter value, not at the same ratio: a rescaled but
      // otherwise correct result would fail here.
      EXPECT_LT((result->EvalPoint(result->CreateParam(t.GetParam())) - curve->EvalPoint(t)).Norm(),
                1e-9);
      // Compared exactly, since with an unchanged parametrization the mapping has to return its
      // argument untouched.
      EXPECT_EQ(converter->GetEquivalentParam(t).GetParam(), t.GetParam());
    }
    EXPECT_TRUE(curve->GetLimits() == before);
    EXPECT_TRUE(curve->GetMaxLimits() == maxBefore);
  }
}

TEST_F(ExtractionTest, InputIsItsOwnResultOnlyWhenNothingChanges) {
  // First of three situations: untrimmed input and default specifications. The result is then the
  // input itself, and the inner scope destroys the extraction so that the check after it proves
  // that the input was not marked for removal along with it.
  QelNurbsCurve* const curve = MakeTwistedNurbs(factory, 3);
  {
    const Extraction extraction = Extract(curve);
    ASSERT_EQ(extraction->Run(), 0);
    EXPECT_EQ(extraction->GetNurbsCurve(), curve);
  }
  EXPECT_FALSE(curve->IsMarkedForRemoval());

  // Trimmed, and converted over its maximal limits: the input keeps its limits.
  const QelCrvLimits whole = curve->GetMaxLimits();
  // The result has to span the maximal limits while the input stays trimmed, which one object
  // cannot do at once, so a separate curve is expected.
  const QelCrvLimits trim(QelCrvParam(0.25, whole), QelCrvParam(0.6, whole));
  curve->SetLimits(trim);
  const Extraction extraction = Extract(curve);
  ASSERT_EQ(extraction->Run(), 0);
  const QelNurbsCurve* const result = extraction->GetNurbsCurve();
  EXPECT_NE(result, curve);
  EXPECT_TRUE(curve->GetLimits() == trim);

  // A degree raised by the specifications gives a new curve too.
  QelNurbsCurve* const other = MakeTwistedNurbs(factory, 3);
  const Extraction raised = Extract(other);
  raised->GetNurbsCrvSpecs()->SetDegree(5, 0);
  ASSERT_EQ(raised->Run(), 0);
  EXPECT_NE(raised->GetNurbsCurve(), other);
  EXPECT_EQ(raised->GetNurbsCurve()->GetKnotVector()->GetDegree(), 5);
  // Raising the degree from 3 to 5 alters neither shape nor parametrization, so points at equal
  // ratios must coincide.
  EXPECT_LT(DeviationAtEqualRatios(*raised->GetNurbsCurve(), *other), 1e-9);
}

// Refused limits change nothing: the run gives what a run that never saw them gives.
TEST_F(ExtractionTest, LimitsThatAreNotFiniteAreRefusedAndTheTrimStays) {
  // Two extractions of the same curve get the same valid limits, and one of them is then also
  // given the bad ones. Comparing the runs shows that a refused call leaves the limits set earlier
  // in force.
  QelNurbsCurve* const curve = MakeTwistedNurbs(factory, 3);
  const QelCrvLimits whole = curve->GetMaxLimits();
  const double low = whole.GetLowValue(), high = whole.GetHighValue();
  // On a curve over [0, 1] the domain would be [0, 0.8] and the trim [0, 0.5]. The trim is inside
  // the domain and differs from it, so losing either one would change the result.
  const QelCrvLimits domain(low, 0.8 * high + 0.2 * low), trim(low, (low + high) / 2);
  const Extraction plain = Extract(curve);
  const Extraction tried = Extract(curve);
  for (const Extraction* extraction : {&plain, &tried}) {
    (*extraction)->SetMaxLimits(domain);
    (*extraction)->SetLimits(trim);
  }
  // Default-built limits count as bad too. Both setters must refuse each of the four with the same
  // code as for a NaN or an infinite bound at one end.
  for (const QelCrvLimits& bad : {QelCrvLimits(), QelCrvLimits(std::nan(""), high),
                                  QelCrvLimits(low, HUGE_VAL), QelCrvLimits(-HUGE_VAL, high)}) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { tried->SetLimits(bad); }));
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { tried->SetMaxLimits(bad); }));
  }
  ASSERT_EQ(plain->Run(), 0);
  ASSERT_EQ(tried->Run(), 0);
  const QelNurbsCurve* const expected = plain->GetNurbsCurve();
  const QelNurbsCurve* const result = tried->GetNurbsCurve();
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->GetLimits() == expected->GetLimits());
  EXPECT_TRUE(result->GetMaxLimits() == expected->GetMaxLimits());
  EXPECT_LT(DeviationAtEqualRatios(*result, *expected), 1e-12);
}

TEST_F(ExtractionTest, RepeatedRunKeepsWhatWasHandedOutAndRebuilds) {
  QelPlane* const plane = TiltedPlane();
  QelPCircle* const circle = factory->CreatePCircle(5, QelSurParam(1, 2), 0.2, 2.0, plane);
  const Extraction extraction = Extract(circle);
  ASSERT_EQ(extraction->Run(), 0);
  // The caller owns the form it is handed, so the first is held here and the second is deleted at
  // the end. Since the first is still alive during the second run, a different address proves that
  // a new form was built.
  const std::unique_ptr<QelFrFNurbsMultiForm> first(extraction->GetMultiForm());
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(extraction->Run(), 0);
  QelFrFNurbsMultiForm* const second = extraction->GetMultiForm();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first.get());
  // Both runs mapped the circle onto its plane.
  EXPECT_EQ(first->GetDimension(), 3);
  EXPECT_EQ(second->GetDimension(), 3);
  // Control points count from 1. A second run that started from the already mapped points instead
  // of the circle's own would move them, so the tolerance is as small as 1e-15.
  for (int i = 1; i <= second->GetNumberOfCPs(); ++i) {
    EXPECT_LT((first->GetOneControlPoint(i) - second->GetOneControlPoint(i)).Norm(), 1e-15);
  }
  delete second;
}

// An extraction answers an unsuitable curve with false, -1 and null instead of raising. Asking and
// running must also leave the number of objects in the factory as it was.
TEST_F(ExtractionTest, RefusalsRaiseNothing) {
  QelCylinder* const cylinder = sample_surfaces::Cylinder(*factory);
  const int created = factory->GetNumberOfObjects();
  // Two poles that are not on one iso line of the cylinder.
  const double poles[4] = {10, 2, 20, 9};
  QelPNurbs* const pnurbs =
      factory->CreatePNurbs(QelKnotVector::CreateOneArc(1, 0, 1), false, poles, nullptr, cylinder);
  QelCurve* const helix =
      factory->CreateHelix(QelMathLine(QelMathPoint(0, 0, 0), QelMathVector(0, 0, 1)),
                           QelMathPoint(10, 0, 0), 0, QelPI, 20, 1);
  for (QelCurve* curve : std::initializer_list<QelCurve*>{pnurbs, helix}) {
    const int before = factory->GetNumberOfObjects();
    const Extraction extraction = Extract(curve);
    EXPECT_FALSE(extraction->IsConvertible());
    EXPECT_EQ(extraction->Run(), -1);
    EXPECT_EQ(extraction->GetMultiForm(), nullptr);
    EXPECT_EQ(factory->GetNumberOfObjects(), before) << "the test p-line is removed";
  }
  // The two inputs raised the count, which shows that the counter does react to new objects and
  // that the equality in the loop means something.
  EXPECT_GT(factory->GetNumberOfObjects(), created);

  // Specifications that forbid what the curve needs.
  QelCircle* const arc = factory->CreateCircle(10, SkewPlane(), 0, 200 * QelDegreeToRadian);
  const Extraction extraction = Extract(arc);
  extraction->SetMaxLimits(arc->GetLimits());
  int degree = 0, arcs = 0;
  unsigned char rational = 0, differs = 0;
  ASSERT_TRUE(extraction->IsConvertible(&degree, &arcs, &rational, &differs));
  EXPECT_EQ(degree, 4);
  EXPECT_EQ(rational, 1);
  extraction->GetNurbsCrvSpecs()->SetParameterizationOption(
      static_cast<QelParameterizationOption>(0));
  EXPECT_FALSE(extraction->IsConvertible());
  extraction->GetNurbsCrvSpecs()->SetParameterizationOption(
      static_cast<QelParameterizationOption>(1));
  // The option was moved away from 0 just before, so this refusal is due to the degree alone: 3 is
  // below the 4 that the arc needs.
  extraction->GetNurbsCrvSpecs()->SetDegree(3, 1);
  EXPECT_FALSE(extraction->IsConvertible());
}

TEST_F(ExtractionTest, ConverterErrors) {
  QelCurve* const helix =
      factory->CreateHelix(QelMathLine(QelMathPoint(0, 0, 0), QelMathVector(0, 0, 1)),
                           QelMathPoint(10, 0, 0), 0, QelPI, 20, 1);
  // The converter raises during creation, before any run, where the extraction of such a helix
  // answers -1. Wrapping the pointer in the lambda frees the converter should no error come.
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x2000a, [&] { Converter(QelCreateConvertCrvToNurbsCrv(factory, *helix, QelSkillBasic)); }));
  QelLine* const line = MakeSegment(factory);
  const Converter converter(QelCreateConvertCrvToNurbsCrv(factory, config, *line));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { converter->SetOutputDimension(4); }));
  // The refused dimension 4 leaves the converter usable: -3 is accepted and the run goes through.
  converter->SetOutputDimension(-3);
  converter->Run();
  // The list belongs to the caller and is indexed from 1, so its single curve is element 1.
  const std::unique_ptr<QelListPtrQelCurve> list(converter->GetNurbsCurveList());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Size(), 1);
  EXPECT_EQ(converter->GetPNurbsList(), nullptr);
  EXPECT_EQ((*list)[1]->GetKnotVector()->GetDegree(), 1);
  EXPECT_TRUE((*list)[1]->GetLimits() == line->GetLimits());
}

TEST_F(ExtractionTest, QuinticCirclesAndSplinesWithWideEquations) {
  QelCircle* const quarter = factory->CreateCircle(4, SkewPlane(), 0, QelPI / 2);
  const Converter converter(QelCreateConvertCrvToNurbsCrv(factory, config, *quarter));
  // A quarter circle converts with degree 2 by default, as in the conic table, so degree 5 can
  // come only from this option, which has to be set before the run.
  converter->SetQuinticCirclesAndEllipses();
  converter->Run();
  EXPECT_EQ(converter->GetNurbsCurve()->GetKnotVector()->GetDegree(), 5);
  EXPECT_LT(LargestDistanceTo(*converter->GetNurbsCurve(),
                              [&](QelMathPoint p) { return CircleGap(SkewPlane(), 4, p); }),
            1e-9);

  // A p-spline whose v equation is of higher degree than its knots is refused.
  QelPlane* const plane = TiltedPlane();
  // The v equation has degree 4 on a knot vector of degree 2.
  const double c1[3] = {0, 1, 0.2}, c2[5] = {0, 0.5, 0.1, 0.0, 0.3};
  const std::vector<QelMathPolynomX> polynomials = {QelMathPolynomX(2, c1), QelMathPolynomX(4, c2)};
  QelPSpline* const pspline =
      factory->CreatePSpline(QelKnotVector::CreateOneArc(2, 0, 1), polynomials, plane);
  const Extraction extraction = Extract(pspline);
  EXPECT_FALSE(extraction->IsConvertible());

  // From the small-arc level on, a tiny span beside a long one is refused.
  const double knots[3] = {0, 1, 1.0005};
  // At degree 1, multiplicity 2 closes each end, and the simple inner knot separates spans of 1
  // and 0.0005, a ratio of 2000 to 1.
  const int multiplicities[3] = {2, 1, 2};
  // Read from the constant term up, with the parameter counted from the start of each arc, the
  // first piece ends at (1, 2), where the second begins. The curve is thus continuous and the
  // short span is its only oddity.
  const double u1[2] = {0, 1}, v1[2] = {0, 2}, u2[2] = {1, 1}, v2[2] = {2, -1};
  const std::vector<QelMathPolynomX> pieces = {QelMathPolynomX(1, u1), QelMathPolynomX(1, v1),
                                               QelMathPolynomX(1, u2), QelMathPolynomX(1, v2)};
  QelPSpline* const uneven =
      factory->CreatePSpline(QelKnotVector(1, 0, 3, knots, multiplicities), pieces, plane);
  EXPECT_FALSE(Extract(uneven)->IsConvertible());
  // The same curve passes one level lower, so the refusal depends on the level and not on the
  // pieces.
  EXPECT_TRUE(Extract(uneven, QelVyrVersionLevel_ExtractNurbs_SmallArcs - 1)->IsConvertible());

  // A spline curve whose z equation is of higher degree than its knots fails to convert.
  const double x[3] = {0, 1, 0}, y[3] = {1, 0, 0.5}, z[5] = {0, 0, 0, 0, 2};
  const std::vector<QelMathPolynomX> xyz = {QelMathPolynomX(2, x), QelMathPolynomX(2, y),
                                            QelMathPolynomX(4, z)};
  QelSplineCurve* const spline =
      factory->CreateSplineCurve(QelKnotVector::CreateOneArc(2, 0, 1), xyz);
  // As with the helix, the error comes from the creation of the converter and carries the same
  // code.
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x2000a, [&] { Converter(QelCreateConvertCrvToNurbsCrv(factory, *spline, QelSkillBasic)); }));
}

// The mapping of a parameter onto the result of an extraction configured at an older level finds
// its foot on the result's rational arcs as that level did, live as in its replay: a circle far
// out.
TEST_F(ExtractionTest, TheMappingOfAnOlderLevelFindsItsFootAsItsReplayDoes) {
  QelMathPlane plane = SkewPlane();
  // At 3e4 neighbouring doubles lie about 4e-12 apart, against 1e-15 near the radius of 7.
  // Rounding therefore weighs on the search for the foot, and two ways of computing it are likely
  // to differ in the last digits.
  plane.SetOrigin(QelMathPoint(3e4, -2e4, 1e4));
  QelCircle* const circle = factory->CreateCircle(7, plane, 0.3, 2.9);
  const QelCrvLimits limits = circle->GetLimits();
  for (const short level : {short{5800}, short{5900}}) {
    const Extraction extraction = Extract(circle, level);
    ASSERT_EQ(extraction->Run(), 0);
    for (const double ratio : {0.13, 0.37, 0.61, 0.8}) {
      QelCrvParam live, replayed;
      extraction->GetEquivalentParam(QelCrvParam(ratio, limits), live);
      {
        // Lives for the second mapping alone; the inner scope ends it before the next ratio, whose
        // first mapping must again run without it.
        const QelEvaluationsAtLevel replaying(level);
        extraction->GetEquivalentParam(QelCrvParam(ratio, limits), replayed);
      }
      // Compared without tolerance, because the point is that both calls take the same computation
      // and not merely reach nearby feet.
      EXPECT_EQ(live.GetParam(), replayed.GetParam()) << level << " at " << ratio;
    }
  }
}

}  // namespace
}  // namespace galvorn
