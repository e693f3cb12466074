/*
 * Runs the sweep checker on small sweeps whose deviations can be worked out by hand, and compares
 * the measures, points and warnings it reports. A typical test builds flat patches and guide or
 * profile curves with the fixture's helpers, constructs a checker on them, activates some
 * requests, calls Run and then reads the results through output arguments. Warnings are walked
 * with a cursor: BeginningWarning, then NextWarning until it returns false, with
 * GetCoupleOfCurvesError giving the code and the two curves of the current one. A measure that was
 * not taken shows as a marker, 0 or -1, often with null points, so several expectations test that
 * marker and not a length.
 */
#include "galvorn/sweep/check/sweep_checker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// The helpers build their geometry in the factory of the base fixture. The patches are level and
// the arch bulges only in z, so a deviation between the two is a plain height difference.
class SweepCheckerTest : public GeometryTest {
 protected:
  /// The flat bicubic patch of z = height over [x0, x1] x [y0, y1], u along x.
  QelNurbsSurface* FlatPatch(double x0, double x1, double y0, double y1, double height) {
    QelMathGridOfPoints poles(4, 4);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        poles.SetPoint(QelMathPoint(x0 + (x1 - x0) * i / 3, y0 + (y1 - y0) * j / 3, height), i, j);
    return factory->CreateNurbsSurface(QelKnotVector(3), QelKnotVector(3), false, poles);
  }

  /// The quadratic arch from (x0, -3, 1) to (x1, -3, 1), 0.2 above that edge at its middle.
  QelFrFCompositeCurve* Arch(double x0, double x1) {
    // The middle pole stands 0.4 above the ends, but a quadratic passes halfway to it: at t = 0.5
    // the height is 0.25 * 1 + 0.5 * 1.4 + 0.25 * 1 = 1.2. In general the rise over the edge is
    // 0.8 t (1 - t).
    QelNurbsCurve* curve = MakeNurbs(
        factory, 2,
        {QelMathPoint(x0, -3, 1), QelMathPoint((x0 + x1) / 2, -3, 1.4), QelMathPoint(x1, -3, 1)});
    return CreateCompositeCurve(curve, curve->GetLimits());
  }
};

TEST_F(SweepCheckerTest, GuideOverTheBorderOfASweepWithoutProfile) {
  QelSurface* patch = FlatPatch(7, 107, -3, 7, 1);
  // The guide starts and ends on the patch border y = -3, z = 1, so the rise of the arch is the
  // whole deviation between them.
  QelFrFCompositeCurve* guide = Arch(7, 107);
  int orientation = 1;
  QelTransitionDeviationResult deviation;
  QelTransitionPositionResult position;
  {
    // The inner scope ends the checker's life before the points are used again below. If the
    // checker still owned them after the getter had given them out, reading them there would touch
    // removed objects.
    QelFrFSweepChecker checker(factory, 1, &guide, 1, &patch, &orientation, config);
    checker.ActivateGuideMaxDeviation(1);
    checker.Run();
    checker.GetMaxDevOnGuide(0, 0, deviation, position);
    // The arch's height at its middle, between the samples at 9/19 and 10/19 of the guide.
    EXPECT_NEAR(deviation.distance, 0.2, 1e-6);
    ASSERT_NE(position.points[0], nullptr);
    ASSERT_NE(position.points[1], nullptr);
    // The two points are the ends of the measured gap, so their distance has to reproduce the
    // reported deviation and not merely come close to it.
    EXPECT_NEAR(position.points[0]->GetMathPoint().DistanceTo(position.points[1]->GetMathPoint()),
                deviation.distance, 1e-9);
    QelTransitionDeviationResult again;
    QelTransitionPositionResult same;
    checker.GetMaxDevOnGuide(0, 0, again, same);
    // Asking twice must not create a second pair of points, because the caller removes just one
    // pair.
    EXPECT_EQ(same.points[0], position.points[0]) << "the same points, handed over once";
    EXPECT_EQ(checker.GetNumberOfWarning(), 0) << "no diagnosis was asked";
  }
  // Handed over: the checker left the points to us.
  EXPECT_NE(position.points[0]->GetMathPoint().DistanceTo(QelMathPoint()), 0.0);
  // The points belong to the caller once the getter has returned them, so the test takes them out
  // of the factory itself.
  factory->Remove(position.points[0]);
  factory->Remove(position.points[1]);
  Remove(guide);
}

