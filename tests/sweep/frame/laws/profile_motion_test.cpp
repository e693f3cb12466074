/*
 * Exercises a solver that keeps a profile in contact with a support while a moving frame carries
 * it. An analyser holds the profile, three tracked points, the support and the freedoms, and its
 * freedoms must be accepted before it can solve a step. Some tests drive it directly, giving it a
 * frame pose and adding Newton steps to the unknowns; others hand it to a march, which solves
 * along a spine and leaves the nine tracked coordinates in an interpolation engine, read back by
 * derivative order. A line on a parabola is compared with its closed form, a circle on a plane
 * with central differences of neighbouring solutions.
 */
#include "galvorn/sweep/frame/profile_motion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/fitting/hermite_interpolation.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/matrix_3x3.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/numerics/matrix/square_matrix.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/frame/point_projection_on_chain.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Holds the line-on-parabola setup shared by the closed-form march, the Newton step test and the
// setter test, so all three rely on the same known solution.
class ProfileMotionTest : public GeometryTest {
 protected:
  /// The parabola (t, 5, 0.1 t^2) on t in [-5, 10], parametrised by t.
  QelCurve* Parabola() {
    // Full multiplicity (degree 2 plus 1) at both ends leaves a single Bezier arc, so the curve
    // starts and ends on its outer poles. The middle pole's height is the product form of 0.1 t^2
    // at the two ends: 0.1 * (-5) * 10 = -5, and its x is their mean, 2.5. Changing a knot means
    // recomputing all three poles.
    const double knots[2] = {-5, 10};
    const int multiplicities[2] = {3, 3};
    const QelKnotVector vector(2, 0, 2, knots, multiplicities);
    const QelMathPoint poles[3] = {{-5, 5, 2.5}, {2.5, 5, -5}, {10, 5, 10}};
    return factory->CreateNurbsCurve(vector, false, std::span<const QelMathPoint>(poles, 3));
  }

  /// The profile (0, s, 0) sliding on the parabola, free to translate along +Z.
  std::unique_ptr<QelAnalyzeProfileMotionInFrame> SlidingLine() {
    // The freedoms are left unset here: each caller chooses them, and one test depends on seeing
    // the refused counts first.
    std::unique_ptr<QelAnalyzeProfileMotionInFrame> analyser(
        CreateQelAnalyzeProfileMotionInFrame());
    analyser->SetProfile(factory->CreateLine(QelMathPoint(0, 0, 0), QelMathVector(0, 1, 0)),
                         QelMathPoint(0, 0, 0), 1, 0.0, 0, 0.0);
    // The points lie one unit apart along the profile, so point p has y = p for as long as the
    // frame does not turn.
    analyser->SetTrackedPoints(QelMathPoint(0, 0, 0), QelMathPoint(0, 1, 0), QelMathPoint(0, 2, 0));
    analyser->SetFirstSupportCurve(Parabola());
    analyser->RemoveSecondSupport();
    return analyser;
  }
};

