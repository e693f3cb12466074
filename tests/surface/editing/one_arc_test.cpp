/*
 * Checks the one-arc fit of a curve between limits and the one-arc projection of a curve onto a
 * surface, on shapes whose exact answer is known. Each operator computes during its creation, so
 * the tests read results, or catch errors, without calling Run first; an explicit Run on a fit is
 * a repeat that must reuse its result. The dimension decides where the answer appears: 3 gives a
 * curve in space, 2 a p-curve on the support. Object counts taken before and after an operation
 * show what it leaves in the factory.
 */
#include "galvorn/surface/editing/one_arc.h"

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "support/evaluation_probe.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class OneArcTest : public GeometryTest {
 protected:
  // The circle of radius 10 about (3, -2, 5) in a tilted plane, parametrised by its length.
  QelCircle* Circle() {
    return factory->CreateCircle(10, QelMathPlane(QelMathPoint(3, -2, 5), QelMathVector(1, 0, 0.3),
                                                  QelMathVector(0, 1, -0.2)));
  }
};

TEST_F(OneArcTest, FitsAnArcOfCircleByOnePolynomialArc) {
  QelCircle* circle = Circle();
  // The circle is parametrised by length, so a limit is radius times angle: 0.2 and 1.3 radians
  // become 2 and 13. The arc must keep these very parameters as its end knots, which the knot
  // checks below rely on.
  const QelCrvLimits limits(0.2 * 10, 1.3 * 10);  // angles 0.2 to 1.3
  std::unique_ptr<QelCrvFittingToNupbsArc> fit(
      QelCreateCrvFittingToNupbsArc(factory, config, circle, &limits, 3, 1e-3, 8));
  const QelNurbsCurve* arc = fit->GetNurbsCurve();
  ASSERT_TRUE(arc);
  EXPECT_EQ(fit->GetPNurbs(), nullptr);
  EXPECT_EQ(arc->GetKnotVector()->GetNumberOfArcs(), 1);
  EXPECT_LE(arc->GetKnotVector()->GetDegree(), 8);
  EXPECT_DOUBLE_EQ(arc->GetKnotVector()->GetFirstKnot(), 2.0);
  EXPECT_DOUBLE_EQ(arc->GetKnotVector()->GetLastKnot(), 13.0);
  const QelMathPoint centre(3, -2, 5);
  double worst = 0;
  for (int k = 0; k <= 999; ++k) {
    const QelMathPoint p = arc->EvalPoint(QelCrvParam(2.0 + 11.0 * k / 999));
    worst = std::max(worst, std::abs(p.DistanceTo(centre) - 10));
  }
  // The bound is twice the fit's tolerance, looser than the one on the deviation told below,
  // because this loop samples 1000 parameters of its own, not those of the fit.
  EXPECT_LE(worst, 2e-3);
  EXPECT_LE(fit->GetMaxDeviation(), 1e-3);
}

TEST_F(OneArcTest, AStraightCurveIsItsSegmentOverTheLimits) {
  QelLine* line = factory->CreateLine(QelMathPoint(1, 2, 3), QelMathVector(0.6, 0.8, 0));
  line->SetLimits(QelCrvLimits(0, 10));
  const QelCrvLimits limits(2, 5);
  std::unique_ptr<QelCrvFittingToNupbsArc> fit(
      QelCreateCrvFittingToNupbsArc(factory, config, line, &limits, 3, 1e-3, 8));
  const QelNurbsCurve* segment = fit->GetNurbsCurve();
  ASSERT_TRUE(segment);
  // The casts bring both pointers to their common base so that they can be compared: the segment
  // must be a new object, even though the line is already straight.
  EXPECT_NE(static_cast<const QelCurve*>(segment), static_cast<const QelCurve*>(line));
  EXPECT_EQ(segment->GetKnotVector()->GetDegree(), 1);
  EXPECT_LT(segment->EvalPoint(QelCrvParam(2.0)).DistanceTo(line->EvalPoint(QelCrvParam(2.0))),
            1e-12);
  EXPECT_LT(segment->EvalPoint(QelCrvParam(5.0)).DistanceTo(line->EvalPoint(QelCrvParam(5.0))),
            1e-12);
  EXPECT_EQ(fit->GetMaxDeviation(), 0.0);
  // A second run writes the same segment into its result and makes nothing new.
  const int before = factory->GetNumberOfObjects();
  fit->Run();
  EXPECT_EQ(factory->GetNumberOfObjects(), before);
  EXPECT_EQ(fit->GetNurbsCurve(), segment);
  EXPECT_EQ(segment->GetKnotVector()->GetDegree(), 1);
  EXPECT_LT(segment->EvalPoint(QelCrvParam(5.0)).DistanceTo(line->EvalPoint(QelCrvParam(5.0))),
            1e-12);
}

