/*
 * Intersects a chain of curves with a surface or with another chain and compares the crossings
 * with points worked out by hand. For a surface, the operator is run, its points are walked with
 * NextPoint or NextPointInDomain, and GetNearestPoint picks one of them: 1 means a crossing was
 * found, 0 none, and -1 appears before a run by point and for a crossing on an extended end. For
 * two chains, a creator returns the operator and GetSolutions hands over one array of parameters
 * per chain.
 */
#include <cmath>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/query/intersection_chain_chain.h"
#include "galvorn/curve/query/intersection_chain_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/stream/levels.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// The chain is built by a member initialiser, so `factory` and `config` must already be set by the
// base class's constructor; a SetUp would come too late. Each test gets a fresh fixture, so
// changing the bend's configuration in one does not reach the others.
class IntersectionTest : public GeometryTest {
 protected:
  const QelPlane* PlaneThrough(const QelMathPoint& origin, const QelMathVector& first,
                               const QelMathVector& second) {
    return factory->CreatePlane(QelMathPlane(origin, first, second));
  }

  QelChainRef bend = sample_chains::Bend(factory, config);
  // The arc's circle has radius 5 about (10, 5). At x = 12.5 the offset is 2.5, so y = 5 - sqrt(25
  // - 6.25) = 5 - sqrt(18.75), about 0.67.
  const QelMathPoint onArc{12.5, 5 - std::sqrt(18.75), 0};
};

TEST_F(IntersectionTest, ThePlaneOfTheArcCrossesTheBendOnce) {
  const QelPlane* plane = PlaneThrough({12.5, 0, 0}, QelMathJ, QelMathK);
  QelFrFIntersectionCcvSur intersection(factory, bend.Get(), plane);
  QelFrFCCvParam result;
  EXPECT_EQ(intersection.GetNearestPoint(QelFrFCCvParam(), result), 0) << "before the run";
  // Before a run the two overloads differ: the query by parameter answers 0, the query by point
  // -1.
  EXPECT_EQ(intersection.GetNearestPoint(QelMathPoint(), result), -1);
  intersection.Run();
  EXPECT_EQ(intersection.GetNumberOfPoints(), 1);
  ASSERT_TRUE(intersection.NextPointInDomain());
  EXPECT_EQ(intersection.GetCcvParam().GetCurveIndex(), 1);
  const QelCartesianPoint* point = intersection.GetCartesianPoint();  // new, ours to remove
  EXPECT_THAT(point->GetMathPoint(), IsNear(onArc, 1e-6));
  factory->Remove(point);
  EXPECT_FALSE(intersection.NextPointInDomain());

  // The target lies on curve 0 while the only crossing is on curve 1, so the search has to go on
  // past the target's own curve.
  const QelFrFCCvParam target(0, QelCrvParam(2.0));
  EXPECT_EQ(intersection.GetNearestPoint(target, result), 1);
  EXPECT_THAT(bend->EvalPoint(result), IsNear(onArc, 1e-6));
  EXPECT_EQ(intersection.GetNearestProjectedPoint(QelMathPoint(30, 30, 30),
                                                  QelMathPlane(QelMathPoint(), QelMathK), result),
            1);
  EXPECT_THAT(bend->EvalPoint(result), IsNear(onArc, 1e-6));

  // A new surface goes to the operators already made, which the next run asks afresh.
  intersection.SetSurface(PlaneThrough({0, 10, 0}, QelMathK, QelMathI));
  intersection.Run();
  EXPECT_EQ(intersection.GetNumberOfPoints(), 1);
  EXPECT_EQ(intersection.GetNearestPoint(QelMathPoint(), result), 1);
  // The plane y = 10 misses the first segment at y = 0 and the arc, which ends at y = 5, and cuts
  // only the last segment, at x = 15.
  EXPECT_EQ(result.GetCurveIndex(), 2);
  EXPECT_THAT(bend->EvalPoint(result), IsNear(QelMathPoint(15, 10, 0), 1e-6));
}

TEST_F(IntersectionTest, APlaneBeyondTheEndMeetsTheExtendedLastSegment) {
  // The bend ends at (15, 15, 0), so this plane lies 0.5 beyond it.
  const QelPlane* plane = PlaneThrough({0, 15.5, 0}, QelMathK, QelMathI);
  QelFrFIntersectionCcvSur intersection(factory, bend.Get(), plane);
  intersection.Run();
  EXPECT_EQ(intersection.GetNumberOfPoints(), 0);
  QelFrFCCvParam start, end, result;
  bend->GetLimits(start, end);
  EXPECT_EQ(intersection.GetNearestPoint(end, result), -1);
  EXPECT_EQ(result.GetCurveIndex(), 2);
  // The parameter lies outside the limits of the last segment, so it is evaluated on that curve
  // itself rather than through the chain.
  EXPECT_THAT(bend->GetCurve(2)->EvalPoint(result.GetCrvParam()),
              IsNear(QelMathPoint(15, 15.5, 0), 1e-6));
  QelFrFCCvParam byPoint;
  EXPECT_EQ(intersection.GetNearestPoint(QelMathPoint(15, 15, 0), byPoint), -1);
  EXPECT_EQ(byPoint.GetCrvParam(), result.GetCrvParam());
  // The nearest-point queries look beyond the end to find their answer. Were the widened limits
  // left on the chain, this run would count one point instead of none.
  intersection.Run();
  EXPECT_EQ(intersection.GetNumberOfPoints(), 0) << "the chain's limits are given back";
}