TEST_F(ProfileMotionTest, MarchesAlongAStraightSpineInClosedForm) {
  const auto analyser = SlidingLine();
  ASSERT_EQ(analyser->SetFreedoms(1, 0, 0), 1);
  // The slide s, the curve parameter t and the lift a1 balance the three coordinates of the
  // contact equation.
  ASSERT_EQ(analyser->GetNumberOfUnknowns(), 3);
  const std::unique_ptr<QelInterpolate> engine(CreateQelInterpolate(101, 27, 9, 1));
  const std::unique_ptr<QelAnalyzeProfileMotionAlongMF> march(
      CreateQelAnalyzeProfileMotionAlongMF(analyser.get(), engine.get()));
  march->SetSpine(factory->CreateLine(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0)),
                  QelMathVector(0, 0, 1));
  // The start comes first, then the two ends. It lies inside the range, so samples are needed on
  // both sides of it. As t equals tau, the range must also stay within the parabola's [-5, 10].
  march->SetParameterRange(2.0, -3.0, 7.0);
  // The exact solution at tau = 2 is (5, 2, 0.4), so the march has to converge at its start before
  // it can advance.
  const double start[3] = {4.0, 2.5, 0.0};  // s, t, a1: off the solution
  march->SetInitialUnknowns(start);
  march->SetInitialFrame(QelMathPoint(0, 0, 0), QelMath3x3Matrix());
  march->SetTranslations(QelMathVector(0, 0, 1), nullptr);
  ASSERT_EQ(march->Run(), 1);
  for (int i = 0; i <= 100; ++i) {
    const double tau = -3.0 + 0.1 * i;
    double values[9], velocities[9], accelerations[9];
    engine->Eval(tau, 0, 9, 0, values);
    engine->Eval(tau, 0, 9, 1, velocities);
    engine->Eval(tau, 0, 9, 2, accelerations);
    for (int p = 0; p < 3; ++p) {
      EXPECT_NEAR(values[3 * p], tau, 1e-9) << tau;
      // The y coordinate stays p because sliding changes where the contact falls on the profile,
      // not where the tracked points are.
      EXPECT_NEAR(values[3 * p + 1], p, 1e-9) << tau;
      EXPECT_NEAR(values[3 * p + 2], 0.1 * tau * tau, 1e-9) << tau;
      EXPECT_NEAR(velocities[3 * p], 1, 1e-9);
      EXPECT_NEAR(velocities[3 * p + 1], 0, 1e-9);
      EXPECT_NEAR(velocities[3 * p + 2], 0.2 * tau, 1e-9);
      EXPECT_NEAR(accelerations[3 * p + 2], 0.2, 1e-9);
    }
  }
}

// Follows one analyser through refused, square and singular systems. The order matters: the
// refused counts must come before the accepted one, since the failing step is meant to run without
// valid freedoms.
TEST_F(ProfileMotionTest, NewtonStepsAndRefusedFreedoms) {
  const auto analyser = SlidingLine();
  const QelReportCounter reports;
  // One translation too many for the three equations: refused, and nothing is evaluated.
  EXPECT_EQ(analyser->SetFreedoms(2, 0, 0), 0);
  // Three translations would make five unknowns with s and t, against three equations.
  EXPECT_EQ(analyser->SetFreedoms(3, 0, 0), 0);
  const QelMathPoint origin(1.5, 0, 0);
  const QelMath3x3Matrix identity;
  const QelMathVector up(0, 0, 1);
  analyser->SetFramePosition(&origin, &identity);
  analyser->SetTranslationDirections(&up, nullptr);
  // The exact solution for a frame at x = 1.5: s = 5, t = 1.5 and a1 = 0.1 * 1.5^2 = 0.225. A
  // nonzero residual below would therefore come from the evaluation and not from a poor guess.
  double x[3] = {5, 1.5, 0.225}, residual[3], step[3];
  EXPECT_EQ(analyser->ComputeNewtonStep(x, residual, step, nullptr), 0);
  // The counter was created before the refused SetFreedoms calls, so a count of one also shows
  // that those refusals raise no report of this kind.
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 1);
  // Square again: at the solution the residual and the step are zero.
  ASSERT_EQ(analyser->SetFreedoms(1, 0, 0), 1);
  QelMathNxNMatrix jacobian;
  EXPECT_EQ(analyser->ComputeNewtonStep(x, residual, step, &jacobian), 1);
  EXPECT_EQ(jacobian.GetSize(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(residual[i], 0, 1e-14);
    EXPECT_NEAR(step[i], 0, 1e-14);
  }
  // A translation along the profile itself acts as its sliding: singular, F still written.
  const QelMathVector along(0, 1, 0);
  // The columns of the Jacobian for s and for a1 are now both along Y, so no unique step exists.
  analyser->SetTranslationDirections(&along, nullptr);
  // A sentinel: if it is gone after the failed call, the residual was written before the singular
  // system was given up.
  residual[0] = 99;
  EXPECT_EQ(analyser->ComputeNewtonStep(x, residual, step, nullptr), 0);
  EXPECT_NE(residual[0], 99);
  // Without an analyser no march is created, whereas a missing engine is accepted at creation and
  // makes Run fail instead.
  EXPECT_EQ(CreateQelAnalyzeProfileMotionAlongMF(nullptr, nullptr), nullptr);
  // A fresh counter, so that the reports raised earlier in this test do not enter the count of two
  // below.
  const QelReportCounter more;
  analyser->SetFirstSupportCurve(nullptr);
  const std::unique_ptr<QelAnalyzeProfileMotionAlongMF> march(
      CreateQelAnalyzeProfileMotionAlongMF(analyser.get(), nullptr));
  EXPECT_EQ(march->Run(), 0);
  EXPECT_EQ(more.GetCount(QelReportKind::kNull), 2);
}

