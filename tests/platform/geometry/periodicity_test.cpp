/*
 * Checks the periodicity information attached to curves and surfaces, the shift of an angle into
 * one period, and the four lines that bound a region of a surface. The information is set and read
 * back through a manager, directly or through an edge curve, and must not pass to clones. The
 * angle and boundary tests run tables of cases against results worked out by hand. Each group also
 * checks that null or unusable arguments raise a given code.
 */
#include "galvorn/platform/geometry/periodicity.h"

#include <cmath>
#include <memory>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/bounding_curves.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/pline.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

using Periodicity = GeometryTest;

void ExpectInfo(const QelVyrPeriodicityInfo& info, int first, int second) {
  EXPECT_EQ(info.first, first);
  EXPECT_EQ(info.second, second);
}

TEST_F(Periodicity, IsKeptPerCurveAndPerDirectionAndNotCloned) {
  QelCurve* line = factory->CreateLine(QelMathPoint(1, 2, 3), QelMathPoint(4, -6, 8));
  QelSimCurve* edgeCurve = factory->CreateSimCurve(line);
  QelVyrPeriodicityInfo info;
  EXPECT_FALSE(QelVyrPeriodicityManager::HasInfo(line));
  EXPECT_FALSE(QelVyrPeriodicityManager::GetInfo(line, info));
  // The failed query leaves the default pair 0, -1, so callers can tell it from information that
  // was set.
  ExpectInfo(info, 0, -1);

  QelVyrPeriodicityManager::SetInfo(line, {1, 7});
  QelVyrPeriodicityManager::SetInfo(line, {1, 3});  // replaces
  EXPECT_TRUE(QelVyrPeriodicityManager::HasInfo(line));
  EXPECT_TRUE(QelVyrPeriodicityManager::GetInfo(line, info));
  ExpectInfo(info, 1, 3);

  // The edge curve answers through its first leaf.
  EXPECT_FALSE(QelVyrPeriodicityManager::HasInfo(edgeCurve));
  // HasInfo looks only at the object it is given, while GetInfo goes on to the geometry that
  // carries the limits. The edge curve therefore has no information of its own and still reports
  // 1, 3.
  EXPECT_EQ(QelVyrPeriodicityManager::GetLimitsGeometry(edgeCurve), line);
  EXPECT_EQ(QelVyrPeriodicityManager::GetLimitsGeometry(line), line);
  QelVyrPeriodicityInfo throughLeaf;
  EXPECT_TRUE(QelVyrPeriodicityManager::GetInfo(edgeCurve, throughLeaf));
  ExpectInfo(throughLeaf, 1, 3);

  QelSurface* surface = sample_surfaces::Nurbs(*factory);
  // Only v is set. HasInfo does not ask for a direction and is true as soon as one has
  // information, whereas GetInfo along u still fails and leaves its default.
  QelVyrPeriodicityManager::SetInfo(surface, /*alongU=*/false, {1, 2});
  EXPECT_TRUE(QelVyrPeriodicityManager::HasInfo(surface));
  QelVyrPeriodicityInfo alongU, alongV;
  EXPECT_FALSE(QelVyrPeriodicityManager::GetInfo(surface, true, alongU));
  EXPECT_TRUE(QelVyrPeriodicityManager::GetInfo(surface, false, alongV));
  ExpectInfo(alongU, 0, -1);
  ExpectInfo(alongV, 1, 2);

  // Both originals carry information when they are cloned, so its absence from the images shows
  // that cloning drops it.
  QelCloneManager cloning(factory);
  cloning.Add(line);
  cloning.Add(surface);
  cloning.Run();
  EXPECT_FALSE(QelVyrPeriodicityManager::HasInfo(cloning.ReadImage(line)));
  EXPECT_FALSE(QelVyrPeriodicityManager::HasInfo(cloning.ReadImage(surface)));

  // Asking about null is allowed and answers false, but setting information on null raises an
  // error.
  EXPECT_FALSE(QelVyrPeriodicityManager::HasInfo(nullptr));
  EXPECT_TRUE(RaisesCode(0x20003, [] { QelVyrPeriodicityManager::SetInfo(nullptr, true, {}); }));
}