// A straight p-NURBS on a tilted plane, fitted in its parameter plane: the segment between the
// parameters of the limits, written again in place by a second run.
TEST_F(OneArcTest, AStraightCurveOnASurfaceIsItsSegmentInTheParameterPlane) {
  QelPlane* plane = factory->CreatePlane(
      QelMathPlane(QelMathPoint(4, -1, 2), QelMathVector(1, 0, 0.3), QelMathVector(0, 1, -0.2)));
  const QelKnotVector knots = QelKnotVector::CreateOneArc(1, 0.0, 10.0);
  // Poles are (u, v) pairs: (1, 2) at parameter 0 and (7, -3) at 10. The limits 2 and 5 therefore
  // cut the segment from (2.2, 1) to (4, -0.5).
  const double uv[4] = {1, 2, 7, -3};
  QelPNurbs* straight = factory->CreatePNurbs(knots, false, uv, nullptr, plane);
  const QelCrvLimits limits(2, 5);
  std::unique_ptr<QelCrvFittingToNupbsArc> fit(
      QelCreateCrvFittingToNupbsArc(factory, config, straight, &limits, 2, 1e-3, 8));
  QelPNurbs* segment = fit->GetPNurbs();
  ASSERT_TRUE(segment);
  const int before = factory->GetNumberOfObjects();
  fit->Run();
  EXPECT_EQ(factory->GetNumberOfObjects(), before);
  ASSERT_EQ(fit->GetPNurbs(), segment);
  EXPECT_EQ(segment->GetKnotVector()->GetDegree(), 1);
  // The middle parameter 3.5 shows that the segment keeps the speed of the original as well as its
  // ends.
  for (double t : {2.0, 3.5, 5.0}) {
    EXPECT_LT(segment->EvalPoint(QelCrvParam(t)).DistanceTo(straight->EvalPoint(QelCrvParam(t))),
              1e-12)
        << t;
  }
}

TEST_F(OneArcTest, RefusesBadLimitsAndDimensions) {
  QelCircle* circle = Circle();
  // 1e-12 is far above the spacing of doubles near 1, so the two limits of tiny stay distinct and
  // in order; they are refused for being too close.
  const QelCrvLimits good(1, 4), tiny(1, 1 + 1e-12);
  struct Case {
    const char* name;
    const QelCrvLimits* limits;
    int dimension;
    const char* parameter;
  };
  // Each case spoils a single argument, so the parameter named in the error tells which check
  // refused it.
  const Case cases[] = {
      {"tiny limits", &tiny, 3, "Limits"},
      {"dimension 4", &good, 4, "Dimension"},
      {"dimension 2 of a curve in space", &good, 2, "Dimension"},
  };
  for (const Case& c : cases) {
    try {
      // A refusal throws before delete is reached. If the creation returns instead, the object is
      // freed and the failure is recorded without stopping the remaining cases.
      delete QelCreateCrvFittingToNupbsArc(factory, config, circle, c.limits, c.dimension, 1e-3, 5);
      ADD_FAILURE() << c.name;
    } catch (const QelError& error) {
      EXPECT_EQ(error.GetId(), 0x20008u) << c.name;
      EXPECT_STREQ(error.GetParameter(1), c.parameter) << c.name;
    }
  }
}