TEST_F(ProfileMotionTest, RatesAlongAHelixAreThoseOfTheConvergedSolutions) {
  // A circle of radius 3 in the frame's normal plane, tangent to the plane z = -2 and sliding on
  // it, turning in its own plane about a point beside its centre: the turn moves it up and down.
  std::unique_ptr<QelAnalyzeProfileMotionInFrame> analyser(CreateQelAnalyzeProfileMotionInFrame());
  // The circle's axes are the frame's Y and Z, leaving X, the direction of travel, as its normal.
  const QelMathPlane profilePlane(QelMathPoint(0, 0, 0), QelMathVector(0, 1, 0),
                                  QelMathVector(0, 0, 1));
  analyser->SetProfile(factory->CreateCircle(3, profilePlane, -kPi, kPi), QelMathPoint(0, 0, 0), 1,
                       0.0, 0, 0.0);
  // Two points lie on the circle and the third is off both the circle and its plane, so the rates
  // are also checked for a point the contact never touches.
  analyser->SetTrackedPoints(QelMathPoint(0, 0, -3), QelMathPoint(0, 3, 0),
                             QelMathPoint(1, -2, 0.5));
  analyser->SetFirstSupportSurface(
      factory->CreatePlane(QelMathPlane(QelMathPoint(0, 0, -2), QelMathVector(0, 0, 1))), 1);
  analyser->RemoveSecondSupport();
  ASSERT_EQ(analyser->SetFreedoms(0, 1, 0), 1);
  // One parameter on the circle, two on the plane and the turn make four unknowns: three equations
  // bring the points together and the fourth makes the contact tangent.
  ASSERT_EQ(analyser->GetNumberOfUnknowns(), 4);

  QelHelix* helix = factory->CreateHelix(QelMathLine(QelMathPoint(0, 0, 0), QelMathVector(0, 0, 1)),
                                         QelMathPoint(20, 0, 1.2), -0.3, 0.3, 30, 1);
  const double low = helix->GetLimits().GetLowValue();
  const double high = helix->GetLimits().GetHighValue();
  const double middle = (low + high) / 2;
  // Serves both as the difference step and as a hundredth of the marched range, so tau - h and tau
  // + h are a hundredth of the range away on either side.
  const double h = 1e-3;
  const std::unique_ptr<QelInterpolate> engine(CreateQelInterpolate(101, 27, 9, 1));
  const std::unique_ptr<QelAnalyzeProfileMotionAlongMF> march(
      CreateQelAnalyzeProfileMotionAlongMF(analyser.get(), engine.get()));
  march->SetSpine(helix, QelMathVector(0, 0, 1));
  march->SetParameterRange(middle, middle - 50 * h, middle + 50 * h);
  // Near the lowest point of the circle, on the plane, unturned.
  const double start[4] = {-1.5 * kPi, 0, 0, 0};
  march->SetInitialUnknowns(start);
  march->SetInitialFrame(QelMathPoint(0, 0, 0), QelMath3x3Matrix());
  // The pivot is 4 away from the centre, which is what gives the turn an effect: turning a circle
  // about its own centre would leave its height unchanged and the contact could not be restored.
  march->SetRotation(QelMathPoint(0, 4, 0), QelMathVector(1, 0, 0));
  ASSERT_EQ(march->Run(), 1);
  // The index runs 1, 8, ... 99, so tau - h and tau + h never leave the marched range.
  for (int i = 1; i < 100; i += 7) {
    const double tau = middle - 50 * h + i * h;

    double before[9], after[9], velocity[9], velocityBefore[9], velocityAfter[9], acceleration[9];
    engine->Eval(tau - h, 0, 9, 0, before);
    engine->Eval(tau + h, 0, 9, 0, after);
    engine->Eval(tau, 0, 9, 1, velocity);
    engine->Eval(tau - h, 0, 9, 1, velocityBefore);
    engine->Eval(tau + h, 0, 9, 1, velocityAfter);
    engine->Eval(tau, 0, 9, 2, acceleration);
    // The tolerances scale with the largest component, because a component close to zero would
    // make a tolerance relative to itself impossibly tight.
    double largestVelocity = 0, largestAcceleration = 0;
    for (int c = 0; c < 9; ++c) {
      largestVelocity = std::fmax(largestVelocity, std::fabs(velocity[c]));
      largestAcceleration = std::fmax(largestAcceleration, std::fabs(acceleration[c]));
    }
    for (int c = 0; c < 9; ++c) {
      EXPECT_NEAR(velocity[c], (after[c] - before[c]) / (2 * h), 1e-5 * largestVelocity)
          << "sample " << i << " coordinate " << c;
      // Differencing the velocities, rather than taking second differences of the positions,
      // avoids dividing rounding errors by h^2.
      EXPECT_NEAR(acceleration[c], (velocityAfter[c] - velocityBefore[c]) / (2 * h),
                  1e-5 * largestAcceleration)
          << "sample " << i << " coordinate " << c;
    }
  }
}