TEST_F(IntersectionTest, AZigzagCrossesOnThreeCurvesAndTheNearestIsChosen) {
  const QelChainRef zigzag = sample_chains::Polyline(
      factory, config, {{0, 0, 1}, {2, 3, 1}, {4, -1, 1}, {7, 4, 1}, {9, 2.5, 1}});
  // The line y = 1 is crossed at x = 2/3 on curve 0, x = 3 on curve 1 and x = 5.2 on curve 2.
  // Curve 3 falls from 4 to 2.5 and stays above it.
  const QelPlane* plane = PlaneThrough({0, 1, 0}, QelMathK, QelMathI);
  QelFrFIntersectionCcvSur intersection(factory, zigzag.Get(), plane);
  intersection.Run();
  EXPECT_EQ(intersection.GetNumberOfPoints(), 3);
  int seen = 0;
  while (intersection.NextPoint()) {
    EXPECT_EQ(intersection.GetCcvParam().GetCurveIndex(), seen);
    EXPECT_NEAR(zigzag->EvalPoint(intersection.GetCcvParam()).GetY(), 1, 1e-9);
    ++seen;
  }
  EXPECT_EQ(seen, 3);
  QelFrFCCvParam result;
  // From (2.9, 0, 0) the crossing at (3, 1, 1) is the closest; the others are more than two units
  // away in x alone.
  EXPECT_EQ(intersection.GetNearestPoint(QelMathPoint(2.9, 0, 0), result), 1);
  EXPECT_EQ(result.GetCurveIndex(), 1);
  EXPECT_EQ(intersection.GetNearestPoint(QelFrFCCvParam(2, QelCrvParam(4.5)), result), 1);
  EXPECT_EQ(result.GetCurveIndex(), 2) << "the query by parameter starts at the target's curve";

  // Both bounds are included: curves 1 and 2 keep their crossings and curve 0 loses its own. The
  // walk also starts afresh after the new run, so the first point is on curve 1.
  intersection.SetWorkingDomain(1, 2);
  intersection.Run();
  EXPECT_EQ(intersection.GetNumberOfPoints(), 2);
  ASSERT_TRUE(intersection.NextPoint());
  EXPECT_EQ(intersection.GetCcvParam().GetCurveIndex(), 1);
}

TEST_F(IntersectionTest, AnInexactEndGivesWayToAnExactCrossingNearby) {
  // The first segment ends within the resolution above the plane z = 0, which the second one
  // crosses a little further on.
  const QelChainRef chain = sample_chains::Polyline(
      factory, config, {{0, 0, 1}, {5, 0, 0.0004}, {5.02, 0, -1}, {5.04, 3, -1}});
  const QelPlane* plane = PlaneThrough({0, 0, 0}, QelMathI, QelMathJ);
  QelFrFIntersectionCcvSur intersection(factory, chain.Get(), plane);
  intersection.Run();
  // At least two points are needed for a choice to exist: the near miss at the end of the first
  // segment and the true crossing on the second.
  ASSERT_GE(intersection.GetNumberOfPoints(), 2);
  QelFrFCCvParam result;
  EXPECT_EQ(intersection.GetNearestPoint(QelFrFCCvParam(0, QelCrvParam(0.0)), result), 1);
  // The target is on curve 0, whose own solution would come first, but its end has z = 0.0004. The
  // bound of 1e-12 on z below passes only for the exact crossing.
  EXPECT_EQ(result.GetCurveIndex(), 1);
  EXPECT_NEAR(chain->EvalPoint(result).GetZ(), 0, 1e-12);
}

TEST_F(IntersectionTest, NoCrossingRaisesOnlyAtFormerLevels) {
  const QelPlane* plane = PlaneThrough({0, 0, 5}, QelMathI, QelMathJ);
  // The two levels are the last one before the change and the current one. The plane z = 5 is
  // parallel to the bend, so even extended ends cannot meet it.
  for (const int level :
       {QelVyrVersionLevel_Sweep_NoInternalThrow - 1, static_cast<int>(GetKqfVyrLevel())}) {
    // The operator's constructor takes no configuration, so the level is set on the chain, and
    // before the operator is made. Run must not raise at either level; the error comes from the
    // query.
    bend->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
    QelFrFIntersectionCcvSur intersection(factory, bend.Get(), plane);
    intersection.Run();
    QelFrFCCvParam result;
    if (level < QelVyrVersionLevel_Sweep_NoInternalThrow) {
      try {
        intersection.GetNearestPoint(QelMathPoint(), result);
        ADD_FAILURE() << "no error";
      } catch (const QelGeoOpInError& error) {
        EXPECT_STREQ(error.GetMsgId(), "GeoOpInSweepNoIntersectionWithGuides_ERR_3002");
      }
    } else {
      EXPECT_EQ(intersection.GetNearestPoint(QelMathPoint(), result), 0);
      EXPECT_EQ(intersection.GetNearestPoint(QelFrFCCvParam(), result), 0);
    }
  }
}