TEST_F(SweepCheckerTest, WarningOnlyWhenInternalDeviationsAreAskedToo) {
  QelSurface* patch = FlatPatch(7, 107, -3, 7, 1);
  QelFrFCompositeCurve* guide = Arch(7, 107);
  int orientation = 1;
  for (const bool internal : {false, true}) {
    SCOPED_TRACE(internal);
    // A new checker for each pass keeps the warnings and requests of one pass out of the other.
    QelFrFSweepChecker checker(factory, 1, &guide, 1, &patch, &orientation, config);
    checker.ActivateGlobalExternalDeviationsAnalysis(1);
    // The external analysis alone measures the 0.2 rise but makes no diagnosis; a warning appears
    // only when this second request is made as well.
    if (internal) checker.ActivateInternalDeviations(1);
    checker.Run();
    ASSERT_EQ(checker.GetNumberOfWarning(), internal ? 1 : 0);
    checker.BeginningWarning();
    if (!internal) {
      EXPECT_FALSE(checker.NextWarning());
      QelCurve *first = nullptr, *second = nullptr;
      // Without a current warning there is no pair of curves to give, and the checker throws
      // instead of returning null curves with some code.
      EXPECT_THROW(checker.GetCoupleOfCurvesError(first, second), QelFrFOpeInputError);
      continue;
    }
    ASSERT_TRUE(checker.NextWarning());
    QelCurve *first = nullptr, *second = nullptr;
    EXPECT_EQ(checker.GetCoupleOfCurvesError(first, second), kGuideDeviation);
    // The first curve of the pair is the guide's own curve, not a copy, so a caller can find it
    // back in the input by its address.
    EXPECT_EQ(first, guide->GetCurve(0));
    EXPECT_NE(second, nullptr) << "the border of the patch";
    EXPECT_FALSE(checker.NextWarning());
  }
  Remove(guide);
}

TEST_F(SweepCheckerTest, RequestsThatMeasureNothing) {
  QelSurface* patch = FlatPatch(7, 107, -3, 7, 1);
  QelFrFCompositeCurve* guide = Arch(7, 107);
  int orientation = 1;
  // Declared before the checker and therefore destroyed after it, so the count is compared when
  // the checker and what it made are gone.
  const ObjectCountCheck count(factory);
  QelFrFSweepChecker checker(factory, 1, &guide, 1, &patch, &orientation, config);
  checker.ActivateGuideMaxDeviation(1);
  // The removal comes after the activation and wins: Run then measures nothing on the guide,
  // although a 0.2 rise is there to be found.
  checker.RemoveExternalCheckOnGuide();
  checker.Run();
  QelTransitionDeviationResult deviation;
  QelTransitionPositionResult position;
  // An invalid address is planted here to show that the getter itself writes null. A pointer left
  // as it was would look like a point the caller has to remove.
  position.points[0] = reinterpret_cast<QelPoint*>(&checker);  // overwritten
  checker.GetMaxDevOnGuide(0, 0, deviation, position);
  EXPECT_EQ(deviation.distance, 0);
  EXPECT_EQ(position.points[0], nullptr);
  checker.GetMaxDevOnGuide(3, 0, deviation, position);  // no such guide
  EXPECT_EQ(deviation.distance, 0);
  checker.GetMaxDevOnProfile(0, 0, deviation, position);  // no profile
  EXPECT_EQ(deviation.distance, 0);
  // The value 7 is a marker. This getter differs from the two above: with nothing to measure it
  // leaves its outputs alone instead of writing 0, so a caller has to initialise them.
  double gap = 7;
  QelMathPoint point(1, 2, 3);
  checker.GetMaxGapBetweenGuideAndProfile(0, gap, point);
  EXPECT_EQ(gap, 7) << "unchanged without profiles";
  Remove(guide);
}

TEST_F(SweepCheckerTest, ProfileInNoDomainIsNotMeasured) {
  // Two rows of patches along a guide of two curves; the profile's domain is out of range.
  QelSurface* patches[2] = {FlatPatch(0, 50, -3, 7, 1), FlatPatch(50, 100, -3, 7, 1)};
  QelFrFCompositeCurve* guide = Arch(0, 100);
  QelFrFCompositeCurve* profile = Arch(0, 100);
  int profileOrientation = 1, domain = 5;
  // The two numbers before the patches are the counts across and along the sweep: one column and
  // two rows here. Rows are numbered from 0, so a domain of 5 names none of them.
  QelFrFSweepChecker checker(factory, 1, &guide, 1, &profile, &profileOrientation, 1, 0, 0, &domain,
                             1, 2, patches, config);
  checker.ActivateProfileMaxDeviation(1);
  // The constructor has already replaced the domain 5 by -1, since Run has not been called yet at
  // this point.
  EXPECT_EQ(checker.GetProfileDomain(0), -1);
  checker.Run();
  QelTransitionDeviationResult deviation;
  QelTransitionPositionResult position;
  checker.GetMaxDevOnProfile(0, 0, deviation, position);
  EXPECT_EQ(deviation.distance, 0);
  EXPECT_EQ(position.points[0], nullptr);
  Remove(guide);
  Remove(profile);
}

