/*
 * Tests the fillet utilities that measure the gap and angle between two borders, grade a junction,
 * and extract or trim a fillet's trace curves. Expected values come from geometry with a known
 * answer, such as planes 2 degrees apart or a trace that meets a cylinder's seam at a known
 * length. The extraction tests run both just below the version level that changed the traces and
 * at the current one. Where a fillet's limits are narrowed for a call, they are put back
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/fillet/topological_utilities.h"
#include "support/fillets.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class GapTest : public GeometryTest {
 protected:
  /// A p-line along the common line x of two planes 2 degrees apart, on the second plane,
  /// whose normal is reversed on request.
  QelPCurve* Border(bool second, bool reversed) {
    const double a = second ? 2 * std::numbers::pi / 180 : 0;
    // Turns y about x by the angle `a`. Since x itself does not move, both planes contain the line
    // x and the two borders coincide exactly.
    const QelMathVector y2 = std::cos(a) * y + std::sin(a) * x.Cross(y);
    // Flipping one axis of the plane flips its normal, as the normal is the cross product of the
    // two axes.
    const QelMathVector first = reversed ? -x : x;
    QelPlane* plane = factory->CreatePlane(QelMathPlane(origin, first, y2));
    // Along the flipped axis, -10 is the same point in space as 10 along x, so the reversed border
    // keeps its ends and its direction.
    const double end = reversed ? -10 : 10;
    return factory->CreatePLine(QelSurParam(0, 0), QelSurParam(end, 0), plane);
  }
  const QelMathPoint origin{8, 3, -6};
  const QelMathVector x = QelMathVector(0.3, 1, 0.2).Normalized();
  // Built from x, so it must stay declared after it: members are initialised in the order of their
  // declaration.
  const QelMathVector y = x.Cross(QelMathVector(1, 0, 0.4)).Normalized();
};

TEST_F(GapTest, MeasuresTheGapAndTheAngleAlongACommonBorder) {
  for (bool reversed : {false, true}) {
    QelPCurve* a = Border(false, false);
    QelPCurve* b = Border(true, reversed);
    // One tolerance lies below the 2 degrees between the planes and one above.
    for (double tolerance : {0.5, 3.0}) {
      // Covers both calls below: neither measuring nor grading may leave an object in the factory.
      ObjectCountCheck count(factory, 0);
      QelMathPoint points[2], anglePoint;
      QelMathVector angleVector;
      double gap = -1, angle = -1;
      const int answer =
          QelFrFFSTopologicalUtilities::ComputeGap(factory, config, 2, 3, a, b, 0.001, tolerance,
                                                   points, gap, anglePoint, angleVector, angle);
      // The 2 degrees exceed the tolerance 0.5, which gives 1, and stay below 3.0, which gives 0.
      EXPECT_EQ(answer, tolerance < 2 ? 0 : 1) << reversed << " " << tolerance;
      EXPECT_LT(gap, 1e-9);
      EXPECT_GE(gap, 0);
      // The angle comes back in radians, about 0.0349, although the tolerance is given in degrees.
      EXPECT_NEAR(angle, 2 * std::numbers::pi / 180, 1e-6);
      EXPECT_EQ(
          QelFrFFSTopologicalUtilities::GetGNQual(factory, config, 2, 3, a, b, 0.001, tolerance),
          answer);
    }
    QelMathPoint points[2], anglePoint;
    QelMathVector angleVector;
    double gap = -1, angle = -1;
    // With 3 in this place, as above, both measures are made; 1 asks for the gap only and 2 for
    // the angle only. An output that was not asked for keeps the -1 it came in with.
    EXPECT_EQ(QelFrFFSTopologicalUtilities::ComputeGap(factory, config, 2, 1, a, b, 0.001, 3,
                                                       points, gap, anglePoint, angleVector, angle),
              0);
    EXPECT_EQ(angle, -1);  // no angle asked
    gap = -1;
    EXPECT_EQ(QelFrFFSTopologicalUtilities::ComputeGap(factory, config, 2, 2, a, b, 0.001, 3,
                                                       points, gap, anglePoint, angleVector, angle),
              1);
    EXPECT_EQ(gap, -1);  // no gap asked
  }
}

TEST_F(GapTest, UnrelatedOrMissingCurvesGiveNoMeasure) {
  QelPCurve* a = Border(false, false);
  // The second border is parallel to the first but 50 away along the normal, too far for the two
  // to be a common border.
  QelPlane* far = factory->CreatePlane(QelMathPlane(origin + 50 * x.Cross(y), x, y));
  QelPCurve* b = factory->CreatePLine(QelSurParam(0, 0), QelSurParam(10, 0), far);
  QelMathPoint points[2], anglePoint;
  QelMathVector angleVector;
  double gap = -1, angle = -1;
  std::ostringstream text;
  // The output is redirected for the call to show that a failed measure also prints nothing.
  QelVyrOutput::GetOut().SetStream(&text);
  EXPECT_EQ(QelFrFFSTopologicalUtilities::ComputeGap(factory, config, 2, 3, a, b, 0.001, 1, points,
                                                     gap, anglePoint, angleVector, angle),
            -10);
  // The output object is shared by the whole program while `text` is local, so the stream has to
  // be taken back before the test ends.
  QelVyrOutput::GetOut().SetStream(nullptr);
  EXPECT_EQ(text.str(), "");
  // A missing configuration has its own answer, distinct from the -10 for borders that do not
  // match.
  EXPECT_EQ(QelFrFFSTopologicalUtilities::GetGNQual(factory, nullptr, 2, 3, a, b, 0.001, 1), -2);
}

TEST_F(GapTest, StoredTracesAreTrimmedBetweenTheSectionLines) {
  for (const sample_fillets::Sample& sample : sample_fillets::AllFillets(*factory)) {
    if (sample.name != "planes, canonical") continue;
    QelFilletSurface* fillet = sample.fillet;
    // The reference: the fillet cut to the middle half of its spine, which runs along v.
    const QelSurLimits whole = fillet->GetLimits();
    const double vLow = whole.GetVLow(), vHigh = whole.GetVHigh();
    // Keeps the middle half of the spine: a range from 0 to 10 becomes 2.5 to 7.5.
    const QelSurLimits middle(whole.GetULow(), vLow + 0.25 * (vHigh - vLow), whole.GetUHigh(),
                              vLow + 0.75 * (vHigh - vLow));
    // The traces must follow the limits the fillet has at the time of the call, so these are set
    // first. The full limits return at the end of the pass.
    fillet->SetLimits(middle);
    QelMathPoint corners[4];
    // k / 2 and k % 2 run through the four corners (0, 0), (0, 1), (1, 0) and (1, 1).
    for (int k = 0; k < 4; ++k) corners[k] = fillet->EvalPoint(QelSurParam(k / 2, k % 2, middle));
    for (short level : {short(QelVyrVersionLevel_Fillet_HoldCurveTracks - 1), GetKqfVyrLevel()}) {
      ObjectCountCheck count(factory, 0);
      QelPCurve *first = nullptr, *second = nullptr;
      ASSERT_EQ(QelFrFFSTopologicalUtilities::ExtractOriginalTraceCurves(
                    factory, GetVyrSoftwareConfiguration(level), fillet, fillet, QelIsoParameterU,
                    first, second),
                0);
      ASSERT_TRUE(first && second);
      for (QelPCurve* trace : {first, second}) {
        const QelCrvLimits limits = trace->GetLimits();
        for (double end : {0.0, 1.0}) {
          const QelMathPoint p = trace->EvalPoint(QelCrvParam(end, limits));
          double nearest = 1e9;
          // The direction of a trace is left open, so each end only has to meet one of the
          // corners.
          for (const QelMathPoint& corner : corners)
            nearest = std::min(nearest, p.DistanceTo(corner));
          EXPECT_LT(nearest, 1e-6) << level << " " << end;
        }
      }
    }
    QelPCurve *first = nullptr, *second = nullptr;
    // The definition surface is passed where the fillet is expected: the call answers 1 and leaves
    // both pointers null.
    EXPECT_EQ(
        QelFrFFSTopologicalUtilities::ExtractOriginalTraceCurves(
            factory, config, fillet->GetDefinition(), fillet, QelIsoParameterU, first, second),
        1);  // not a fillet
    EXPECT_EQ(first, nullptr);
    fillet->SetLimits(whole);
  }
}

TEST_F(GapTest, AFilletOfTheNinthKindAnswersANewFirstTraceFromItsOwnBorder) {
  for (const sample_fillets::Sample& sample : sample_fillets::AllFillets(*factory)) {
    if (sample.name != "planes, canonical") continue;
    const QelFilletSurface* planes = sample.fillet;
    // The same fillet recorded as of the ninth kind, related to a cone or to a plane.
    const QelMathAxis axis(origin, x, y, x.Cross(y));
    const QelSurface* related[2] = {
        factory->CreateCone(axis, 5, 1, 0, 1, 0, 4),
        factory->CreatePlane(QelMathPlane(origin, x, y)),
    };
    for (const QelSurface* reference : related) {
      // Everything is taken from the plain fillet; only the related surface and the kind 9 are
      // added.
      QelFilletSurface* fillet = factory->CreateFilletSurface(
          planes->GetDefinition(), planes->GetSpineDirection(), planes->GetSupport(0),
          planes->GetSupport(1), planes->GetTrace(0), planes->GetTrace(1), reference, 9);
      const QelSurLimits whole = fillet->GetLimits();
      const double vLow = whole.GetVLow(), vHigh = whole.GetVHigh();
      const QelSurLimits middle(whole.GetULow(), vLow + 0.25 * (vHigh - vLow), whole.GetUHigh(),
                                vLow + 0.75 * (vHigh - vLow));
      // The side 0 border of the fillet, cut to the middle half of its spine.
      const QelMathPoint from = fillet->EvalPoint(QelSurParam(0, 0, middle));
      const QelMathPoint to = fillet->EvalPoint(QelSurParam(0, 1, middle));
      for (short level : {short(QelVyrVersionLevel_Fillet_HoldCurveTracks - 1), GetKqfVyrLevel()}) {
        SCOPED_TRACE(testing::Message() << reference->GetType() << " " << level);
        // Only from this version level on is the first trace made anew; below it the fillet's
        // stored trace is answered.
        const bool renewed = level >= QelVyrVersionLevel_Fillet_HoldCurveTracks;
        fillet->SetLimits(middle);
        const int objects = factory->GetNumberOfObjects();
        QelPCurve *first = nullptr, *second = nullptr;
        ASSERT_EQ(QelFrFFSTopologicalUtilities::ExtractOriginalTraceCurves(
                      factory, GetVyrSoftwareConfiguration(level), fillet, fillet, QelIsoParameterU,
                      first, second),
                  0);
        // Restored at once, so the next pass starts again from the full fillet.
        fillet->SetLimits(whole);
        ASSERT_TRUE(first && second);
        // Only the new first trace stays in the factory, for the caller to remove.
        EXPECT_EQ(factory->GetNumberOfObjects(), objects + (renewed ? 1 : 0));
        EXPECT_EQ(first != fillet->GetTrace(0), renewed);
        EXPECT_EQ(second, fillet->GetTrace(1));
        const QelCrvLimits limits = first->GetLimits();
        const QelMathPoint ends[2] = {first->EvalPoint(limits.GetLow()),
                                      first->EvalPoint(limits.GetHigh())};
        // The new trace may run either way, so each expected point is compared with both ends.
        EXPECT_LT(std::min(ends[0].DistanceTo(from), ends[1].DistanceTo(from)), 1e-6);
        EXPECT_LT(std::min(ends[0].DistanceTo(to), ends[1].DistanceTo(to)), 1e-6);
        // Below the level `first` is the fillet's own trace, and removing it would damage the
        // fillet for the next pass.
        if (renewed) factory->Remove(first);
      }
    }
  }
}

TEST_F(GapTest, OnAClosedSurfaceATraceThroughTheSeamKeepsOneOfItsEnds) {
  // A full cylinder, whose two section lines u = umin and u = umax are its seam, and a trace on
  // a plane across the cylinder that meets the seam at a fraction of its length.
  const QelMathPoint centre(3, -2, 7);
  // The angle runs through a full turn along the first parameter, so the borders at 0 and 1 of
  // that parameter are the same line in space.
  QelCylinder* cylinder = factory->CreateCylinder(
      QelMathAxis(centre, QelMathVector(1, 0, 0), QelMathVector(0, 1, 0), QelMathVector(0, 0, 1)),
      4, 0, 10, 0, 2 * std::numbers::pi);
  const QelSurLimits limits = cylinder->GetLimits();
  const QelSurParam a(0, 0, limits), b(0, 1, limits), c(1, 0, limits), d(1, 1, limits);
  QelPLine* seam1 = factory->CreatePLine(a, b, cylinder);
  QelPLine* seam2 = factory->CreatePLine(c, d, cylinder);
  ASSERT_LT(cylinder->EvalPoint(a).DistanceTo(cylinder->EvalPoint(c)), 1e-9);
  QelPlane* plane = factory->CreatePlane(QelMathPlane(
      centre + QelMathVector(0, 0, 5), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
  const QelMathPoint seamPoint = centre + QelMathVector(4, 0, 5);
  for (double before : {3.0, 7.0}) {
    SCOPED_TRACE(before);
    // The line is 10 long and meets the seam at y = 0 of the plane, that is 3 or 7 from its start.
    QelPLine* trace =
        factory->CreatePLine(QelSurParam(4, -before), QelSurParam(4, 10 - before), plane);
    const QelCrvLimits initial = trace->GetLimits();
    ASSERT_LT(
        trace->EvalPoint(initial.GetLow()).DistanceTo(seamPoint - QelMathVector(0, before, 0)),
        1e-9);
    QelPCurve* const trims[2] = {seam1, seam2};
    // There is a single trace; the second place may stay null.
    QelPCurve* const traces[2] = {trace, nullptr};
    ASSERT_EQ(QelFrFFSTopologicalUtilities::AdjustTraceCurves(
                  factory, config, cylinder, limits, QelIsoParameterV, a, c, trims, traces),
              0);
    // The seam lies before the middle of the trace: the trace keeps its end; after it, its start.
    const QelCrvLimits kept = trace->GetLimits();
    const QelMathPoint low = trace->EvalPoint(kept.GetLow()),
                       high = trace->EvalPoint(kept.GetHigh());
    // The longer piece survives: a seam at 3 of 10 leaves the part from 3 to 10, a seam at 7 the
    // part from 0 to 7. The end that is not cut must keep its limit exactly, hence the comparison
    // without a tolerance.
    if (before < 5) {
      EXPECT_LT(low.DistanceTo(seamPoint), 1e-6);
      EXPECT_EQ(kept.GetHighValue(), initial.GetHighValue());
    } else {
      EXPECT_EQ(kept.GetLowValue(), initial.GetLowValue());
      EXPECT_LT(high.DistanceTo(seamPoint), 1e-6);
    }
  }
}

}  // namespace
}  // namespace galvorn
