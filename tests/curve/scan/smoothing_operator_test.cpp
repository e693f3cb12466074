/*
 * Runs the scan smoothing operator on point sets computed from known curves and checks what it
 * hands back: status, curves, cuts, parameters and deviations. A test builds a scan, creates an
 * operator on it, sets tolerance, constraints or cutting rules, calls Run and then reads the
 * results. The deviations the operator reports are compared with distances that DistanceToCurves
 * measures independently on the result curves, and RunAndMeasure packs this sequence for the wave
 * and bump tests. Point numbers given to or taken from the operator count from 1, while the point
 * sets and raw curve arrays count from 0, hence the many "- 1" shifts. The fixture's factory
 * creates the curves, so the tests free just the returned array.
 */
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "galvorn/curve/scan/smoothing_operator_cx2.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/spline/eval_command.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

/// The least distance from a point to any of the curves.
double DistanceToCurves(const QelGeoFactory* factory, QelCurve** curves, int count,
                        const QelMathPoint& point) {
  // With no curves the loop is skipped and 1e300 comes back, so a run that made nothing fails
  // every upper bound on the distance instead of looking like a perfect fit.
  double least = 1e300;
  for (int k = 0; k < count; ++k) {
    // A fresh distance object is made for each curve; its result can be read straight after
    // creation, without a call to Run.
    std::unique_ptr<QelDistanceMinPtCrv> distance(
        QelCreateDistanceMin(factory, nullptr, point, curves[k]));
    least = std::min(least, distance->GetDistance());
  }
  return least;
}

/// A space wave: (k, 10 sin(k / 8), 0.3 k), k = 0 .. count - 1.
QelMathSetOfPointsND SpaceWave(int count) {
  // One wave takes 2 pi * 8, about 50 points, so 60 points hold a little more than one wave and
  // 401 about eight. The divisor 8.0 keeps the division in floating point.
  QelMathSetOfPointsND points(3);
  for (int k = 0; k < count; ++k) points.AddPoint(QelMathPoint(k, 10 * std::sin(k / 8.0), 0.3 * k));
  return points;
}

/// What a run hands back, measured against its own curves.
struct MeasuredRun {
  // The runs in these tests answer 0, 1 or 2, so -1 cannot be mistaken for the status of a run
  // that took place.
  int status = -1;
  int count = 0;
  double reported = 0;     // the largest deviation the operator reports
  double truest = 0;       // the largest true distance to the nearest curve
  // Starts at 0 and only grows, so it stays 0 when every report is at or above the measured
  // distance. Overstated deviations are not counted here.
  double understated = 0;  // the largest amount by which a point's report is below its truth
  int knots = 0;           // of the first curve
};

// The order matters: Run makes the curves, GetResult hands them over, and then the deviations are
// read and compared. The scan passed in must be the one the operator was created on, since both
// are walked with the same point numbers.
MeasuredRun RunAndMeasure(QelGeoFactory* factory, QelFrFSmoothingOper& smoothing,
                          const QelMathSetOfPointsND& points) {
  MeasuredRun run;
  {
    // The inner block ends the trace capture as soon as the run is over, so the measuring below is
    // outside it.
    QelTraceCapture trace;
    run.status = smoothing.Run();
  }
  QelCurve** curves = nullptr;
  run.count = smoothing.GetResult(curves);
  // A curve may have no knot vector, and then knots stays 0. Where there is one, its ends count
  // too: a single arc gives 2 knots and three arcs give 4.
  if (run.count > 0 && curves[0]->GetKnotVector()) {
    run.knots = curves[0]->GetKnotVector()->GetNumberOfKnots();
  }
  smoothing.GetIndexMaxDeviation(run.reported);
  for (int i = 1; i <= points.GetNumberOfPoints(); ++i) {
    const double distance = DistanceToCurves(factory, curves, run.count, points.GetPoint3D(i - 1));
    run.truest = std::max(run.truest, distance);
    // A point truly 0.30 away but reported at 0.25 counts as 0.05 understated. One reported at
    // 0.35 gives -0.05, which the maximum drops.
    run.understated = std::max(run.understated, distance - smoothing.GetDeviation(i));
  }
  // Frees the array alone. The curves it pointed to stay in the factory.
  delete[] curves;
  return run;
}

// The base fixture supplies the factory and the configuration that the tests pass to the operator.
class SmoothingOperatorTest : public GeometryTest {
 protected:
  // Gives 101 points in the plane z = 0, with x from 0 to 30, which is just under half a wave.
  // Point 51 in the operator's count is k = 50, so x = 15; the constraint tests rely on that.
  QelMathSetOfPointsND Sine() const {
    QelMathSetOfPointsND points(3);
    for (int k = 0; k <= 100; ++k) {
      const double x = 0.3 * k;
      points.AddPoint(QelMathPoint(x, 10 * std::sin(x / 10), 0));
    }
    return points;
  }
};

// Checks the promise of cutting until the tolerance is met: one curve, each point within 0.01 of
// it, and no report more than 1e-6 below the measured distance.
TEST_F(SmoothingOperatorTest, SmoothsASineWithinTheToleranceAtEveryPoint) {
  QelMathSetOfPointsND points = Sine();
  // The newest run, and the former one below the arcs shared by length.
  for (const short level :
       {GetKqfVyrLevel(), short(QelVyrVersionLevel_FrFSmoothing_CuttingWithMaxArcs_1 - 1)}) {
    std::unique_ptr<QelFrFSmoothingOper> smoothing(
        QelFrFCreateSmoothingOper(factory, GetVyrSoftwareConfiguration(level), &points));
    ASSERT_TRUE(smoothing);
    smoothing->SetTolerance(0.01, QelFrFTestMaxDeviation);
    // This is what makes the bound at every point fair to demand. Without it a run may succeed and
    // still leave points over the tolerance, as the test with the bump shows.
    smoothing->CuttingUntilReachTolerance(1);
    {
      QelTraceCapture trace;
      EXPECT_EQ(smoothing->Run(), 0);
    }
    QelCurve** curves = nullptr;
    const int count = smoothing->GetResult(curves);
    ASSERT_EQ(count, 1);
    double largest = 0, sum = 0;
    int worst = 0;
    for (int i = 1; i <= 101; ++i) {
      const double distance = DistanceToCurves(factory, curves, count, points.GetPoint3D(i - 1));
      EXPECT_LE(distance, 0.01) << level << " " << i;
      EXPECT_GE(smoothing->GetDeviation(i), distance - 1e-6) << level << " " << i;
      sum += smoothing->GetDeviation(i);
      // The comparison is >=, so the last of several equal maxima wins. GetIndexMaxDeviation is
      // expected to settle ties the same way; with > here the two indexes could differ on a tie.
      if (smoothing->GetDeviation(i) >= largest) largest = smoothing->GetDeviation(i), worst = i;
    }
    double reported = 0;
    EXPECT_EQ(smoothing->GetIndexMaxDeviation(reported), worst);
    // Exact equality is meant, as both sides should be the same stored number. The average gets a
    // slack of 1e-12 because a sum depends on the order of rounding.
    EXPECT_EQ(reported, largest);
    EXPECT_NEAR(smoothing->GetAverageDeviation(), sum / 101, 1e-12);
    delete[] curves;
  }
}