TEST_F(SweepCheckerTest, ProfileMeasuredAgainstItsRow) {
  // The profile lies on row 1 and bulges 0.2 above it.
  QelSurface* patches[2] = {FlatPatch(0, 100, -3, 7, 0), FlatPatch(0, 100, -3, 7, 1)};
  // Both rows cover the same x and y and differ only in height, 0 against 1, so the measured
  // distance tells which row was used: 0.2 for row 1, but 1.2 at the top of the arch for row 0.
  QelFrFCompositeCurve* guide = Arch(0, 100);
  QelFrFCompositeCurve* profile = Arch(0, 100);
  int profileOrientation = 1, domain = 1;
  // The spine has two curves that meet at z = 1, as many as there are rows.
  QelNurbsCurve* spineCurves[2] = {
      MakeNurbs(factory, 1, {QelMathPoint(0, 0, 0), QelMathPoint(0, 0, 1)}),
      MakeNurbs(factory, 1, {QelMathPoint(0, 0, 1), QelMathPoint(0, 0, 2)})};
  QelFrFCompositeCurve* spine =
      QelInternalCreateCompositeCurve(2, reinterpret_cast<QelCurve* const*>(spineCurves));
  QelFrFSweepChecker checker(factory, 1, &guide, 1, &profile, &profileOrientation, 1, 0, 0, &domain,
                             1, 2, patches, config);
  checker.SetSpine(spine);
  checker.ActivateProfileMaxDeviation(1);
  checker.Run();
  QelTransitionDeviationResult deviation;
  QelTransitionPositionResult position;
  checker.GetMaxDevOnProfile(0, 0, deviation, position);
  EXPECT_NEAR(deviation.distance, 0.2, 1e-3);
  ASSERT_NE(position.points[1], nullptr);
  // The second point of the pair lies on the surface. Row 0 would give a height of 0 here.
  EXPECT_NEAR(position.points[1]->GetMathPoint().GetZ(), 1, 1e-9) << "on the surface of row 1";
  factory->Remove(position.points[0]);
  factory->Remove(position.points[1]);
  Remove(guide);
  Remove(profile);
  Remove(spine);
}

TEST_F(SweepCheckerTest, SettingsKeepTheirDefaultsOnInvalidValues) {
  QelFrFCompositeCurve* guide = Arch(0, 100);
  QelFrFCompositeCurve* profile = Arch(0, 100);
  int profileOrientation = 1, domain = 0;
  // With no patches at all the checker can still be built and asked for its settings; this test
  // never calls Run.
  QelFrFSweepChecker checker(factory, 1, &guide, 1, &profile, &profileOrientation, 1, 0, 0, &domain,
                             0, 0, nullptr, config);
  EXPECT_EQ(checker.OperatorWithSpine(), 0);
  EXPECT_EQ(checker.GetNumberOfGuides(), 1);
  // Until orders are given the getter returns null, so a caller has to test the pointer before it
  // indexes.
  EXPECT_EQ(checker.GetGuideOrders(), nullptr);
  int orders[1] = {4};
  checker.SetGuideOrders(orders);
  ASSERT_NE(checker.GetGuideOrders(), nullptr);
  EXPECT_EQ(checker.GetGuideOrders()[0], 4);
  EXPECT_EQ(checker.GetProfileDomain(0), 0);
  // An index past the last profile gives 0, which is also a valid domain, while a known profile
  // with a domain out of range gives -1. The returned 0 alone does not show that the profile
  // exists.
  EXPECT_EQ(checker.GetProfileDomain(1), 0) << "no such profile: reported, 0";

  QelRawColldouble params;
  QelRawCollint curves;
  // Sample i of n lies at i / (n - 1), ends included: three samples give 0, 0.5 and 1. The second
  // list names the curve each sample falls on, and this guide has only curve 0.
  QelFrFSweepChecker::ComputeParamForBorderChecker(guide, 3, params, curves);
  EXPECT_EQ(params, QelRawColldouble({0.0, 0.5, 1.0}));
  EXPECT_EQ(curves, QelRawCollint({0, 0, 0}));
  // Only the third point moves between the two calls. A shift of 0.05 is accepted although the
  // first argument is 0.01, so that argument is not a plain limit on the distance; a shift of 0.1
  // is refused.
  EXPECT_TRUE(QelFrFSweepChecker::FindProximity(0.01, QelMathPoint(), QelMathPoint(1, 0, 0),
                                                QelMathPoint(0.05, 0, 0), QelMathPoint(1, 0, 0)));
  EXPECT_FALSE(QelFrFSweepChecker::FindProximity(0.01, QelMathPoint(), QelMathPoint(1, 0, 0),
                                                 QelMathPoint(0.1, 0, 0), QelMathPoint(1, 0, 0)));
  Remove(guide);
  Remove(profile);
}