TEST_F(OneArcTest, ProjectsEachPieceAsOneArc) {
  // The upper half of the cylinder of radius 10 about the x axis, for 0 <= x <= 20.
  QelCylinder* cylinder =
      factory->CreateCylinder(QelMathAxis(QelMathPoint(0, 0, 0), QelMathVector(0, 1, 0),
                                          QelMathVector(0, 0, 1), QelMathVector(1, 0, 0)),
                              10, 0, 20, 0, 3.14159265358979);
  // Above it at both ends; in the middle it dips below the axis, where no foot lies on the half.
  const double knots[] = {0, 1};
  // The height along the curve is 12 - 156 t(1 - t): it crosses the axis near t = 0.084 and t =
  // 0.916 and bottoms at -27 for t = 0.5. The two ends above the axis give the two pieces expected
  // below.
  const std::vector<QelMathPoint> poles = {{2, 3, 12}, {7, 3, -40}, {13, 3, -40}, {18, 3, 12}};
  QelNurbsCurve* curve =
      factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1), false, poles);
  const int before = factory->GetNumberOfObjects();
  std::unique_ptr<QelCrvOneArcProjection> op(CreateCrvOneArcProjection(
      factory, config, curve, nullptr, cylinder, nullptr, 1e-3, 8, nullptr));
  ASSERT_EQ(op->GetNumberOfCurves(), 2);
  EXPECT_EQ(op->GetNurbsCurve(1), nullptr);
  // Fetching a piece makes it outlive the operator. Piece 2 is asked for its deviation but never
  // fetched, so it goes when the operator is destroyed, and the final count is one above the
  // start.
  QelPNurbs* taken = op->GetPNurbs(1);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->GetKnotVector()->GetNumberOfArcs(), 1);
  for (int i = 1; i <= 2; ++i) EXPECT_LE(op->GetMaxDeviation(i), 1e-3);
  op.reset();
  EXPECT_TRUE(IsValidGeometricObject(taken));
  EXPECT_EQ(factory->GetNumberOfObjects(), before + 1) << "only the fetched arc stays";
}

TEST_F(OneArcTest, AProjectionWithoutSolutionRaises) {
  QelCylinder* cylinder =
      factory->CreateCylinder(QelMathAxis(QelMathPoint(0, 0, 0), QelMathVector(0, 1, 0),
                                          QelMathVector(0, 0, 1), QelMathVector(1, 0, 0)),
                              10, 0, 20, 0, 3.14159265358979);
  // The line's x runs from 5 to 15, well inside the cylinder's 0 to 20, so the lack of a solution
  // comes from its lying under the open side of the half.
  QelLine* below = factory->CreateLine(QelMathPoint(5, 0, -30), QelMathPoint(15, 0, -30));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20002, [&] {
    delete CreateCrvOneArcProjection(factory, config, below, nullptr, cylinder, nullptr, 1e-3, 8,
                                     nullptr);
  }));
}

// A fit configured at an older level evaluates and finds its feet as that level did, live as in
// its replay: what the evaluations hold where its run last evaluates the curve.
TEST_F(OneArcTest, ARunEvaluatesAtItsLevelLiveAsInItsReplay) {
  test::HeldEvaluations seen;
  QelCurve* probe = factory->CreateForeignCurve(new test::ProbeParabola(seen));
  const QelCrvLimits limits(1.0, 9.0);
  for (const short level : {short{5800}, short{5900}, short{6009}, kQelCurrentLevel}) {
    // The one probe serves all the levels, so its record is cleared first; otherwise a fit that
    // evaluated nothing could pass on what the previous level left.
    seen = {};
    std::unique_ptr<QelCrvFittingToNupbsArc> fit(QelCreateCrvFittingToNupbsArc(
        factory, GetVyrSoftwareConfiguration(level), probe, &limits, 3, 1e-3, 8));
    ASSERT_TRUE(fit->GetNurbsCurve()) << level;
    EXPECT_EQ(seen, test::HeldEvaluations::At(level)) << level;
    // Checked while the fit is still alive: the older level applies inside its run and must not
    // leak into evaluations made outside it.
    EXPECT_EQ(test::HeldEvaluations::Here(), test::HeldEvaluations::At(kQelCurrentLevel));
  }
}

}  // namespace
}  // namespace galvorn