// No run is made here: tangents, curvatures and default parameters can be read as soon as the
// operator exists.
TEST_F(SmoothingOperatorTest, EstimatesTangentsAndCurvaturesOfAQuarterCircle) {
  QelMathSetOfPointsND points(3);
  const double r = 20;
  for (int k = 0; k <= 90; ++k) {
    const double a = std::numbers::pi / 2 * k / 90;
    points.AddPoint(QelMathPoint(5 + r * std::cos(a), -3 + r * std::sin(a), 2));
  }
  std::unique_ptr<QelFrFSmoothingOper> smoothing(
      QelFrFCreateSmoothingOper(factory, config, &points));
  int count = 0;
  double* parameters = nullptr;
  smoothing->GetParametrization(count, parameters);
  ASSERT_EQ(count, 91);
  double chord = 0;
  // The first and last nine points are left out, so nothing is promised here about the accuracy of
  // the estimates close to the ends of the scan.
  for (int k = 10; k <= 80; ++k) {
    // Point k of the operator was built with the loop value k - 1, so point 10 lies at 9 degrees.
    const double a = std::numbers::pi / 2 * (k - 1) / 90;
    QelMathVector tangent;
    smoothing->GetTangentVect(k, tangent);
    EXPECT_LT(tangent.GetAngleTo(QelMathVector(-std::sin(a), std::cos(a), 0)), 1e-4) << k;
    double curvature = 0;
    QelMathVector normal;
    smoothing->GetCurvatureVect(k, curvature, normal);
    // The radius of 20 gives a curvature of 1 / 20 = 0.05, and the slack is one percent of it. The
    // normal checked next must point towards the centre, not away from it.
    EXPECT_NEAR(curvature, 0.05, 0.0005) << k;
    EXPECT_LT(normal.GetAngleTo(QelMathVector(-std::cos(a), -std::sin(a), 0)), 1e-3) << k;
  }
  for (int k = 1; k < 91; ++k) {
    // Default parameters are the summed chord lengths from the first point. The points are one
    // degree apart, so parameters[1] is 2 * 20 * sin(0.5 degrees), about 0.349, and each later one
    // adds the same again.
    chord += (points.GetPoint3D(k) - points.GetPoint3D(k - 1)).Norm();
    EXPECT_NEAR(parameters[k], chord, 1e-12);
  }
}

// With only two points nothing can be fitted, so the end conditions alone decide the curve: none
// give a straight segment, while position, tangent and curvature at both ends give a quintic.
TEST_F(SmoothingOperatorTest, TwoPointsGiveASegmentOrAQuinticThroughTheirConstraints) {
  QelMathSetOfPointsND points(3);
  points.AddPoint(QelMathPoint(0, 0, 0));
  points.AddPoint(QelMathPoint(10, 0, 0));
  std::unique_ptr<QelFrFSmoothingOper> plain(QelFrFCreateSmoothingOper(factory, config, &points));
  EXPECT_EQ(plain->Run(), 0);
  QelListPtrQelCurve curves;
  plain->GetResult(curves);
  ASSERT_EQ(curves.Size(), 1);
  // The list counts from 1, unlike the raw array of the other GetResult, whose first curve is
  // arcs[0].
  auto* segment = dynamic_cast<QelNurbsCurve*>(curves[1]);
  ASSERT_TRUE(segment);
  EXPECT_EQ(segment->GetNumberOfControlPoints(), 2);  // degree 1
  QelMathVector tangent(1, 1, 0), normal(-1, 1, 0);
  tangent.Normalize();
  normal.Normalize();
  std::unique_ptr<QelFrFSmoothingOper> quintic(QelFrFCreateSmoothingOper(factory, config, &points));
  // The second argument is the order held at the point: 0 for position, 1 to add the tangent, 2 to
  // add the curvature. Here the curvature is 0.1 along a normal at right angles to the tangent.
  quintic->SetTopConstraint(1, 2, &tangent, 1.0, &normal, 0.1);
  quintic->SetTopConstraint(2, 2, &tangent, 1.0, &normal, 0.1);
  EXPECT_EQ(quintic->Run(), 0);
  QelCurve** arcs = nullptr;
  ASSERT_EQ(quintic->GetResult(arcs), 1);
  ASSERT_TRUE(dynamic_cast<QelNurbsCurve*>(arcs[0]));
  // Three conditions at each of the two ends make six, which is the number of poles of one quintic
  // arc without inner knots.
  EXPECT_EQ(static_cast<QelNurbsCurve*>(arcs[0])->GetNumberOfControlPoints(), 6);  // a quintic
  const QelCrvLimits limits = arcs[0]->GetLimits();
  QelMathPoint start;
  QelMathVector d1, d2;
  arcs[0]->Eval(QelCrvParam(limits.GetLowValue()), QelEvalUpToOrder(2), &start, &d1, &d2);
  EXPECT_LT((start - QelMathPoint(0, 0, 0)).Norm(), 1e-9);
  EXPECT_LT(d1.Normalized().GetAngleTo(tangent), 1e-9);
  const double speed = d1.Norm();
  // Curvature is |d1 x d2| / |d1|^3. Dividing by the cube of the speed removes the effect of the
  // parametrization, so the result can be compared directly with the 0.1 that was imposed.
  EXPECT_NEAR(d1.Cross(d2).Norm() / (speed * speed * speed), 0.1, 1e-9);
  delete[] arcs;
}