TEST_F(SweepCheckerTest, GapBetweenRowsUnderAConnectedGuide) {
  // Two rows along a guide of two segments joined at x = 50; the second row 0.05 higher.
  QelSurface* rows[2] = {FlatPatch(0, 50, -3, 7, 1), FlatPatch(50, 100, -3, 7, 1.05)};
  QelCurve* segments[2] = {
      MakeNurbs(factory, 1, {QelMathPoint(0, -3, 1), QelMathPoint(50, -3, 1)}),
      MakeNurbs(factory, 1, {QelMathPoint(50, -3, 1), QelMathPoint(100, -3, 1)})};
  QelFrFCompositeCurve* guide = QelInternalCreateCompositeCurve(2, segments);
  int orientation = 1;
  QelFrFSweepChecker checker(factory, 1, &guide, 2, rows, &orientation, config);
  checker.ActivateGlobalInternalDeviationsAnalysis(1);
  checker.Run();

  int count = 0;
  QelTransitionDeviationResult* deviations = nullptr;
  QelTransitionPositionResult* positions = nullptr;
  checker.GetGuideCrvDiscontinuities(count, deviations, positions);
  // There is one entry for each curve of the guide: entry 0 is the joint at x = 50, and the last
  // entry is the closing of the last curve onto the first, which holds -1 when the guide is open.
  ASSERT_EQ(count, 2);
  EXPECT_NEAR(deviations[0].distance, 0, 1e-12) << "the guide is connected";
  EXPECT_EQ(deviations[1].distance, -1) << "an open guide has no closing connection";
  checker.GetGuideSurDiscontinuities(count, deviations, positions);
  ASSERT_EQ(count, 2);
  // The same joint measured on the surfaces: the borders of the rows stand at heights 1 and 1.05,
  // whereas the guide above them has no gap.
  EXPECT_NEAR(deviations[0].distance, 0.05, 1e-9);
  EXPECT_EQ(deviations[1].distance, -1);
  checker.GetProfileSurDiscontinuities(count, deviations, positions);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(deviations[0].distance, -1) << "one column: no border to measure";

  ASSERT_EQ(checker.GetNumberOfWarning(), 1);
  checker.BeginningWarning();
  ASSERT_TRUE(checker.NextWarning());
  QelCurve *first = nullptr, *second = nullptr;
  // This code stands for the mismatch built above: the guide is continuous at the joint but the
  // rows under it are not. The pair consists of one border from each row.
  EXPECT_EQ(checker.GetCoupleOfCurvesError(first, second), kGuideGapOnConnectedGuide);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The rows are level, so every point of a border has the same height and the start of each curve
  // serves as well as its middle.
  const QelCrvParam middle1 = first->GetStartLimit(), middle2 = second->GetStartLimit();
  EXPECT_NEAR(first->EvalPoint(middle1).GetZ(), 1, 1e-9) << "on the first row";
  EXPECT_NEAR(second->EvalPoint(middle2).GetZ(), 1.05, 1e-9) << "on the second row";
  Remove(guide);
}

TEST_F(SweepCheckerTest, ExtrapolatedConnectionAndRepeatedRuns) {
  QelSurface* rows[2] = {FlatPatch(0, 50, -3, 7, 1), FlatPatch(50, 100, -3, 7, 1.05)};
  QelCurve* segments[2] = {
      MakeNurbs(factory, 1, {QelMathPoint(0, -3, 1), QelMathPoint(50, -3, 1)}),
      MakeNurbs(factory, 1, {QelMathPoint(50, -3, 1), QelMathPoint(100, -3, 1)})};
  QelFrFCompositeCurve* guide = QelInternalCreateCompositeCurve(2, segments);
  int orientation = 1;
  struct Case {
    QelRawCollint extrapolated;
    int warnings;  // after two runs
  };
  // The numbers of the list count joints from 1, so 1 names the joint at x = 50, which is entry 0
  // of the measures. Without a list each run adds one warning, 2 in all; naming the joint silences
  // both; 3 names no joint and changes nothing.
  for (const Case& c : {Case{{}, 2}, Case{{1}, 0}, Case{{3}, 2}}) {
    SCOPED_TRACE(c.extrapolated.Size());
    const ObjectCountCheck count(factory);  // the checker removes all it made
    QelFrFSweepChecker checker(factory, 1, &guide, 2, rows, &orientation, config);
    QelRawCollint connections = c.extrapolated;
    if (!connections.IsEmpty()) checker.SetExtrapolatedConnexions(connections);
    checker.ActivateGlobalInternalDeviationsAnalysis(1);
    checker.Run();
    checker.Run();  // the measures stay; the diagnoses add their warnings again
    EXPECT_EQ(checker.GetNumberOfWarning(), c.warnings);
    int n = 0;
    QelTransitionDeviationResult* deviations = nullptr;
    QelTransitionPositionResult* positions = nullptr;
    checker.GetGuideSurDiscontinuities(n, deviations, positions);
    ASSERT_EQ(n, 2);
    // Declaring the joint extrapolated suppresses only the warning. The gap is still measured and
    // reported, which is why this holds in all three cases.
    EXPECT_NEAR(deviations[0].distance, 0.05, 1e-9);
  }
  Remove(guide);
}