TEST(AngleScaleSafe, ShiftsByWholePeriodsAndKeepsTheSeamSide) {
  const QelTolerance& tolerance = QelGetScaledTolerance(1);
  const double period = 2 * 3.14159265358979323846;
  const double low = -0.7;
  // Half of this noise is used below to place values just outside the range but still within the
  // tolerance.
  const double noise = tolerance.GetNoiseLength();
  struct Case {
    double value;
    double expected;
  };
  // The range runs from -0.7 to about 5.583. The upper seam is not folded onto the lower one,
  // since that would move the end of a range to its start. -0.95 is further below than the noise,
  // so it gains one period and becomes about 5.333.
  const Case cases[] = {
      {1.3, 1.3},                              // inside
      {1.3 + 3 * period, 1.3},                 // three turns up
      {1.3 - 2 * period, 1.3},                 // two turns down
      {low + period, low + period},            // the upper seam stays
      {low - 0.5 * noise, low - 0.5 * noise},  // within the epsilon below
      {low + period + 0.5 * noise, low + period + 0.5 * noise},
      {low - 0.25, low - 0.25 + period},  // just below
  };
  for (const Case& c : cases) {
    const double shifted = QelVyrComputeAngleScaleSafe(tolerance, c.value, low, period);
    EXPECT_NEAR(shifted, c.expected, 1e-12) << c.value;
    // The bounds are widened by the noise because values that close to a seam are returned
    // unshifted.
    EXPECT_GE(shifted, low - noise);
    EXPECT_LE(shifted, low + period + noise);
  }
  // A period of zero gives nothing to shift by, and a NaN has no place in any range, so both must
  // raise.
  EXPECT_TRUE(RaisesCode(0x20008, [&] { QelVyrComputeAngleScaleSafe(tolerance, 1, low, 0); }));
  EXPECT_TRUE(
      RaisesCode(0x20008, [&] { QelVyrComputeAngleScaleSafe(tolerance, NAN, low, period); }));
}

using BoundingCurves = GeometryTest;

TEST_F(BoundingCurves, RunCounterClockwiseFromTheLowCorner) {
  QelSurface* surface = sample_surfaces::Nurbs(*factory);
  struct Case {
    QelSurLimits limits;
    QelSurLimits expected;
  };
  // Default-constructed limits stand for the whole surface, and limits given from the high corner
  // are sorted before the lines are made.
  const Case cases[] = {
      {QelSurLimits(31, 4, 7, -2), QelSurLimits(7, -2, 31, 4)},  // given from the high corner
      {QelSurLimits(), surface->GetLimits()},
  };
  for (const Case& c : cases) {
    const ObjectCountCheck unchanged(factory);
    const int before = factory->GetNumberOfObjects();
    // The unique_ptr frees only the array of pointers. The lines themselves belong to the factory,
    // so they are removed one by one at the end of the case to bring the object count back.
    const std::unique_ptr<QelPLine*[]> lines(CreateBoundingOnSurf(surface, c.limits));
    EXPECT_EQ(factory->GetNumberOfObjects(), before + 4);
    const QelSurLimits& box = c.expected;
    const double corners[5][2] = {{box.GetULow(), box.GetVLow()},
                                  {box.GetUHigh(), box.GetVLow()},
                                  {box.GetUHigh(), box.GetVHigh()},
                                  {box.GetULow(), box.GetVHigh()},
                                  {box.GetULow(), box.GetVLow()}};
    for (int k = 0; k < 4; ++k) {
      const QelPLine* line = lines[k];
      EXPECT_EQ(line->GetSupport(), surface);
      const QelSurParam start = line->EvalSurParam(line->GetStartLimit());
      const QelSurParam end = line->EvalSurParam(line->GetEndLimit());
      EXPECT_NEAR(start.GetU(), corners[k][0], 1e-12) << k;
      EXPECT_NEAR(start.GetV(), corners[k][1], 1e-12) << k;
      EXPECT_NEAR(end.GetU(), corners[k + 1][0], 1e-12) << k;
      EXPECT_NEAR(end.GetV(), corners[k + 1][1], 1e-12) << k;
      // Matching parameters are not enough: the line must also give the point that the surface has
      // at that corner.
      EXPECT_LT(line->EvalPoint(line->GetStartLimit())
                    .DistanceTo(surface->EvalPoint(QelSurParam(corners[k][0], corners[k][1]))),
                1e-12);
    }
    for (int k = 0; k < 4; ++k) factory->Remove(lines[k]);
  }
  EXPECT_TRUE(RaisesCode(0x20003, [] { CreateBoundingOnSurf(nullptr, {}); }));
}

}  // namespace
}  // namespace galvorn