TEST_F(SmoothingOperatorTest, AnEndWithATangentButNoCurvatureGetsAZeroSecondDerivative) {
  // A repeated point leaves the scan without an interpolating cubic, so nothing is estimated:
  // the curvature constraints of the two-point interval have no vector.
  QelMathSetOfPointsND points(3);
  // Points 4 and 5 are the same. The constraints below go on points 1 and 2, so the scan splits
  // into [1, 2] and [2, 6], and the repeated point lies in the second interval.
  for (const QelMathPoint& p :
       {QelMathPoint(3, -1, 2), QelMathPoint(13, 1, 2), QelMathPoint(20, 3, 2),
        QelMathPoint(25, 6, 2), QelMathPoint(25, 6, 2), QelMathPoint(30, 10, 2)})
    points.AddPoint(p);
  std::unique_ptr<QelFrFSmoothingOper> smoothing(
      QelFrFCreateSmoothingOper(factory, config, &points));
  QelMathVector estimate;
  smoothing->GetTangentVect(3, estimate);
  // Secures the premise of the test. If a tangent had been estimated, a curvature could be
  // estimated too, and the zero second derivative below would no longer be the expected answer.
  ASSERT_EQ(estimate, QelMathVector());
  QelMathVector tangent(1, 0.5, 0);
  // Order 2 asks for a curvature while the null normal supplies none. The run has to accept this
  // and still build a full quintic with six poles.
  for (const int end : {1, 2}) smoothing->SetTopConstraint(end, 2, &tangent, 1.0, nullptr, 0);
  {
    QelTraceCapture trace;
    EXPECT_EQ(smoothing->Run(), 0);
  }
  QelCurve** curves = nullptr;
  ASSERT_EQ(smoothing->GetResult(curves), 2);
  ASSERT_TRUE(dynamic_cast<QelNurbsCurve*>(curves[0]));
  EXPECT_EQ(static_cast<QelNurbsCurve*>(curves[0])->GetNumberOfControlPoints(), 6);
  const QelCrvLimits limits = curves[0]->GetLimits();
  for (const int end : {1, 2}) {
    QelMathPoint at;
    QelMathVector d1, d2;
    curves[0]->Eval(QelCrvParam(end == 1 ? limits.GetLowValue() : limits.GetHighValue()),
                    QelEvalUpToOrder(2), &at, &d1, &d2);
    EXPECT_LT((at - points.GetPoint3D(end - 1)).Norm(), 1e-9) << end;
    // Without a curvature vector the second derivative is held at zero, so the curve is locally
    // straight at both ends.
    EXPECT_LT(d2.Norm(), 1e-9) << end;
  }
  delete[] curves;
}

TEST_F(SmoothingOperatorTest, AnIntervalLeftWithoutCurveFailsTheRunButNotTheOthers) {
  // [1, 3] is one point three times, the first two at one parameter: every arc through its end
  // conditions leaves its free poles without a point of their own, and one point cannot be
  // interpolated to catch the fit up. [3, 12] is smoothed.
  QelMathSetOfPointsND points(3);
  for (int k = 0; k < 12; ++k) {
    // The x values are 0, 0, 0, 2, 4 and so on up to 18: three points start at x = 0, and the
    // later ones advance by 2 each.
    points.AddPoint(QelMathPoint(2 * std::max(k - 2, 0), std::sin(0.4 * k) + 1, 0.1 * k));
  }
  // Copies the first point over the next two, so that points 1 to 3 coincide in y and z as well.
  for (const int k : {1, 2}) points.SetPoint(points.GetPoint3D(0).Data(), k);
  std::vector<double> parameters = {0, 0};
  for (int k = 2; k < 12; ++k) {
    // The floor of 2 acts for the repeated point k = 2 alone, whose chord is 0, and gives the
    // parameters 0, 0, 2. Later chords exceed 2 already, because x moves by 2: the next is about
    // 2.23.
    parameters.push_back(parameters.back() +
                         std::max((points.GetPoint3D(k) - points.GetPoint3D(k - 1)).Norm(), 2.0));
  }
  // The newest run, and the oldest one, which has no catch-up without a configuration.
  for (QelSoftwareConfiguration* configuration :
       {config, static_cast<QelSoftwareConfiguration*>(nullptr)}) {
    std::unique_ptr<QelFrFSmoothingOper> smoothing(
        QelFrFCreateSmoothingOper(factory, configuration, &points));
    smoothing->SetParametrization(12, parameters.data());
    QelMathVector tangent(1, 0.2, 0), normal(-0.2, 1, 0);
    // Both ends of [1, 3] get a position, a tangent and a curvature. Point 3 also starts the
    // second interval, so its conditions hold there too.
    for (const int index : {1, 3}) {
      smoothing->SetTopConstraint(index, 2, &tangent, 1.0, &normal, 0.01);
    }
    smoothing->SetTopConstraint(12, 0, nullptr, 1.0, nullptr, 0);
    {
      QelTraceCapture trace;
      // Status 1 tells that an interval failed, although the other one was smoothed and its curve
      // can be fetched.
      EXPECT_EQ(smoothing->Run(), 1) << (configuration != nullptr) << trace.GetText();
    }
    QelCurve** curves = nullptr;
    // The failed interval keeps its place in the array as a null pointer, so the index of a curve
    // still matches its interval. A caller must test each entry before using it.
    ASSERT_EQ(smoothing->GetResult(curves), 2);
    EXPECT_EQ(curves[0], nullptr);
    EXPECT_TRUE(curves[1]);
    // Points of the interval without a curve report exactly 0. That value means nothing was
    // measured there, not that the fit is exact; the status and the null entry tell the two apart.
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(smoothing->GetDeviation(i), 0) << i;
    delete[] curves;
  }
}