/// A frame moving along T(tau) and turning about a fixed axis, against a tilted plane: the rates of
/// the unknowns are the derivatives of the converged solutions.
TEST_F(ProfileMotionTest, RatesAreTheDerivativesOfTheSolutions) {
  std::unique_ptr<QelAnalyzeProfileMotionInFrame> analyser(CreateQelAnalyzeProfileMotionInFrame());
  const QelMathPlane profilePlane(QelMathPoint(0, 0, 0), QelMathVector(0, 1, 0),
                                  QelMathVector(0, 0, 1));
  analyser->SetProfile(factory->CreateCircle(3, profilePlane, -kPi, kPi), QelMathPoint(0, 0, 0), 1,
                       0.0, 0, 0.0);
  analyser->SetTrackedPoints(QelMathPoint(0, 0, -3), QelMathPoint(0, 3, 0),
                             QelMathPoint(1, -2, 0.5));
  // The tilted normal makes the contact depend on all three coordinates of the frame's motion,
  // unlike a level plane, which would respond to height alone.
  analyser->SetFirstSupportSurface(
      factory->CreatePlane(QelMathPlane(QelMathPoint(0, 0, -2), QelMathVector(0.2, -0.3, 1))), 1);
  analyser->RemoveSecondSupport();
  ASSERT_EQ(analyser->SetFreedoms(0, 1, 0), 1);

  const QelMathVector axis = QelMathVector(1, 2, 3).Normalized();
  // The state of the frame at one tau: its origin and rotation, the pivot and axis of the turn,
  // and the linear and angular velocities and accelerations.
  struct Pose {
    QelMathPoint origin, centre;
    QelMathVector k, v, a, w, dw;
    QelMath3x3Matrix m;
  };
  // Rodrigues' formula, turning u about the unit axis; it needs the axis normalised above.
  const auto turn = [&](const QelMathVector& u, double angle) {
    return u * std::cos(angle) + axis.Cross(u) * std::sin(angle) +
           axis * (axis.Dot(u) * (1 - std::cos(angle)));
  };
  // The rates are the exact derivatives of the motion and must be edited together with it: the
  // angle 0.3 tau + 0.2 tau^2 gives a rate of 0.3 + 0.4 tau and an acceleration of 0.4, and the
  // origin's 0.3 tau^2 gives 0.6 tau and 0.6.
  const auto pose = [&](double tau) {
    Pose p;
    const double angle = 0.3 * tau + 0.2 * tau * tau;
    p.origin = QelMathPoint(tau, 0.3 * tau * tau, 1.2 + 0.2 * tau);
    p.v = QelMathVector(1, 0.6 * tau, 0.2);
    p.a = QelMathVector(0, 0.6, 0);
    p.w = axis * (0.3 + 0.4 * tau);
    p.dw = axis * 0.4;
    p.m = QelMath3x3Matrix(turn({1, 0, 0}, angle), turn({0, 1, 0}, angle), turn({0, 0, 1}, angle));
    // The pivot and the axis are fixed in the frame, so they are carried to its pose again for
    // every tau.
    p.centre = p.origin + p.m * QelMathVector(0, 4, 0);
    p.k = p.m * QelMathVector(1, 0, 0);
    return p;
  };
  // Newton steps from x, and the rates there.
  const auto solve = [&](double tau, double* x, double* x1, double* x2) {
    const Pose p = pose(tau);
    analyser->SetRotationAxis(&p.centre, &p.k);
    analyser->SetFramePosition(&p.origin, &p.m);
    analyser->SetFrameKinematics(&p.v, &p.a, &p.w, &p.dw);
    double residual[4], step[4];
    for (int i = 0; i < 30; ++i) {
      ASSERT_EQ(analyser->ComputeNewtonStep(x, residual, step, nullptr), 1);
      for (int c = 0; c < 4; ++c) x[c] += step[c];
    }
    // This residual belongs to the x of the last iteration, before its step was added.
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(residual[c], 0, 1e-10);
    ASSERT_EQ(analyser->ComputeDerivatives(x, x1, x2), 1);
  };
  double x[4] = {-1.5 * kPi, 0, 0, 0.05}, x1[4], x2[4];
  solve(0.0, x, x1, x2);
  const double h = 1e-4;
  double before[4], after[4], before1[4], after1[4], unused[4];
  // Both neighbours start from the solution at 0, which keeps them on the same branch; a jump to
  // another contact would spoil the differences.
  std::copy_n(x, 4, before);
  std::copy_n(x, 4, after);
  solve(-h, before, before1, unused);
  solve(h, after, after1, unused);
  for (int c = 0; c < 4; ++c) {
    // First rates are checked against differences of the solutions, second rates against
    // differences of the first, so an error in x1 can be told from one in x2.
    EXPECT_NEAR(x1[c], (after[c] - before[c]) / (2 * h), 1e-6 * std::fmax(1, std::fabs(x1[c])))
        << c;
    EXPECT_NEAR(x2[c], (after1[c] - before1[c]) / (2 * h), 1e-6 * std::fmax(1, std::fabs(x2[c])))
        << c;
  }
  // Guards against an empty check: if the turn had no acceleration, the comparison above would
  // pass on zeros.
  EXPECT_GT(std::fabs(x2[3]), 1e-3) << "the turn accelerates";
}