TEST_F(IntersectionTest, ASegmentThroughAJointIsKeptOnlyFromItsLevelOn) {
  const QelChainRef across = sample_chains::Polyline(factory, config, {{10, -1, 0}, {10, 1, 0}});
  struct Case {
    QelSoftwareConfiguration* configuration;
    int solutions;
  };
  // The segment passes through (10, 0, 0), where curve 0 ends and curve 1 begins. Without a
  // configuration nothing is kept; with one, the joint counts once for each of the two curves,
  // hence 2.
  for (const Case& c : {Case{nullptr, 0}, Case{config, 2}}) {
    std::unique_ptr<QelFrFIntersectionCCvCCv> intersection(QelCreateFrFIntersectionCCvCCv(
        factory, bend.Get(), across.Get(), QelSkillBasic, c.configuration));
    EXPECT_EQ(intersection->GetNumberOfSolutions(), c.solutions);
    QelFrFCCvParam *onBend = nullptr, *onSegment = nullptr;
    intersection->GetSolutions(onBend, 0);
    intersection->GetSolutions(onSegment, 1);
    // The arrays belong to the caller and need delete[], which this form of unique_ptr applies;
    // with no solutions both pointers are null and nothing is freed.
    const std::unique_ptr<QelFrFCCvParam[]> owned1(onBend), owned2(onSegment);
    if (c.solutions == 0) {
      EXPECT_EQ(onBend, nullptr);
      continue;
    }
    EXPECT_EQ(onBend[0].GetCurveIndex(), 0);
    EXPECT_EQ(onBend[1].GetCurveIndex(), 1);
    for (int k = 0; k < 2; ++k) {
      EXPECT_THAT(bend->EvalPoint(onBend[k]), IsNear(QelMathPoint(10, 0, 0), 1e-6));
      EXPECT_THAT(across->EvalPoint(onSegment[k]), IsNear(QelMathPoint(10, 0, 0), 1e-6));
    }
  }
}

TEST_F(IntersectionTest, ASegmentAcrossTheArcMeetsItOnBothChains) {
  const QelChainRef across =
      sample_chains::Polyline(factory, config, {{12.5, 3, 0}, {12.5, -1, 0}});
  std::unique_ptr<QelFrFIntersectionCCvCCv> intersection(
      QelCreateFrFIntersectionCCvCCv(factory, bend.Get(), across.Get(), QelSkillAdvanced, config));
  // With QelSkillAdvanced the test runs the operator itself. The second pass shows that a run
  // replaces the earlier solutions instead of adding to them.
  for (int run = 0; run < 2; ++run) {
    intersection->Run();
    EXPECT_EQ(intersection->GetNumberOfSolutions(), 1);
  }
  QelFrFCCvParam *onBend = nullptr, *onSegment = nullptr;
  intersection->GetSolutions(onBend, 0);
  intersection->GetSolutions(onSegment, 1);
  intersection.reset();  // the arrays are the caller's now
  const std::unique_ptr<QelFrFCCvParam[]> owned1(onBend), owned2(onSegment);
  EXPECT_EQ(onBend[0].GetCurveIndex(), 1);
  EXPECT_THAT(bend->EvalPoint(onBend[0]), IsNear(onArc, 1e-6));
  EXPECT_THAT(across->EvalPoint(onSegment[0]), IsNear(onArc, 1e-6));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] {
    QelCreateFrFIntersectionCCvCCv(factory, nullptr, across.Get(), QelSkillBasic, config);
  }));

  // This chain lies in z = 1 and the bend in z = 0, so they cannot meet.
  const QelChainRef apart = sample_chains::Polyline(factory, config, {{0, 3, 1}, {9, 4, 1}});
  intersection.reset(
      QelCreateFrFIntersectionCCvCCv(factory, bend.Get(), apart.Get(), QelSkillBasic, config));
  EXPECT_EQ(intersection->GetNumberOfSolutions(), 0);
  // `onBend` still holds the address of the first array, which `owned1` frees later. The call must
  // overwrite the pointer with null when there are no solutions, not leave the old value in it.
  intersection->GetSolutions(onBend, 0);
  EXPECT_EQ(onBend, nullptr);
}

}  // namespace
}  // namespace galvorn