TEST_F(SweepCheckerTest, ParametrisationOfInputsAndResult) {
  QelSurface* rows[2] = {FlatPatch(0, 50, -3, 7, 1), FlatPatch(50, 100, -3, 7, 1.05)};
  QelCurve* segments[2] = {
      MakeNurbs(factory, 2,
                {QelMathPoint(0, -3, 1), QelMathPoint(25, -3, 2), QelMathPoint(50, -3, 1)}),
      MakeNurbs(factory, 1, {QelMathPoint(50, -3, 1), QelMathPoint(100, -3, 1)})};
  QelFrFCompositeCurve* guide = QelInternalCreateCompositeCurve(2, segments);
  int orientation = 1;
  QelFrFSweepChecker checker(factory, 1, &guide, 2, rows, &orientation, config);
  int count = -1;
  int *arcs = nullptr, *degrees = nullptr;
  // Before Run the arrays come back null, so a caller has to test them and not rely on the count.
  checker.GetGuidesParamAnalysis(0, count, arcs, degrees);
  EXPECT_EQ(arcs, nullptr) << "before the analysis";
  checker.ActivateGlobalExternalDeviationsAnalysis(1);
  checker.Run();
  checker.GetGuidesParamAnalysis(0, count, arcs, degrees);
  ASSERT_EQ(count, 2);
  ASSERT_NE(arcs, nullptr);
  EXPECT_EQ(degrees[0], 2);
  EXPECT_EQ(degrees[1], 1);
  EXPECT_EQ(arcs[0], 1);
  EXPECT_EQ(arcs[1], 1);
  checker.GetGuidesParamAnalysis(1, count, arcs, degrees);
  EXPECT_EQ(arcs, nullptr) << "no such guide";
  // Along the sweep there is one entry for each row. The degree is 3 because the patches are
  // bicubic, whatever the degree of the guide above them.
  checker.GetLongitudinalSweepParamAnalysis(count, arcs, degrees);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(degrees[0], 3);
  EXPECT_EQ(arcs[1], 1);
  checker.GetTransversalSweepParamAnalysis(count, arcs, degrees);
  ASSERT_EQ(count, 1) << "no profile: one surface across";
  EXPECT_EQ(degrees[0], 3);
  Remove(guide);
}

TEST_F(SweepCheckerTest, GuidesAndProfileOfASweepWithProfile) {
  // One patch between an arched guide at y = -3 and a straight one at y = 7; the profile joins
  // their starts across the patch.
  QelSurface* patch = FlatPatch(0, 100, -3, 7, 1);
  QelFrFCompositeCurve* guides[2] = {
      Arch(0, 100), CreateCompositeCurve(
                        MakeNurbs(factory, 1, {QelMathPoint(0, 7, 1), QelMathPoint(100, 7, 1)}))};
  QelFrFCompositeCurve* profile =
      CreateCompositeCurve(MakeNurbs(factory, 1, {QelMathPoint(0, -3, 1), QelMathPoint(0, 7, 1)}));
  int profileOrientation = 1, domain = 0;
  struct Case {
    double dx, dz, angle;  // a direction that need not be a unit vector, and its deviation
  };
  // The patch is level, so the expected angle is the slope of the direction above it: atan(2 / 2)
  // = 45 degrees, then 0 and 90. The lengths differ from 1 to show that the checker divides them
  // out.
  for (const Case c : {Case{2, 2, 45}, Case{1, 0, 0}, Case{0, 3, 90}}) {
    QelFrFSweepChecker checker(factory, 2, guides, 1, &profile, &profileOrientation, 1, 0, 0,
                               &domain, 1, 1, &patch, config);
    const QelMathVector direction(c.dx, 0, c.dz);
    checker.ActivateGlobalExternalDeviationsAnalysis(1);
    checker.ActivateProfileTangencyDeviation(2, &direction);  // the end side only
    checker.Run();
    QelTransitionDeviationResult deviation;
    QelTransitionPositionResult position;
    checker.GetMaxDevOnGuide(0, 0, deviation, position);
    EXPECT_NEAR(deviation.distance, 0.2, 1e-6) << "the arched guide";
    checker.GetMaxDevOnGuide(1, 0, deviation, position);
    // Guide 1 has to be compared with the border y = 7. Measured against the border of guide 0 it
    // would be 10 away.
    EXPECT_NEAR(deviation.distance, 0, 1e-9) << "the straight guide lies on its edge";
    ASSERT_NE(position.points[1], nullptr);
    EXPECT_NEAR(position.points[1]->GetMathPoint().GetY(), 7, 1e-9);
    // A single profile with only the end flag is measured on that side.
    checker.GetMaxDevOnProfile(0, 0, deviation, position);
    EXPECT_NEAR(deviation.distance, 0, 1e-9);
    EXPECT_NEAR(deviation.normalAngle, c.angle, 1e-9);
    double gap = -1;
    QelMathPoint point;
    // The profile ends at (0, 7, 1), where guide 1 starts, so the gap is 0 and its point is that
    // common end. The -1 set before shows that the getter wrote a value.
    checker.GetMaxGapBetweenGuideAndProfile(1, gap, point);
    EXPECT_NEAR(gap, 0, 1e-9);
    EXPECT_NEAR(point.DistanceTo(QelMathPoint(0, 7, 1)), 0, 1e-9);
  }
  Remove(guides[0]);
  Remove(guides[1]);
  Remove(profile);
}