// Input is refused at different moments: a null point set gives no operator, coincident points and
// a lone point give a status from Run, a tiny tolerance makes Run throw, and a wrong parameter
// count is traced and ignored.
TEST_F(SmoothingOperatorTest, RefusesBadInput) {
  EXPECT_EQ(QelFrFCreateSmoothingOper(factory, config, static_cast<QelMathSetOfPointsND*>(nullptr)),
            nullptr);
  QelMathSetOfPointsND same(3);
  // Five equal points have a total chord length of 0, so no default parameters can be formed. The
  // run answers 2.
  for (int k = 0; k < 5; ++k) same.AddPoint(QelMathPoint(1, 2, 3));
  std::unique_ptr<QelFrFSmoothingOper> coincident(
      QelFrFCreateSmoothingOper(factory, config, &same));
  const auto traced = [](const QelTraceCapture& trace, const char* text) {
    return trace.GetText().find(text) != std::string::npos;
  };
  {
    QelTraceCapture trace;
    EXPECT_EQ(coincident->Run(), 2);
    EXPECT_TRUE(traced(trace, " Throw -------> ComputeDefaultParameters ")) << trace.GetText();
  }
  EXPECT_EQ(coincident->Run(), 2);  // the status stays
  QelMathSetOfPointsND lone(3);
  // One point is enough to create the operator, but not to smooth: creation succeeds and the run
  // answers 1.
  lone.AddPoint(QelMathPoint(1, 2, 3));
  {
    QelTraceCapture trace;
    std::unique_ptr<QelFrFSmoothingOper> one(QelFrFCreateSmoothingOper(factory, config, &lone));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->Run(), 1);
  }
  QelMathSetOfPointsND points = Sine();
  std::unique_ptr<QelFrFSmoothingOper> small(QelFrFCreateSmoothingOper(factory, config, &points));
  // The setter accepts this positive value; the refusal comes from Run. Tests of a refused
  // tolerance must therefore wrap the run and not the setter.
  small->SetTolerance(1e-9, QelFrFTestMaxDeviation);
  QelCurve** curves = nullptr;
  {
    QelTraceCapture trace;  // a tolerance below the fine length: refused, no curve made
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { small->Run(); }));
    EXPECT_TRUE(traced(trace, " Attention Tolerance trop petite ------->  _TolSmoothing = "))
        << trace.GetText();
  }
  EXPECT_EQ(small->GetResult(curves), 0);
  // Three values do not match the 101 points of the scan. The call traces its refusal and lets no
  // exception out, so the parameters read below are the test's proof that nothing was replaced.
  double wrong[3] = {};
  {
    QelTraceCapture trace;
    small->SetParametrization(3, wrong);
    EXPECT_TRUE(traced(trace, " Throw -------> SetParametrization \n")) << trace.GetText();
  }
  int count = 0;
  double* parameters = nullptr;
  small->GetParametrization(count, parameters);
  ASSERT_EQ(count, 101);
  EXPECT_EQ(parameters[1], (points.GetPoint3D(1) - points.GetPoint3D(0)).Norm());  // unchanged
}

// Order 0 at the inner point asks for position alone, order 1 for the tangent as well. In both
// cases the constraint cuts the scan there, so two curves come back.
TEST_F(SmoothingOperatorTest, TopConstraintsCutTheScanAndHoldTheirTangent) {
  QelMathSetOfPointsND points = Sine();
  for (const int continuity : {0, 1}) {
    std::unique_ptr<QelFrFSmoothingOper> smoothing(
        QelFrFCreateSmoothingOper(factory, config, &points));
    smoothing->SetTolerance(0.01, QelFrFTestMaxDeviation);
    smoothing->CuttingUntilReachTolerance(1);
    // The exact tangent of y = 10 sin(x / 10) at x = 15.
    QelMathVector tangent(1, std::cos(1.5), 0);
    tangent.Normalize();
    for (const int index : {1, 51, 101}) {
      // The ends get order 0 even though a tangent is passed with them, so the tangent is checked
      // at point 51 alone.
      smoothing->SetTopConstraint(index, index == 51 ? continuity : 0, &tangent, 1.0, nullptr, 0);
    }
    EXPECT_EQ(smoothing->Run(), 0);
    QelRawCollint cuts;
    smoothing->GetGeometricCuttingpoints(cuts);
    EXPECT_EQ(cuts, (QelRawCollint{1, 51, 101}));
    QelCurve** curves = nullptr;
    ASSERT_EQ(smoothing->GetResult(curves), 2);
    // The two intervals share point 51: it closes the first curve and opens the second.
    const int ends[2][2] = {{1, 51}, {51, 101}};
    for (int k = 0; k < 2; ++k) {
      const QelCrvLimits limits = curves[k]->GetLimits();
      const QelMathPoint first = curves[k]->EvalPoint(QelCrvParam(limits.GetLowValue()));
      const QelMathPoint last = curves[k]->EvalPoint(QelCrvParam(limits.GetHighValue()));
      EXPECT_LT((first - points.GetPoint3D(ends[k][0] - 1)).Norm(), 1e-6);
      EXPECT_LT((last - points.GetPoint3D(ends[k][1] - 1)).Norm(), 1e-6);
      if (continuity == 1) {
        QelMathPoint at;
        QelMathVector d1;
        // Takes the end of the first curve and the start of the second, the two sides of the cut.
        // Both must have the imposed direction, which makes the joint smooth.
        curves[k]->Eval(QelCrvParam(k == 0 ? limits.GetHighValue() : limits.GetLowValue()),
                        QelEvalUpToOrder(1), &at, &d1);
        EXPECT_LT(d1.GetAngleTo(tangent), 1e-4) << k;
      }
    }
    int count = 0;
    double* parameters = nullptr;
    smoothing->GetParametrization(count, parameters);
    // The parameters must keep rising over the whole scan, also across the cut where one curve
    // gives way to the next.
    for (int i = 1; i < count; ++i) EXPECT_GT(parameters[i], parameters[i - 1]) << i;
    delete[] curves;
  }
}

