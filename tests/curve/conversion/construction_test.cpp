/*
 * Tests that check curve and surface constructions against closed forms, finite differences or an
 * energy that must be least. A first group turns circle arcs, a segment and an involute into
 * splines and measures them against their formulas. A second group sweeps a profile along a guide
 * or three moving points: an evaluator is given its settings, then a frame through Initialize or
 * SetInitialFrame, and only then is expected to evaluate. RigidTriangle and QuadraticMap stand in
 * for the motion and the parameter map with exact derivatives, and CheckSweptSurface holds the
 * checks that both kinds of sweep share. The last group covers quintic interpolation through
 * stations and the refusal of fairing.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "galvorn/curve/conversion/circle_to_nurbs.h"
#include "galvorn/curve/conversion/fairing.h"
#include "galvorn/curve/conversion/involute.h"
#include "galvorn/curve/conversion/parameter_mapping.h"
#include "galvorn/curve/conversion/surface_evaluator.h"
#include "galvorn/platform/analysis/quintic_interpolation.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/matrix_3x3.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/curve_checks.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using MultiForm = std::unique_ptr<QelFrFNurbsMultiForm>;

class ConstructionTest : public GeometryTest {};

TEST_F(ConstructionTest, CircleArcsAreExactAndRunOverTheirLength) {
  const double center[2] = {1.5, -0.5};
  const double radius = 2, start = 30 * QelDegreeToRadian;
  const QelConvertCircleToNurbs converter(config, &QelGetDefaultTolerance());
  const QelMathPlane tilted = SkewPlane();
  // The three spans fall one in each branch of the expected degree: 90 gives 2, 200 gives 4 and
  // 360 gives 5.
  for (const double spanDegrees : {90.0, 200.0, 360.0}) {
    const double span = spanDegrees * QelDegreeToRadian, end = start + span;
    const int degree = QelConvertCircleToNurbs::GetDegreeMin(start, end);
    EXPECT_EQ(degree, spanDegrees < 120 ? 2 : spanDegrees < 315 ? 4 : 5);
    // A null plane asks for a form of dimension 2 in the circle's own coordinates; with a plane
    // the same arc is laid on it and the form has dimension 3.
    for (const QelMathPlane* plane : {static_cast<const QelMathPlane*>(nullptr), &tilted}) {
      SCOPED_TRACE(testing::Message() << spanDegrees << (plane ? " on a plane" : " in 2D"));
      QelFrFNurbsMultiForm* raw = nullptr;
      converter.ConvertFromDataToMultiform(center, radius, start, end, degree, plane, raw);
      // The converter hands back a raw pointer through its last argument. Each pass adopts it
      // here, so the form is freed before the next span or plane is tried.
      const MultiForm arc(raw);
      ASSERT_NE(arc, nullptr);
      EXPECT_EQ(arc->GetDimension(), plane ? 3 : 2);
      EXPECT_EQ(arc->GetDegree(), degree);
      EXPECT_DOUBLE_EQ(arc->GetKnotVector()->GetFirstKnot(), 0);
      // The knots measure arc length, not angle: for radius 2 and a span of 90 degrees the last
      // knot is 2 * pi / 2, about 3.1416.
      EXPECT_NEAR(arc->GetKnotVector()->GetLastKnot(), radius * span, 1e-12);
      const auto onCircle = [&](double angle) {
        const double x = center[0] + radius * std::cos(angle);
        const double y = center[1] + radius * std::sin(angle);
        return plane ? plane->EvalPoint(x, y) : QelMathPoint(x, y, 0);
      };
      const double last = arc->GetKnotVector()->GetLastKnot();
      EXPECT_LT((arc->EvalPoint(0) - onCircle(start)).Norm(), 1e-12);
      EXPECT_LT((arc->EvalPoint(last) - onCircle(end)).Norm(), 1e-12);
      // Between the ends only the distance to the centre is compared. A rational arc does not turn
      // at an even rate, so the parameter gives no exact angle to compare with.
      for (int i = 0; i <= 100; ++i) {
        const QelMathPoint p = arc->EvalPoint(last * i / 100);
        double u = p.GetX(), v = p.GetY();
        // On the plane, the space coordinates in u and v are replaced by plane coordinates, in
        // which the centre is given. In 2D, x and y already are those coordinates.
        if (plane) plane->Project(p, u, v);
        EXPECT_NEAR(std::hypot(u - center[0], v - center[1]), radius, 1e-12);
      }
    }
  }
  // An arc that runs backwards still has rising knots, and the degree its turn needs.
  EXPECT_EQ(QelConvertCircleToNurbs::GetDegreeMin(QelPI, -QelPI), 5);
  // A quarter turn from pi back to pi / 2. The length stays positive, 2 * pi / 2, while the form
  // still starts at the angle pi, at (1.5 - 2, -0.5) = (-0.5, -0.5).
  QelFrFNurbsMultiForm* raw = nullptr;
  converter.ConvertFromDataToMultiform(center, radius, QelPI, QelPI / 2, 2, nullptr, raw);
  const MultiForm backwards(raw);
  EXPECT_NEAR(backwards->GetKnotVector()->GetLastKnot(), radius * QelPI / 2, 1e-12);
  EXPECT_LT((backwards->EvalPoint(0) - QelMathPoint(center[0] - radius, center[1], 0)).Norm(),
            1e-12);

  // The pointer that raw held is already owned by backwards, so overwriting it loses nothing. The
  // parameter 4.5 is the middle of [2, 7], hence the expected midpoint ((1 + 4) / 2, (2 + 6) / 2,
  // 3) = (2.5, 4, 3).
  converter.ConvertFromLineToMultiform(QelMathPoint(1, 2, 3), QelMathPoint(4, 6, 3), 2, 7, 3, raw);
  const MultiForm segment(raw);
  EXPECT_FALSE(segment->IsRational());
  EXPECT_LT((segment->EvalPoint(4.5) - QelMathPoint(2.5, 4, 3)).Norm(), 1e-12);
}

TEST_F(ConstructionTest, InvoluteFollowsItsClosedForm) {
  QelCircleInvoluteToNurbsCrv involute(config, factory, QelMathInterval(0, Qel2PI), 10, 1e-3);
  EXPECT_EQ(involute.Run(), 0);
  const QelCurve* const result = involute.GetResult();
  ASSERT_NE(result, nullptr);
  const double deviation = DeviationFrom(*result, [](double t) {
    return QelMathPoint(10 * (std::cos(t) + t * std::sin(t)), 10 * (std::sin(t) - t * std::cos(t)),
                        0);
  });
  // The bound is the same 1e-3 that was given to the constructor. The end point is held far
  // tighter: at t = 2 pi the formula gives 10 * (1 + 0) and 10 * (0 - 2 pi), that is (10, -20 pi).
  EXPECT_LT(deviation, 1e-3);
  EXPECT_LT((result->EvalPoint(result->GetEndLimit()) - QelMathPoint(10, -20 * QelPI, 0)).Norm(),
            1e-9);
}

/// Three points carried by a rotation about a fixed axis through a moving centre.
class RigidTriangle : public QelFrFThreePointFunction {
 public:
  // Fills the nine coordinates of the three points, point after point, so coordinate i of point k
  // has index 3 * k + i. Order 0 gives positions; the other orders give the first derivative.
  void Eval(double t, int first, int end, int order, double* out) override {
    // The axis must have unit length: the rotation formula below holds only then, and a longer
    // axis would stretch the triangle and break the rigid motion that the checks rely on.
    const QelMathVector axis = QelMathVector(0.3, -0.4, 0.87).Normalized();
    const double angle = 0.7 * t;
    const QelMathVector centre(t, std::sin(t), 0.2 * t * t);
    const QelMathVector velocity(1, std::cos(t), 0.4 * t);
    for (int k = 0; k < 3; ++k) {
      const QelMathVector q = kCorners[k];
      // Rodrigues: R q = q cos a + (w x q) sin a + w (w . q)(1 - cos a).
      const QelMathVector turned = q * std::cos(angle) + axis.Cross(q) * std::sin(angle) +
                                   axis * (axis.Dot(q) * (1 - std::cos(angle)));
      // The derivative of a turned vector is the axis crossed with it, times the rate of the
      // angle, here 0.7 from angle = 0.7 * t. The velocity of the centre is added to it.
      const QelMathVector value =
          order == 0 ? centre + turned : velocity + axis.Cross(turned) * 0.7;
      for (int i = 0; i < 3; ++i) {
        // Only indices in [first, end) are written, and at their absolute place: out is not
        // shifted by first. With first 3 and end 6, the second point goes to out[3] to out[5].
        if (3 * k + i >= first && 3 * k + i < end) out[3 * k + i] = value[i];
      }
    }
  }

 private:
  // The corners are not on one line, so at each moment the three points fix a frame.
  static inline const QelMathVector kCorners[3] = {{1, 2, 0.5}, {3, 2.5, -0.5}, {1.5, 4, 1}};
};

/// s(t) = 0.1 + 0.5 t + 0.2 t^2 onto a given curve.
class QuadraticMap : public QelMapParamCrvCrv {
 public:
  // The map keeps the pointer without owning the curve, so the target must outlive it.
  explicit QuadraticMap(QelCurve* target) : _Target(target) {}
  void SetTolerance(double) override {}
  void SetContactMode(int) override {}
  void SetLimits(double, double) override {}
  // Nothing has to be computed beforehand, as the map is a formula; the setters and Run are
  // therefore empty, and Eval answers at once.
  void Run() override {}
  int GetDiagnostic() const override { return 1; }
  int GetTargetCurve(QelCurve*& curve) const override {
    curve = _Target;
    return 0;
  }
  double Eval(double t, int order) const override {
    // On [0, 1] the slope 0.5 + 0.4 t is positive and the values rise from 0.1 to 0.8, so a target
    // defined over [0, 1] is never evaluated outside its range. Orders above 2 are zero.
    if (order == 0) return 0.1 + 0.5 * t + 0.2 * t * t;
    if (order == 1) return 0.5 + 0.4 * t;
    return order == 2 ? 0.4 : 0;
  }
  void ShrinkStorage() override {}

 private:
  QelCurve* _Target;
};

/// S(u0, v) is the profile, the profile moves rigidly, and the derivatives match differences.
void CheckSweptSurface(QelEvalSurfPtAndDeriv& surface, const QelCurve& profile, double u0) {
  const QelCrvLimits limits = profile.GetLimits();
  // Gives the position and the derivatives in u, in v and in both, at indices 0 to 3. The position
  // is turned into a vector from the origin so that all four share one type. Each call also
  // expects the evaluation to succeed.
  const auto at = [&](double u, double v) {
    QelMathPoint s;
    QelMathVector su, sv, suv;
    EXPECT_EQ(surface.Eval(u, v, s, su, sv, suv), 1);
    return std::array<QelMathVector, 4>{s - QelMathPoint(0, 0, 0), su, sv, suv};
  };
  const double v1 = QelCrvParam(0.2, limits).GetParam(), v2 = QelCrvParam(0.9, limits).GetParam();
  // The distance between two points of the profile at u0. A rigid motion cannot change it, so it
  // must be found again at the other values of u.
  const double chord = (at(u0, v1)[0] - at(u0, v2)[0]).Norm();
  for (const double v : {v1, QelCrvParam(0.5, limits).GetParam(), v2}) {
    EXPECT_LT(
        (at(u0, v)[0] - (profile.EvalPoint(profile.CreateParam(v)) - QelMathPoint(0, 0, 0))).Norm(),
        1e-12);
  }
  // From 0.15 these are 0.25, 0.5 and 0.75, inside the guide's [0, 1] even with the difference
  // step. From 0.4 the last is 1.0 and the step goes just past it, which RigidTriangle allows
  // since its formulas hold for any t.
  for (const double u : {u0 + 0.1, u0 + 0.35, u0 + 0.6}) {
    EXPECT_NEAR((at(u, v1)[0] - at(u, v2)[0]).Norm(), chord, 1e-12);
    for (const double v : {v1, v2}) {
      // Central differences in u: the position gives su, and the v derivative, index 2, gives suv.
      const double h = 1e-5;
      const QelMathVector su = (at(u + h, v)[0] - at(u - h, v)[0]) * (1 / (2 * h));
      const QelMathVector suv = (at(u + h, v)[2] - at(u - h, v)[2]) * (1 / (2 * h));
      const std::array<QelMathVector, 4> exact = at(u, v);
      EXPECT_LT((exact[1] - su).Norm(), 1e-6 * exact[1].Norm());
      // The floor of 1 makes the bound absolute where the mixed derivative is small; a purely
      // relative bound would then ask for more than the differences can give.
      EXPECT_LT((exact[3] - suv).Norm(), 1e-6 * std::max(1.0, exact[3].Norm()));
    }
  }
}

/// A profile swept along the twisted cubic (t, t^2, t^3) on [0, 1] with a reference direction.
class SweptProfileTest : public ConstructionTest {
 protected:
  /// The evaluator along the guide from parameter 0.15, not yet initialised.
  std::unique_ptr<QelEvalSurfPtAndDeriv> AlongTheGuide() const {
    // The caller still has to run Initialize before evaluating.
    std::unique_ptr<QelEvalSurfPtAndDeriv> along(QelCreateEvalCrvSurfCx2(profile));
    along->SetGuide(guide, direction);
    along->SetStartParameter(0.15);
    return along;
  }

  const QelCurve* const profile = MakeArc(factory);
  // The Bezier poles of the cubic: the x values 0, 1/3, 2/3, 1 give t, the y values 0, 0, 1/3, 1
  // give t^2, and the z values 0, 0, 0, 1 give t^3.
  const QelMathPoint poles[4] = {{0, 0, 0}, {1.0 / 3, 0, 0}, {2.0 / 3, 1.0 / 3, 0}, {1, 1, 1}};
  // Members are initialised in the order of their declaration, so poles has to stay above the
  // guide that reads it.
  QelNurbsCurve* const guide =
      factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(3, 0, 1), false, poles);
  // Never parallel to the guide's tangent (1, 2t, 3t^2): for t in [0, 1] the tangent's x is
  // positive and its y is not negative, while here x and y have opposite signs. A parallel
  // direction would leave the guide without a frame.
  const double direction[3] = {0.3, -0.5, 0.8};
};

TEST_F(SweptProfileTest, AlongAGuideOrThreePoints) {
  const std::unique_ptr<QelEvalSurfPtAndDeriv> alongGuide(QelCreateEvalCrvSurfCx2(profile));
  QelMathPoint s;
  QelMathVector su, sv, suv;
  EXPECT_EQ(alongGuide->Eval(0.2, 1, s, su, sv, suv), 0) << "no frame is chosen yet";
  alongGuide->SetGuide(guide, direction);
  alongGuide->SetStartParameter(0.15);
  // Settings that are no number are refused before anything changes: the surface below is still
  // the one of the guide, the direction and the start parameter given above.
  for (const double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()}) {
    // One bad coordinate among finite ones is enough for a refusal. The argument good is finite,
    // so in each row the refusal can only come from the argument or axis that holds bad.
    const double point[3] = {0.2, bad, 1};
    const double good[3] = {0.5, 0.1, -0.3};
    const QelMath3x3Matrix frame(QelMathVector(1, 0, 0), QelMathVector(0, bad, 1),
                                 QelMathVector(0, 0, 1));
    const QelMath3x3Matrix identity(QelMathVector(1, 0, 0), QelMathVector(0, 1, 0),
                                    QelMathVector(0, 0, 1));
    const std::pair<const char*, std::function<void()>> rows[] = {
        {"guide direction", [&] { alongGuide->SetGuide(guide, point); }},
        {"start parameter", [&] { alongGuide->SetStartParameter(bad); }},
        {"frame origin", [&] { alongGuide->SetInitialFrame(point, identity); }},
        {"frame axes", [&] { alongGuide->SetInitialFrame(good, frame); }},
        {"first point", [&] { alongGuide->SetInitialFrame(point, good, direction); }},
        {"third point", [&] { alongGuide->SetInitialFrame(good, direction, point); }},
    };
    // The lambdas capture the locals of this pass by reference, so they are called before the pass
    // ends.
    for (const auto& [name, call] : rows) {
      EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, call)) << name << " at " << bad;
    }
  }
  // Had one of the refused calls left a trace, the check after this would fail, because the
  // surface would no longer meet the profile at u = 0.15.
  ASSERT_EQ(alongGuide->Initialize(), 1);
  CheckSweptSurface(*alongGuide, *profile, 0.15);

  // Declared before the evaluator that is given its address, so it is destroyed after it.
  RigidTriangle triangle;
  const std::unique_ptr<QelEvalSurfPtAndDeriv> alongPoints(QelCreateEvalCrvSurfCx2(profile));
  alongPoints->SetThreePointFunction(&triangle);
  double points[9];
  triangle.Eval(0.4, 0, 9, 0, points);
  // The frame is taken from the triangle at t = 0.4, so the surface meets the profile at u = 0.4,
  // the value passed to the check. This path has no call of Initialize: the three points supply
  // the frame.
  alongPoints->SetInitialFrame(points, points + 3, points + 6);
  CheckSweptSurface(*alongPoints, *profile, 0.4);

  QelKnotVector knots;
  alongGuide->GetKnotVectorU(knots);
  EXPECT_TRUE(knots == *guide->GetKnotVector());
}

// Through a parameter map the origin moves on the mapped curve at the mapped speed; the frame
// still follows the guide.
TEST_F(SweptProfileTest, ThroughAParameterMap) {
  const std::unique_ptr<QelEvalSurfPtAndDeriv> alongGuide = AlongTheGuide();
  ASSERT_EQ(alongGuide->Initialize(), 1);
  const QelMathPoint mappedPoles[4] = {{2, 1, 0}, {3, 2.5, 1}, {5, 2, 0.5}, {6, 4, 2}};
  QelNurbsCurve* const mapped =
      factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(3, 0, 1), false, mappedPoles);
  QuadraticMap map(mapped);
  const std::unique_ptr<QelEvalSurfPtAndDeriv> alongMap = AlongTheGuide();
  ASSERT_EQ(alongMap->Initialize(), 1);
  // The map is set after Initialize, so both evaluators start from the same frame and differ only
  // in where the origin travels.
  alongMap->SetParameterMap(&map);
  const double v = QelCrvParam(0.3, profile->GetLimits()).GetParam();
  // The map sends 0.3 to 0.1 + 0.15 + 0.018 = 0.268 and 0.55 to 0.4355, so the origin on the
  // mapped curve is not at the guide's own parameter.
  for (const double u : {0.3, 0.55}) {
    QelMathPoint plain, carried, ahead, behind;
    QelMathVector plainU, plainV, plainUV, du, dv, duv, unused;
    ASSERT_EQ(alongGuide->Eval(u, v, plain, plainU, plainV, plainUV), 1);
    ASSERT_EQ(alongMap->Eval(u, v, carried, du, dv, duv), 1);
    QelMathPoint origin, guidePoint;
    QelMathVector velocity, guideVelocity;
    mapped->Eval(mapped->CreateParam(map.Eval(u, 0)), QelCrvEvalCommand::EvalUpToFirstDerivative,
                 &origin, &velocity);
    guide->Eval(guide->CreateParam(u), QelCrvEvalCommand::EvalUpToFirstDerivative, &guidePoint,
                &guideVelocity);
    // Taken from their own origins, both surfaces give the same vector, which shows that the map
    // leaves the frame alone.
    EXPECT_LT(((carried - origin) - (plain - guidePoint)).Norm(), 1e-12);
    // By the chain rule the origin moves at the mapped curve's velocity times the map's slope,
    // 0.62 at u = 0.3. Without that part, what remains is the turning of the frame, equal on both
    // sides.
    EXPECT_LT((du - velocity * map.Eval(u, 1) - (plainU - guideVelocity)).Norm(), 1e-12);
    EXPECT_LT((dv - plainV).Norm(), 1e-12);
    const double h = 1e-5;
    alongMap->Eval(u + h, v, ahead, unused, unused, unused);
    alongMap->Eval(u - h, v, behind, unused, unused, unused);
    // The difference quotient tests du on the mapped surface itself, without relying on the split
    // into origin and frame above.
    EXPECT_LT(((ahead - behind) * (1 / (2 * h)) - du).Norm(), 1e-6 * du.Norm());
  }
}

// A guide that runs along the reference direction has no frame there: the evaluation fails, and
// keeps what it had evaluated before.
TEST_F(SweptProfileTest, AGuideAlongTheReferenceDirectionHasNoFrame) {
  QelMathPoint s;
  QelMathVector su, sv, suv;
  // The guide rises along z from (1, 2, 3) to (1, 2, 7), parallel to the reference (0, 0, 2), so
  // their cross product is zero and gives no second axis.
  const QelMathPoint risingPoles[2] = {{1, 2, 3}, {1, 2, 7}};
  QelNurbsCurve* const rising =
      factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(1, 0, 1), false, risingPoles);
  const double up[3] = {0, 0, 2};
  const std::unique_ptr<QelEvalSurfPtAndDeriv> alongUp(QelCreateEvalCrvSurfCx2(profile));
  alongUp->SetGuide(rising, up);
  const QelMath3x3Matrix identity(QelMathVector(1, 0, 0), QelMathVector(0, 1, 0),
                                  QelMathVector(0, 0, 1));
  const double origin[3] = {1, 2, 3};
  // A valid frame is given directly, so the failure below comes from the guide and not from a
  // frame that was never chosen.
  alongUp->SetInitialFrame(origin, identity);
  EXPECT_EQ(alongUp->Eval(0.5, 1, s, su, sv, suv), 0);
}

/// The quintic interpolation meets what each station imposes, and vanishes between null stations
/// of code 3.
TEST_F(ConstructionTest, QuinticInterpolationMeetsItsStations) {
  const double params[4] = {0, 0.7, 2.1, 3.4};
  // The end stations leave their second derivative free; the two inner ones impose it.
  const int codes[4] = {QelImposeFirstDerivative, QelImposeBothDerivatives,
                        QelImposeBothDerivatives, QelImposeFirstDerivative};
  for (const int dimension : {2, 3}) {
    SCOPED_TRACE(dimension);
    QelMathSetOfPointsND values(dimension), first(dimension), second(dimension);
    const double a[3] = {1, -2, 0.5}, b[3] = {0.3, 0.8, -1}, zero[3] = {0, 0, 0};
    const double c[3] = {-4, 1, 2}, d[3] = {2, 0.5, -0.7};
    values.AddPoint(a);
    first.AddPoint(b);
    // The second derivatives at both ends are not imposed by their codes, so these zeros are not
    // conditions and the checks below skip them.
    second.AddPoint(zero);
    // The inner stations have zero value, first and second derivative. Six such conditions fix a
    // quintic on the interval between them, so it must be zero there, whatever the ends hold.
    for (int i = 0; i < 2; ++i) {
      values.AddPoint(zero);
      first.AddPoint(zero);
      second.AddPoint(zero);
    }
    values.AddPoint(c);
    first.AddPoint(d);
    second.AddPoint(zero);
    std::vector<std::unique_ptr<QelQuinticInterpolation>> creators;
    creators.emplace_back(QelCreateCrvQuinticInterpolation(factory, config, &values, params, &first,
                                                           &second, codes, QelSkillAdvanced));
    creators.emplace_back(QelPrivCreateCrvQuinticInterpolation(
        factory, config, &values, params, &first, &second, codes, QelSkillAdvanced));
    // The third creator works on its own copies, so nothing it does to them can reach the sets
    // that the checks read. The three creators must satisfy the same checks.
    QelMathSetOfPointsND firstCopy = first, secondCopy = second;
    creators.emplace_back(OldDeprecatedCreateCrvQuinticInterpolation(
        factory, &values, params, &firstCopy, &secondCopy, codes, QelSkillAdvanced, config));
    for (const auto& interpolation : creators) {
      ASSERT_EQ(interpolation->Run(), 0);
      for (int k = 0; k < 4; ++k) {
        double p[3], d1[3], d2[3];
        interpolation->EvalUpToSecondDerivative(params[k], p, d1, d2);
        for (int i = 0; i < dimension; ++i) {
          EXPECT_NEAR(p[i], values.GetPoint(k)[i], 1e-9);
          EXPECT_NEAR(d1[i], first.GetPoint(k)[i], 1e-9);
          if (codes[k] == QelImposeBothDerivatives) {
            EXPECT_NEAR(d2[i], 0, 1e-9);
          }
        }
      }
      // The samples run from 0.7 to 0.7 + 1.4 = 2.1, the whole interval between the null stations.
      for (int j = 0; j <= 10; ++j) {
        double p[3];
        interpolation->EvalUpToSecondDerivative(0.7 + 1.4 * j / 10, p, nullptr, nullptr);
        for (int i = 0; i < dimension; ++i) EXPECT_NEAR(p[i], 0, 1e-12);
      }
      // The multiform that callers take runs over the stations, on their parameters.
      const std::unique_ptr<QelFrFNurbsMultiForm> form(interpolation->GetMultiForm());
      ASSERT_NE(form, nullptr);
      EXPECT_DOUBLE_EQ(form->GetKnotVector()->GetFirstKnot(), params[0]);
      EXPECT_DOUBLE_EQ(form->GetKnotVector()->GetLastKnot(), params[3]);
      for (int k = 0; k < 4; ++k) {
        QelMathPoint p;
        QelMathVector d1, d2;
        form->EvalAtParameter(params[k], QelCrvEvalCommand::EvalUpToSecondDerivative, &p, &d1, &d2);
        for (int i = 0; i < dimension; ++i) {
          EXPECT_NEAR(p[i], values.GetPoint(k)[i], 1e-9);
          EXPECT_NEAR(d1[i], first.GetPoint(k)[i], 1e-9);
          if (codes[k] == QelImposeBothDerivatives) {
            EXPECT_NEAR(d2[i], 0, 1e-9);
          }
        }
      }
      EXPECT_LT((form->EvalPoint(1.3) - QelMathPoint(0, 0, 0)).Norm(), 1e-12);
    }
  }
}

/// The integral of the squared third derivative of a spline whose knots include the stations, by
/// three-point Gauss on each station interval (exact for a quintic).
double ThirdDerivativeEnergy(const QelFrFNurbsMultiForm& form, const double* params, int count) {
  // Three Gauss points are exact up to degree 5. The third derivative of a quintic has degree 2
  // and its square degree 4, so no error comes from the rule as long as each interval holds a
  // single polynomial piece.
  const double nodes[3] = {-std::sqrt(0.6), 0, std::sqrt(0.6)};
  const double weights[3] = {5.0 / 9, 8.0 / 9, 5.0 / 9};
  double energy = 0;
  for (int k = 0; k + 1 < count; ++k) {
    // The nodes are given on [-1, 1], so each interval is mapped from its middle and half length,
    // and the half length also scales the weights, which add up to 2.
    const double middle = (params[k] + params[k + 1]) / 2, half = (params[k + 1] - params[k]) / 2;
    for (int g = 0; g < 3; ++g) {
      QelMathPoint p;
      QelMathVector d1, d2, d3;
      form.EvalAtParameter(middle + half * nodes[g], QelCrvEvalCommand::EvalUpToThirdDerivative, &p,
                           &d1, &d2, &d3);
      energy += half * weights[g] * d3.SquareNorm();
    }
  }
  return energy;
}

/// A second derivative left free is the one of least third-derivative energy: imposing it as found
/// changes nothing, and moving it either way costs energy.
TEST_F(ConstructionTest, FreeSecondDerivativesHaveTheLeastEnergy) {
  const double params[4] = {0.5, 1.1, 2.6, 3.0};
  QelMathSetOfPointsND values(3), first(3), none(3);
  const double p[4][3] = {{1, 0, 2}, {2, 1.5, 1}, {4, 1, -1}, {5, 2.5, 0}};
  const double d[4][3] = {{1, 2, 0}, {2, -1, -1}, {0.5, 1, 2}, {1, 1, 1}};
  for (int k = 0; k < 4; ++k) {
    values.AddPoint(p[k]);
    first.AddPoint(d[k]);
    // The set holds the positions again; as no code below imposes a second derivative, these
    // numbers are not conditions.
    none.AddPoint(p[k]);
  }
  const int free[4] = {QelImposeFirstDerivative, QelImposeFirstDerivative, QelImposeFirstDerivative,
                       QelImposeFirstDerivative};
  const std::unique_ptr<QelQuinticInterpolation> loose(QelCreateCrvQuinticInterpolation(
      factory, config, &values, params, &first, &none, free, QelSkillAdvanced));
  ASSERT_EQ(loose->Run(), 0);
  const std::unique_ptr<QelFrFNurbsMultiForm> looseForm(loose->GetMultiForm());
  const double least = ThirdDerivativeEnergy(*looseForm, params, 4);
  // The second derivatives that the free solution settled on, from which the held ones are built.
  const std::unique_ptr<QelMathSetOfPointsND> found(loose->GetSecondDerivatives());

  // Only the second station imposes its second derivative; the others stay free and can adapt to
  // the shift.
  const int held[4] = {QelImposeFirstDerivative, QelImposeBothDerivatives, QelImposeFirstDerivative,
                       QelImposeFirstDerivative};
  for (const double shift : {0.0, -0.2, -0.01, 0.01, 0.2}) {
    SCOPED_TRACE(shift);
    QelMathSetOfPointsND second(3);
    for (int k = 0; k < 4; ++k) {
      double value[3];
      // Only the y coordinate at the second station moves. The energy is quadratic in the second
      // derivatives, so around its minimum a shift costs in proportion to its square: 0.01 costs
      // 400 times less than 0.2, and either sign costs the same.
      for (int i = 0; i < 3; ++i) value[i] = found->GetPoint(k)[i] + (k == 1 && i == 1 ? shift : 0);
      second.AddPoint(value);
    }
    const std::unique_ptr<QelQuinticInterpolation> tight(QelCreateCrvQuinticInterpolation(
        factory, config, &values, params, &first, &second, held, QelSkillAdvanced));
    ASSERT_EQ(tight->Run(), 0);
    const std::unique_ptr<QelFrFNurbsMultiForm> tightForm(tight->GetMultiForm());
    const double energy = ThirdDerivativeEnergy(*tightForm, params, 4);
    if (shift == 0) {
      EXPECT_NEAR(energy, least, 1e-9 * least);
    } else {
      EXPECT_GT(energy, least * (1 + 1e-9));
    }
  }
}

// A sound curve with a factory and a call with neither must both raise the same code.
TEST_F(ConstructionTest, FairingIsRefusedWhateverTheInput) {
  QelNurbsCurve* const curve = MakeTwistedNurbs(factory);
  EXPECT_TRUE(
      RaisesCode<QelFrFOpeInputError>(0x2000c, [&] { CreateFairingCrv(factory, curve, 1); }));
  // The cast gives the null pointer a type, which selects the overload for p-curves.
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x2000c, [&] { CreateFairingCrv(nullptr, static_cast<QelPNurbs*>(nullptr), 0); }));
}

}  // namespace
}  // namespace galvorn