TEST_F(SweepCheckerTest, GuideTangencyToAReferenceDirection) {
  QelSurface* patch = FlatPatch(0, 100, -3, 7, 1);
  QelFrFCompositeCurve* guides[2] = {
      Arch(0, 100), CreateCompositeCurve(
                        MakeNurbs(factory, 1, {QelMathPoint(0, 7, 1), QelMathPoint(100, 7, 1)}))};
  QelFrFCompositeCurve* profile =
      CreateCompositeCurve(MakeNurbs(factory, 1, {QelMathPoint(0, -3, 1), QelMathPoint(0, 7, 1)}));
  int profileOrientation = 1, domain = 0;
  // Directions that rise 45 and 5 degrees above the flat patch. 5 degrees lies between the break
  // of 0.5 degrees and 0.5 radians, so it tells whether the deviation and the break share a unit.
  struct Case {
    QelMathVector direction;
    double angle;  // degrees
  };
  // 5 degrees are 0.087 radians, and 0.5 radians are 28.6 degrees. Mixing the units in either way
  // would put the angle below the break and lose warning 3.
  const double rise = 5 * QelPI / 180;
  for (const Case c : {Case{{2, 0, 2}, 45}, Case{{3 * std::cos(rise), 0, 3 * std::sin(rise)}, 5}}) {
    // The request names the guide of order 1, the second; without orders it names none.
    for (const bool orders : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.angle << " degrees, orders " << orders);
      QelFrFSweepChecker checker(factory, 2, guides, 1, &profile, &profileOrientation, 1, 0, 0,
                                 &domain, 1, 1, &patch, config);
      // The array maps a guide's index to its order, so guide 0 is the second here. Request 2 then
      // picks guide 0, although its index would suggest the first.
      int guideOrders[2] = {1, 0};
      if (orders) checker.SetGuideOrders(guideOrders);
      checker.ActivateGuideTangencyDeviation(2, &c.direction);
      checker.ActivateGlobalExternalDeviationsAnalysis(1);
      checker.ActivateInternalDeviations(1);
      checker.Run();
      QelTransitionDeviationResult deviation;
      QelTransitionPositionResult position;
      checker.GetMaxDevOnGuide(0, 0, deviation, position);
      EXPECT_NEAR(deviation.normalAngle, orders ? c.angle : -1, 1e-9) << "-1: not measured";
      checker.GetMaxDevOnGuide(1, 0, deviation, position);
      EXPECT_EQ(deviation.normalAngle, -1) << "not measured";
      // Warning 1 for the arched guide, and 3 for its tangency when the request names it.
      std::vector<int> codes;
      checker.BeginningWarning();
      while (checker.NextWarning()) {
        QelCurve *first = nullptr, *second = nullptr;
        codes.push_back(checker.GetCoupleOfCurvesError(first, second));
      }
      // The straight guide adds no code: it lies on its border and its tangency is not requested.
      // The order counts too, distance before tangency.
      EXPECT_EQ(codes, (orders ? std::vector<int>{1, 3} : std::vector<int>{1}));
    }
  }
  Remove(guides[0]);
  Remove(guides[1]);
  Remove(profile);
}