// The scan is 20 points of a line followed by 31 of a quarter circle that begins at the origin.
// Point 21 is the joint and point 51 the end, which are the indexes constrained below.
TEST_F(SmoothingOperatorTest, FindsALineAndACircle) {
  QelMathSetOfPointsND points(3);
  for (int k = 0; k < 20; ++k) points.AddPoint(QelMathPoint(-20 + k, 0, 0));  // to (0, 0, 0)
  for (int k = 0; k <= 30; ++k) {
    const double a = std::numbers::pi / 2 * k / 30;  // centre (0, 20, 0), radius 20
    points.AddPoint(QelMathPoint(20 * std::sin(a), 20 - 20 * std::cos(a), 0));
  }
  // The circle has radius 20. A limit of 100 admits it; a limit of 10 does not, and the second
  // curve must then be something other than a circle.
  for (const double rMax : {100.0, 10.0}) {
    auto* smoothing =
        static_cast<QelFrFSmoothingOperCx2*>(QelFrFCreateSmoothingOper(factory, config, &points));
    smoothing->FindCanonicalPrimitives(0.05, 1, rMax);
    smoothing->SetTopConstraint(1, 0, nullptr, 1, nullptr, 0);
    smoothing->SetTopConstraint(21, 0, nullptr, 1, nullptr, 0);
    smoothing->SetTopConstraint(51, 0, nullptr, 1, nullptr, 0);
    EXPECT_EQ(smoothing->Run(), 0);
    QelCurve** curves = nullptr;
    ASSERT_EQ(smoothing->GetResult(curves), 2);
    EXPECT_TRUE(dynamic_cast<QelLine*>(curves[0]));
    if (rMax == 100) {
      auto* circle = dynamic_cast<QelCircle*>(curves[1]);
      ASSERT_TRUE(circle);
      EXPECT_NEAR(circle->GetRadius(), 20, 0.05);
      EXPECT_LT((circle->GetCenter() - QelMathPoint(0, 20, 0)).Norm(), 0.05);
      // It covers the quarter, not its complement.
      const QelCrvLimits limits = circle->GetLimits();
      // The circle's parameter is an angle times the parameter radius, so the division gives the
      // angle covered: pi / 2 for the quarter, where the complement would give 3 pi / 2.
      EXPECT_NEAR(limits.GetLength() / circle->GetParameterRadius(), std::numbers::pi / 2, 0.01);
      // The length alone would not show which quarter is covered. The middle of the curve must lie
      // at 45 degrees, about (14.14, 5.86, 0).
      const QelMathPoint mid =
          circle->EvalPoint(QelCrvParam(0.5 * (limits.GetLowValue() + limits.GetHighValue())));
      EXPECT_LT((mid - QelMathPoint(20 * std::sin(std::numbers::pi / 4),
                                    20 - 20 * std::cos(std::numbers::pi / 4), 0))
                    .Norm(),
                0.05);
    } else {
      EXPECT_FALSE(dynamic_cast<QelCircle*>(curves[1]));
    }
    for (int i = 1; i <= 51; ++i) {
      const double d = DistanceToCurves(factory, curves, 2, points.GetPoint3D(i - 1));
      // The bound works both ways here: the report must equal the measured distance to 1e-6, not
      // merely be no smaller.
      EXPECT_NEAR(smoothing->GetDeviation(i), d, 1e-6) << i;  // measured on the primitive
    }
    delete[] curves;
    delete smoothing;
  }
}

TEST_F(SmoothingOperatorTest, ACircleIsFoundOnlyInItsPlaneAndAlsoWhenClosed) {
  struct Case {
    const char* name;
    double turn;      // the fraction of the full circle that the scan covers
    double offPlane;  // alternate points lie this far above and below the plane
    bool circle;
  };
  const Case cases[] = {
      {"closed circle", 1.0, 0.0, true},
      {"half circle", 0.5, 0.0, true},
      {"zigzag off the plane", 0.5, 0.2, false},
  };
  for (const Case& c : cases) {
    QelMathSetOfPointsND points(3);
    for (int k = 0; k <= 60; ++k) {
      const double a = 2 * std::numbers::pi * c.turn * k / 60;  // centre (0, 0, 0), radius 20
      // Odd points are lifted by offPlane while even ones stay at z = 0. With 0.2, a plane halfway
      // between them is still 0.1 from every point, more than the 0.05 allowed for a primitive.
      points.AddPoint(QelMathPoint(20 * std::cos(a), 20 * std::sin(a), k % 2 ? c.offPlane : 0));
    }
    // The sine of 2 pi is not exactly 0 in floating point, so the computed last point misses the
    // first by a tiny amount. Copying it makes the two equal bit for bit.
    if (c.turn == 1.0) points.SetPoint(points.GetPoint3D(0).Data(), 60);  // exactly closed
    auto* smoothing =
        static_cast<QelFrFSmoothingOperCx2*>(QelFrFCreateSmoothingOper(factory, config, &points));
    smoothing->FindCanonicalPrimitives(0.05, 1, 100);
    // Wider than the 0.2 zigzag, so the scan refused as a circle can still be smoothed by another
    // curve and the run answers 0 in all three cases.
    smoothing->SetTolerance(0.5, QelFrFTestMaxDeviation);
    {
      QelTraceCapture trace;
      EXPECT_EQ(smoothing->Run(), 0) << c.name;
    }
    QelCurve** curves = nullptr;
    ASSERT_EQ(smoothing->GetResult(curves), 1) << c.name;
    auto* circle = dynamic_cast<QelCircle*>(curves[0]);
    EXPECT_EQ(circle != nullptr, c.circle) << c.name;
    if (circle) {
      EXPECT_NEAR(circle->GetRadius(), 20, 0.05) << c.name;
      EXPECT_LT((circle->GetCenter() - QelMathPoint(0, 0, 0)).Norm(), 0.05) << c.name;
      EXPECT_NEAR(circle->GetLimits().GetLength() / circle->GetParameterRadius(),
                  2 * std::numbers::pi * c.turn, 0.01)
          << c.name;
    }
    for (int i = 1; i <= 61; i += 3) {
      const double d = DistanceToCurves(factory, curves, 1, points.GetPoint3D(i - 1));
      if (circle) {
        EXPECT_NEAR(smoothing->GetDeviation(i), d, 1e-6) << c.name << " " << i;
      } else {
        // A curve that is not a primitive may report more than the measured distance, but not less
        // beyond the slack.
        EXPECT_GE(smoothing->GetDeviation(i) + 1e-6, d) << c.name << " " << i;
      }
    }
    delete[] curves;
    delete smoothing;
  }
}