// What the analysers and the projection on a chain are handed is never a NaN or an infinity, and
// the march's range rises: each setter refuses otherwise with 0x20008 and keeps what it had, so
// that the march of the closed-form case above still holds after every refusal.
TEST_F(ProfileMotionTest, SettersRefuseValuesThatAreNotFiniteAndRangesThatDoNotRise) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const auto analyser = SlidingLine();
  ASSERT_EQ(analyser->SetFreedoms(1, 0, 0), 1);
  const std::unique_ptr<QelInterpolate> engine(CreateQelInterpolate(101, 27, 9, 1));
  const std::unique_ptr<QelAnalyzeProfileMotionAlongMF> march(
      CreateQelAnalyzeProfileMotionAlongMF(analyser.get(), engine.get()));
  QelCurve* spine = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0));
  march->SetSpine(spine, QelMathVector(0, 0, 1));
  march->SetParameterRange(2.0, -3.0, 7.0);
  const double start[3] = {4.0, 2.5, 0.0};
  march->SetInitialUnknowns(start);
  march->SetInitialFrame(QelMathPoint(0, 0, 0), QelMath3x3Matrix());
  march->SetTranslations(QelMathVector(0, 0, 1), nullptr);
  QelFrFCompositeCurve* chain = CreateCompositeCurve(spine, spine->GetLimits());
  QelFrFProjectionPtCcv projection(factory, chain, QelMathPoint(1, 2, 3), nullptr);

  const QelMathPoint farPoint(kInfinity, 0, 0);
  const QelMathVector noVector(0, kNaN, 0);
  const double badUnknowns[3] = {4.0, kNaN, 0.0};
  QelMath3x3Matrix badRotation;
  // Starts from the default matrix and spoils one coefficient, so the check has to look beyond the
  // first entry.
  badRotation.SetCoef(1, 2, kNaN);
  // Each row spoils one argument or the order of the range and keeps the rest usable, so a refusal
  // can only come from that. The SetProfile rows pass the spine as the curve: if it were stored
  // before the refusal, the profile would lie along X and the final march would no longer match.
  const struct {
    const char* name;
    std::function<void()> call;
  } rows[] = {
      {"profile origin", [&] { analyser->SetProfile(spine, farPoint, 1, 0.0, 0, 0.0); }},
      {"profile contact parameter",
       [&] { analyser->SetProfile(spine, QelMathPoint(), 1, kNaN, 0, 0.0); }},
      {"tracked point",
       [&] { analyser->SetTrackedPoints(QelMathPoint(), farPoint, QelMathPoint()); }},
      {"spine reference", [&] { march->SetSpine(spine, noVector); }},
      {"start", [&] { march->SetParameterRange(kNaN, -3.0, 7.0); }},
      {"infinite range", [&] { march->SetParameterRange(2.0, -kInfinity, 7.0); }},
      {"reversed range", [&] { march->SetParameterRange(2.0, 7.0, -3.0); }},
      {"empty range", [&] { march->SetParameterRange(2.0, 2.0, 2.0); }},
      {"unknowns", [&] { march->SetInitialUnknowns(badUnknowns); }},
      {"initial origin", [&] { march->SetInitialFrame(farPoint, QelMath3x3Matrix()); }},
      {"initial rotation", [&] { march->SetInitialFrame(QelMathPoint(), badRotation); }},
      {"rotation centre", [&] { march->SetRotation(farPoint, QelMathVector(0, 0, 1)); }},
      {"rotation axis", [&] { march->SetRotation(QelMathPoint(), noVector); }},
      {"translation", [&] { march->SetTranslations(noVector, nullptr); }},
      {"second translation", [&] { march->SetTranslations(QelMathVector(0, 0, 1), &noVector); }},
      {"projection tolerance", [&] { projection.SetTolerance(kNaN); }},
  };
  for (const auto& row : rows) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, row.call)) << row.name;
  }
  // Runs on the settings made before the table, so a setter that had stored part of a refused call
  // could show up here.
  ASSERT_EQ(march->Run(), 1);
  // Both ends and the start of the range, where the expected heights are 0.9, 0.4 and 4.9.
  for (const double tau : {-3.0, 2.0, 7.0}) {
    double values[9];
    engine->Eval(tau, 0, 9, 0, values);
    EXPECT_NEAR(values[0], tau, 1e-9);
    EXPECT_NEAR(values[2], 0.1 * tau * tau, 1e-9);
  }
  Remove(chain);
}

}  // namespace
}  // namespace galvorn