// A front-end hands its checker over with arrays and a direction of its own, which may go before
// the checker runs: the checker measures what it was given, not what those places hold later.
TEST_F(SweepCheckerTest, ItsArraysAndDirectionsAreItsOwn) {
  QelSurface* patch = FlatPatch(0, 100, -3, 7, 1);
  QelFrFCompositeCurve* arch = Arch(0, 100);
  QelFrFCompositeCurve* edge =
      CreateCompositeCurve(MakeNurbs(factory, 1, {QelMathPoint(0, 7, 1), QelMathPoint(100, 7, 1)}));
  QelFrFCompositeCurve* profile =
      CreateCompositeCurve(MakeNurbs(factory, 1, {QelMathPoint(0, -3, 1), QelMathPoint(0, 7, 1)}));
  std::vector<QelFrFCompositeCurve*> guides = {arch, edge};
  std::vector<QelFrFCompositeCurve*> profiles = {profile};
  int profileOrientation = 1, domain = 0;
  QelMathVector direction(2, 0, 2);
  QelFrFSweepChecker checker(factory, 2, guides.data(), 1, profiles.data(), &profileOrientation, 1,
                             0, 0, &domain, 1, 1, &patch, config);
  int guideOrders[2] = {1, 0};
  checker.SetGuideOrders(guideOrders);
  checker.ActivateGuideTangencyDeviation(2, &direction);
  checker.ActivateGuideMaxDeviation(1);
  // The giver reuses its places.
  guides = {edge, edge};
  profiles = {edge};
  // Against this later vertical direction the angle on the level patch would be 90 degrees instead
  // of 45.
  direction = QelMathVector(0, 0, 1);
  checker.Run();
  QelTransitionDeviationResult deviation;
  QelTransitionPositionResult position;
  checker.GetMaxDevOnGuide(0, 0, deviation, position);
  // The arch's rise at its middle; the edge lies 10 away.
  EXPECT_NEAR(deviation.distance, 0.2, 1e-6);
  EXPECT_NEAR(deviation.normalAngle, 45, 1e-9) << "against (2, 0, 2), not the later (0, 0, 1)";
  // The array has more places than the pair of the distance measure, and those without a measure
  // stay null, so each place is tested before its point is removed.
  for (QelPoint* point : position.points)
    if (point) factory->Remove(point);
  Remove(arch);
  Remove(edge);
  Remove(profile);
}

TEST_F(SweepCheckerTest, TheTangencyPointLiesOnTheBorderOfTheLargestDeviation) {
  // Two columns meet along the guide y = 2, z = 1: the flat one below and one rising at 30
  // degrees. To the vertical direction the flat border leans 90 degrees and the rising one 60, so
  // the deviation and its point both belong to the flat column, measured first.
  const double rise = M_PI / 6;
  // The far end of the rising column at x = 0 is 5 away from the guide, at about (0, 6.33, 3.5).
  // The profile's second piece ends there too, so the profile runs over both columns.
  const QelMathPoint far(0, 2 + 5 * std::cos(rise), 1 + 5 * std::sin(rise));
  QelMathGridOfPoints poles(2, 2);
  for (int i = 0; i < 2; ++i) {
    poles.SetPoint(QelMathPoint(100 * i, 2, 1), i, 0);
    poles.SetPoint(far + QelMathVector(100 * i, 0, 0), i, 1);
  }
  QelSurface* patches[2] = {
      FlatPatch(0, 100, -3, 2, 1),
      factory->CreateNurbsSurface(QelKnotVector(1), QelKnotVector(1), false, poles)};
  QelFrFCompositeCurve* guide =
      CreateCompositeCurve(MakeNurbs(factory, 1, {QelMathPoint(0, 2, 1), QelMathPoint(100, 2, 1)}));
  QelCurve* pieces[2] = {MakeNurbs(factory, 1, {QelMathPoint(0, -3, 1), QelMathPoint(0, 2, 1)}),
                         MakeNurbs(factory, 1, {QelMathPoint(0, 2, 1), far})};
  QelFrFCompositeCurve* profile = QelInternalCreateCompositeCurve(2, pieces);
  int profileOrientation = 1, domain = 0, order = 0;
  const QelMathVector vertical(0, 0, 2);
  QelFrFSweepChecker checker(factory, 1, &guide, 1, &profile, &profileOrientation, 1, 0, 0, &domain,
                             2, 1, patches, config);
  checker.SetGuideOrders(&order);
  // Request 1 names the guide of order 0, just as request 2 names the guide of order 1 in the
  // tests above.
  checker.ActivateGuideTangencyDeviation(1, &vertical);
  checker.ActivateGuideMaxDeviation(1);
  checker.Run();
  QelTransitionDeviationResult deviation;
  QelTransitionPositionResult position;
  checker.GetMaxDevOnGuide(0, 0, deviation, position);
  EXPECT_NEAR(deviation.distance, 0, 1e-9);
  EXPECT_NEAR(deviation.normalAngle, 90, 1e-9);
  const auto* where = dynamic_cast<const QelPointOnSurface*>(position.points[3]);
  ASSERT_NE(where, nullptr);
  // The tangency point has to lie on the same column as the angle reported with it. Keeping the
  // point of the column measured last would give patches[1] beside an angle of 90.
  EXPECT_EQ(where->GetSupport(), patches[0]);
  for (QelPoint* point : position.points)
    if (point) factory->Remove(point);
  Remove(guide);
  profile->SetRemoveCurvesOnRelease(1);
  Remove(profile);
}