TEST_F(SmoothingOperatorTest, AClosedRectangleBecomesFourLines) {
  // Starts in the middle of the bottom side, so that the first and last lines are merged.
  std::vector<QelMathPoint> corners = {{20, 0, 0}, {20, 10, 0}, {0, 10, 0}, {0, 0, 0}};
  QelMathSetOfPointsND points(3);
  QelMathPoint from(10, 0, 0);
  std::vector<int> cuts = {1};
  for (const QelMathPoint& corner : corners) {
    // Each side adds its start and nine points after it, not its end corner, which the next side
    // adds as its own start. No corner is doubled this way.
    for (int k = 0; k < 10; ++k) points.AddPoint(from + (k / 10.0) * (corner - from));
    // The index of the point added next, which is the corner. With the start and the final point
    // the cuts become 1, 11, 21, 31, 41 and 51.
    cuts.push_back(points.GetNumberOfPoints() + 1);
    from = corner;
  }
  for (int k = 0; k <= 10; ++k)
    points.AddPoint(from + (k / 10.0) * (QelMathPoint(10, 0, 0) - from));
  cuts.push_back(points.GetNumberOfPoints());
  auto* smoothing =
      static_cast<QelFrFSmoothingOperCx2*>(QelFrFCreateSmoothingOper(factory, config, &points));
  smoothing->FindCanonicalPrimitives(0.05, 1, 100);
  for (const int index : cuts) smoothing->SetTopConstraint(index, 0, nullptr, 1, nullptr, 0);
  EXPECT_EQ(smoothing->Run(), 0);
  QelCurve** curves = nullptr;
  // Six cuts bound five intervals, two of which are halves of the bottom side. Four curves prove
  // that these were joined across the closing point.
  ASSERT_EQ(smoothing->GetResult(curves), 4);
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(dynamic_cast<QelLine*>(curves[k])) << k;
  // The merged line runs from corner to corner.
  const QelCrvLimits limits = curves[0]->GetLimits();
  // The merged line takes the first place in the array and runs in the direction of the scan, from
  // (0, 0, 0) to (20, 0, 0).
  const QelMathPoint a = curves[0]->EvalPoint(QelCrvParam(limits.GetLowValue()));
  const QelMathPoint b = curves[0]->EvalPoint(QelCrvParam(limits.GetHighValue()));
  EXPECT_LT((a - QelMathPoint(0, 0, 0)).Norm(), 1e-9);
  EXPECT_LT((b - QelMathPoint(20, 0, 0)).Norm(), 1e-9);
  delete[] curves;
  delete smoothing;
}

// The scan is one full sine wave of 201 points: its peaks are at points 51 and 151 and its middle
// inflexion at 101.
TEST_F(SmoothingOperatorTest, CutsByTheCurvatureOfTheScan) {
  QelMathSetOfPointsND points(3);
  for (int k = 0; k <= 200; ++k) {
    const double x = 20 * std::numbers::pi * k / 200;
    points.AddPoint(QelMathPoint(x, 10 * std::sin(x / 10), 0));
  }
  std::unique_ptr<QelFrFSmoothingOper> smoothing(
      QelFrFCreateSmoothingOper(factory, config, &points));
  smoothing->SetTolerance(0.01, QelFrFTestMaxDeviation);
  smoothing->SetCuttingByCurvatureAnalysis(5.0, 0.005, QelFrFInflexionAsCuts, 1);
  EXPECT_EQ(smoothing->Run(), 0);
  QelRawCollint knots;
  smoothing->GetParametricCuttingpoints(knots);
  // The curve has knots at its ends and at the cuts of the analysis: the peaks and the inflexion.
  ASSERT_GE(knots.Size(), 5);
  EXPECT_EQ(knots[1], 1);
  EXPECT_EQ(knots[knots.Size()], 201);
  for (const int near : {51, 101, 151}) {
    int closest = 1000;
    // Finds the knot nearest to the expected place. Three points of play are allowed, because
    // curvature estimated from samples need not peak at the exact point.
    for (const int knot : knots) closest = std::min(closest, std::abs(knot - near));
    EXPECT_LE(closest, 3) << near;
  }
  QelCurve** curves = nullptr;
  // These cuts become knots inside one curve. They do not split the result into several curves as
  // a top constraint does.
  ASSERT_EQ(smoothing->GetResult(curves), 1);
  // The tolerance is not promised without cutting until it is met, but the deviations are true.
  for (int i = 1; i <= 201; i += 5) {
    EXPECT_GE(smoothing->GetDeviation(i) + 1e-6,
              DistanceToCurves(factory, curves, 1, points.GetPoint3D(i - 1)))
        << i;
  }
  delete[] curves;
}

TEST_F(SmoothingOperatorTest, HandedOverCurvesAndTheCallersVectorsAreKept) {
  QelMathSetOfPointsND points = Sine();
  std::unique_ptr<QelFrFSmoothingOper> smoothing(
      QelFrFCreateSmoothingOper(factory, config, &points));
  const QelMathVector tangent(0.6, 0.8, 0);
  // The vector (0.6, 0.8, 0) is far from the scan's own direction at x = 15, about (1, 0.07, 0),
  // so an estimate put in its place would be noticed.
  QelMathVector given = tangent;
  smoothing->SetTopConstraint(51, 1, &given, 2.0, nullptr, 0);
  int count = 0;
  double* parameters = nullptr;
  smoothing->GetParametrization(count, parameters);
  // The values are copied before they are doubled, so the operator's own array is not changed
  // behind its back. Setting them is the step that might renew the estimates.
  std::vector<double> doubled(parameters, parameters + count);
  for (double& p : doubled) p *= 2;
  smoothing->SetParametrization(count, doubled.data());
  QelMathVector kept;
  smoothing->GetTangentVect(51, kept);
  EXPECT_EQ(kept, tangent);  // not replaced by an estimate

  EXPECT_EQ(smoothing->Run(), 0);
  QelCurve** curves = nullptr;
  const int handed = smoothing->GetResult(curves);
  ASSERT_EQ(handed, 2);
  // Counted after the handover and before the second run. If that run deleted the earlier curves,
  // the count would not rise by the two new ones.
  const int before = factory->GetNumberOfObjects();
  EXPECT_EQ(smoothing->Run(), 0);  // a new run leaves the handed-over curves alone
  EXPECT_EQ(factory->GetNumberOfObjects(), before + 2);
  // Uses the curves of the first run after the second one, to show that they are still alive.
  for (int k = 0; k < handed; ++k) EXPECT_GT(curves[k]->GetLimits().GetLength(), 0);
  QelListPtrQelCurve list;
  smoothing->GetResult(list);
  EXPECT_EQ(list.Size(), 2);  // those of the new run
  smoothing->GetResult(list);
  EXPECT_EQ(list.Size(), 2);  // nothing more once they are handed over
  delete[] curves;
}