/// The eighth of a sphere of radius 5 about the origin, as a rational biquadratic patch.
QelSurface* SpherePatch(QelGeoFactory* factory) {
  // The cosine of 45 degrees, the middle weight that makes a quadratic an exact quarter circle: at
  // the middle x = (0.25 * 5 + 0.5 w * 5) / (0.5 + 0.5 w) = 3.5355, which is 5 / sqrt(2).
  const double w = std::sqrt(0.5);
  const double arcX[3] = {5, 5, 0}, arcZ[3] = {0, 5, 5};
  const double turnX[3] = {1, 1, 0}, turnY[3] = {0, 1, 1};
  const double weight[3] = {1, w, 1};
  QelMathGridOfPoints poles(3, 3);
  double weights[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // The arc in the xz plane is turned about z. For i = 2 its x is 0, so three poles coincide
      // at (0, 0, 5) and that side of the patch shrinks to a point. The poles are given without
      // their weights multiplied in.
      poles.SetPoint(QelMathPoint(arcX[i] * turnX[j], arcX[i] * turnY[j], arcZ[i]), i, j);
      weights[3 * i + j] = weight[i] * weight[j];  // symmetric: either storage order serves
    }
  return factory->CreateNurbsSurface(QelKnotVector(2), QelKnotVector(2), true, poles, weights);
}

TEST_F(SweepCheckerTest, GaussianCurvatureAndOffsetsOfTheResult) {
  struct Case {
    bool sphere;
    double curvature;
  };
  // The product of the principal curvatures of a sphere of radius 5 is 1 / 25 = 0.04. The checker
  // reports its square root, 0.2, which is the reciprocal of a radius.
  for (const Case c : {Case{true, 0.2}, Case{false, 0.0}}) {
    SCOPED_TRACE(c.sphere);
    QelSurface* surface = c.sphere ? SpherePatch(factory) : FlatPatch(7, 107, -3, 7, 1);
    QelFrFCompositeCurve* guide = Arch(7, 107);
    int orientation = 1;
    QelFrFSweepChecker checker(factory, 1, &guide, 1, &surface, &orientation, config);
    double offsets[2];
    int tags[2];
    checker.GetMaxOffsets(offsets[0], offsets[1], tags[0], tags[1]);
    // Before Run both offsets and both tags hold -1, which is neither a length nor a tag to look
    // up.
    EXPECT_EQ(offsets[0], -1);
    EXPECT_EQ(tags[1], -1);
    checker.ActivateMaxGaussianComputation(1);
    checker.ActivateMaxOffsetDeviation(1);
    checker.Run();
    double value = -1, uv[2] = {-1, -1};
    int tag = 0;
    QelMathPoint point;
    checker.GetMaxAbsGaussianCurvature(value, tag, uv, point);
    EXPECT_NEAR(value, c.curvature, 1e-9);
    if (c.sphere) {
      EXPECT_EQ(tag, static_cast<int>(surface->GetPersistentTag()));
      EXPECT_NEAR(point.DistanceTo(QelMathPoint()), 5, 1e-9);
    }
    checker.GetMaxOffsets(offsets[0], offsets[1], tags[0], tags[1]);
    EXPECT_EQ(tags[0], static_cast<int>(surface->GetPersistentTag()));
    // There are two offsets, one for each side of the surface, each with the tag of the surface
    // that limits it. With a single surface the tags agree.
    EXPECT_EQ(tags[1], tags[0]);
    if (c.sphere) {
      // The sphere bends towards one side: one offset is its radius, the other unbounded.
      EXPECT_NEAR(std::min(offsets[0], offsets[1]), 5, 1e-6);
    } else {
      // A plane can be offset without limit, which is reported as the tolerance's infinite length
      // and not as -1, so unlimited and not computed stay apart.
      EXPECT_EQ(offsets[0], factory->GetTolerance()->GetInfiniteLength());
      EXPECT_EQ(offsets[1], offsets[0]);
    }
    Remove(guide);
  }
}

}  // namespace
}  // namespace galvorn