// With 21 points the scan has few samples for up to four arcs, so the operator adds points of its
// own. Constraints, deviations and parameters must still refer to the 21 points given.
TEST_F(SmoothingOperatorTest, DensifiesASparseIntervalAndReportsTrueDeviations) {
  QelMathSetOfPointsND points(3);
  for (int k = 0; k <= 20; ++k) {
    const double x = 1.5 * k;
    points.AddPoint(QelMathPoint(x, 10 * std::sin(x / 10), 0.2 * x));
  }
  for (const unsigned char reverse : {0, 1}) {
    auto* smoothing =
        static_cast<QelFrFSmoothingOperCx2*>(QelFrFCreateSmoothingOper(factory, config, &points));
    smoothing->SetModeReverse(reverse);
    smoothing->SetMaxNumberOfArcs(4, 2);
    smoothing->SetTolerance(0.01, QelFrFTestMaxDeviation);
    // An inner constraint holds the curve to point 11 without cutting the scan, so one curve is
    // expected, where a top constraint would give two.
    smoothing->SetConstraint(11, 0, nullptr, 1.0);
    {
      QelTraceCapture trace;
      EXPECT_EQ(smoothing->Run(), 0);
    }
    QelCurve** curves = nullptr;
    ASSERT_EQ(smoothing->GetResult(curves), 1);
    for (int i = 1; i <= 21; ++i) {
      const double distance = DistanceToCurves(factory, curves, 1, points.GetPoint3D(i - 1));
      EXPECT_GE(smoothing->GetDeviation(i) + 1e-6, distance) << int(reverse) << " " << i;
    }
    // The imposed inner point lies on the curve.
    EXPECT_LT(DistanceToCurves(factory, curves, 1, points.GetPoint3D(10)), 1e-6);
    // Each point's parameter puts it on the curve within the tolerance, the densified points
    // having been mapped back to the scan's.
    int count = 0;
    double* parameters = nullptr;
    // Read after the run, when the parameters belong to the result curve. Evaluating the curve at
    // them tests each point at its own parameter, which is stricter than the nearest distance.
    smoothing->GetParametrization(count, parameters);
    ASSERT_EQ(count, 21);
    for (int i = 0; i < count; ++i) {
      const QelMathPoint at = curves[0]->EvalPoint(QelCrvParam(parameters[i]));
      EXPECT_LE((at - points.GetPoint3D(i)).Norm(), 0.01) << int(reverse) << " " << i;
    }
    delete[] curves;
    delete smoothing;
  }
  // An inner tangent is imposed at its own point of the dense interval, not at the one before:
  // a direction turned 5 degrees off the scan's is met there.
  const double turn = 5 * std::numbers::pi / 180;
  QelMathVector tangent(1, std::cos(1.5), 0.2);
  tangent.Normalize();
  // Turns the vector about the z axis and keeps its length and its z part. The right side is
  // complete before the assignment, so the new x is not used in working out the new y.
  tangent = QelMathVector(std::cos(turn) * tangent.GetX() - std::sin(turn) * tangent.GetY(),
                          std::sin(turn) * tangent.GetX() + std::cos(turn) * tangent.GetY(),
                          tangent.GetZ());
  auto* smoothing =
      static_cast<QelFrFSmoothingOperCx2*>(QelFrFCreateSmoothingOper(factory, config, &points));
  smoothing->SetMaxNumberOfArcs(4, 2);
  smoothing->SetTolerance(0.01, QelFrFTestMaxDeviation);
  smoothing->SetConstraint(11, 1, &tangent, 1.0);
  {
    QelTraceCapture trace;
    EXPECT_EQ(smoothing->Run(), 0);
  }
  QelCurve** curves = nullptr;
  ASSERT_EQ(smoothing->GetResult(curves), 1);
  // The distance object supplies the nearest parameter as well, and the derivative is evaluated
  // there. The curve's direction is thus read at the constrained point itself.
  std::unique_ptr<QelDistanceMinPtCrv> distance(
      QelCreateDistanceMin(factory, nullptr, points.GetPoint3D(10), curves[0]));
  EXPECT_LT(distance->GetDistance(), 1e-6);
  QelMathPoint at;
  QelMathVector d1;
  curves[0]->Eval(distance->GetCrvParam(), QelEvalUpToOrder(1), &at, &d1);
  // The turn of 5 degrees is about 0.087 radians, far above this bound, so a curve that just
  // followed the scan's direction would fail.
  EXPECT_LT(d1.GetAngleTo(tangent), 1e-4);
  delete[] curves;
  delete smoothing;
}

TEST_F(SmoothingOperatorTest, KnotsOfAClosedScanTakeTheNearestLaterPointAndTheFirstOfEqualOnes) {
  // The last point is the first one again: the first knot is as near to both.
  QelMathSetOfPointsND points(3);
  for (int k = 0; k <= 80; ++k) {
    const double t = 2 * std::numbers::pi * k / 80;
    points.AddPoint(QelMathPoint(5 + 30 * std::cos(t), 18 * std::sin(t) + 2 * std::sin(2 * t),
                                 3 * std::cos(t)));
  }
  // Makes point 81 exactly equal to point 1, so the tie for the first knot is a true one and not
  // decided by rounding.
  points.SetPoint(points.GetPoint3D(0).Data(), 80);
  std::unique_ptr<QelFrFSmoothingOper> smoothing(
      QelFrFCreateSmoothingOper(factory, config, &points));
  smoothing->SetTolerance(0.01, QelFrFTestMaxDeviation);
  smoothing->CuttingUntilReachTolerance(1);
  ASSERT_EQ(smoothing->Run(), 0);
  QelRawCollint cuts;
  smoothing->GetParametricCuttingpoints(cuts);
  QelCurve** curves = nullptr;
  ASSERT_EQ(smoothing->GetResult(curves), 1);
  const QelKnotVector* knots = curves[0]->GetKnotVector();
  ASSERT_TRUE(knots);
  ASSERT_EQ(cuts.Size(), knots->GetNumberOfKnots());
  // Points 1 and 81 have the same coordinates, so distance cannot tell them apart. The first knot
  // must take the earlier one and the last knot the later one.
  EXPECT_EQ(cuts[1], 1);
  EXPECT_EQ(cuts[cuts.Size()], 81);
  for (int k = 1; k <= cuts.Size(); ++k) {
    const QelMathPoint at = curves[0]->EvalPoint(QelCrvParam(knots->GetKnots()[k - 1]));
    const double chosen = (points.GetPoint3D(cuts[k] - 1) - at).Norm();
    // Candidates for a knot begin just after the point taken by the knot before it: with cuts[1] =
    // 1, the second knot is judged against points 2 to 81. This keeps the cuts in rising order on
    // a scan that returns to its start.
    for (int i = k == 1 ? 1 : cuts[k - 1] + 1; i <= 81; ++i) {
      EXPECT_LE(chosen, (points.GetPoint3D(i - 1) - at).Norm() + 1e-9) << k << " " << i;
    }
  }
  delete[] curves;
}

TEST_F(SmoothingOperatorTest, AFailedSingleArcIsNotHandedOutWhenArcsWereFound) {
  QelMathSetOfPointsND points = SpaceWave(161);
  std::unique_ptr<QelFrFSmoothingOper> smoothing(
      QelFrFCreateSmoothingOper(factory, config, &points));
  smoothing->SetTolerance(1.0, QelFrFTestMaxDeviation);
  smoothing->SetMaxNumberOfArcs(8, 3);
  const MeasuredRun run = RunAndMeasure(factory, *smoothing, points);
  EXPECT_EQ(run.status, 0);
  // One arc has 2 knots, its two ends, so more than 2 shows that the result with several arcs was
  // handed out.
  EXPECT_GT(run.knots, 2);  // the single arc lies 20 away
  EXPECT_LE(run.truest, 1.0);
  EXPECT_LE(run.understated, 1e-6 * 160);
}

// Covers 40 settings, from tolerances that need many arcs to loose ones. The reports must be true
// whatever the status; being within the tolerance is asked of successful runs alone.
TEST_F(SmoothingOperatorTest, ReportsTheTrueDeviationOfSpaceWaves) {
  for (const int count : {60, 101, 161, 250, 401}) {
    for (const double tolerance : {0.01, 0.1, 0.5, 2.0}) {
      for (const auto test : {QelFrFTestMaxDeviation, QelFrFTestMeanDeviation}) {
        SCOPED_TRACE(testing::Message()
                     << count << " points, tolerance " << tolerance << ", test " << int(test));
        QelMathSetOfPointsND points = SpaceWave(count);
        std::unique_ptr<QelFrFSmoothingOper> smoothing(
            QelFrFCreateSmoothingOper(factory, config, &points));
        smoothing->SetTolerance(tolerance, test);
        const MeasuredRun run = RunAndMeasure(factory, *smoothing, points);
        EXPECT_GE(run.reported, run.truest - 1e-6 * count);
        EXPECT_LE(run.understated, 1e-6 * count);
        // The mean test allows single points over the tolerance as long as the average is met, so
        // the bound on the largest distance applies to the other test only.
        if (run.status == 0 && test == QelFrFTestMaxDeviation) {
          EXPECT_LE(run.truest, tolerance * (1 + 1e-6));
        }
      }
    }
  }
}

TEST_F(SmoothingOperatorTest, RefinesTheCutsAtThePointsOverTheTolerance) {
  // A slanted line with one narrow bump at 70 % and one imposed cut at 25 %: without cutting until
  // the tolerance, only further cuts placed where the points lie over the tolerance follow the
  // bump.
  QelMathSetOfPointsND points(3);
  for (int k = 0; k <= 120; ++k) {
    const double x = 2 + 0.5 * k;
    // The bump is 4 high and centred at x = 44, which is k = 84 of 120. It falls to about 1.5 at
    // 2.5 to either side, so few points describe it.
    points.AddPoint(QelMathPoint(x, 3 + 0.2 * x + 4 * std::exp(-std::pow((x - 44) / 2.5, 2)), 7));
  }
  const struct {
    // Two arcs have one inner cut, and the imposed one uses it up, so nothing is left for the bump
    // and the bound is about half its height. Eight arcs leave enough cuts to reach the tolerance
    // of 0.05.
    int arcs;
    double bound;
  } rows[] = {{2, 2.1}, {6, 0.1}, {8, 0.05}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arcs);
    std::unique_ptr<QelFrFSmoothingOper> smoothing(
        QelFrFCreateSmoothingOper(factory, config, &points));
    smoothing->SetTolerance(0.05, QelFrFTestMaxDeviation);
    smoothing->SetMaxNumberOfArcs(row.arcs, 3);
    // With 0 the run answers success even where the tolerance is missed, as in the row of two
    // arcs. The status alone does not tell the quality of the fit here.
    smoothing->CuttingUntilReachTolerance(0);
    QelRawCollint imposed{30};
    smoothing->ImposedCuttingPoints(imposed, 0);
    const MeasuredRun run = RunAndMeasure(factory, *smoothing, points);
    EXPECT_EQ(run.status, 0);
    EXPECT_LE(run.truest, row.bound);
    EXPECT_LE(run.understated, 1e-9);
    EXPECT_EQ(run.count, 1);
    // A curve of n arcs has n - 1 inner knots and two ends, so n + 1 is the most the limit allows:
    // 3 for two arcs and 9 for eight.
    EXPECT_LE(run.knots, row.arcs + 1);
  }
}

}  // namespace
}  // namespace galvorn
