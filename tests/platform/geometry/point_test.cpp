/*
 * Checks points resting on curves, edge curves and surfaces, and the macro point composed of them.
 * The fixture's edge curve joins a segment with its own reverse, so a parameter on one component
 * has to be converted for the other. The second test removes the geometry under the points, then
 * sends the macro point and a scan of the same positions through one motion.
 */
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/cloud_scan.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/line.h"
#include "support/geometry_fixture.h"
#include "support/matchers.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

class Points : public GeometryTest {
 protected:
  QelCurve* forward = factory->CreateLine(QelMathPoint(1, 2, 3), QelMathPoint(1, 12, 3));
  QelCurve* backward = factory->CreateLine(QelMathPoint(1, 12, 3), QelMathPoint(1, 2, 3));
  // The sense -1 marks backward as running against forward. Both have length 10, so t on backward
  // is 10 - t on the merged curve: 3 becomes 7, at y = 12 - 3 = 9.
  QelEdgeCurve* merged = factory->CreateEdgeCurve(
      std::vector{forward, backward}, std::vector{forward->GetLimits(), backward->GetLimits()},
      std::vector{1, -1}, 0);
};

TEST_F(Points, OnAnEdgeCurveHaveAParameterOnEachComponent) {
  const QelPointOnEdgeCurve* point =
      factory->CreatePointOnEdgeCurve(backward, QelCrvParam(3), merged);
  EXPECT_NEAR(point->GetParam().GetParam(), 7, 1e-14);
  EXPECT_EQ(point->GetParamOn(backward).GetParam(), 3);
  EXPECT_THAT(point->GetMathPoint(), IsNear(QelMathPoint(1, 9, 3), 1e-14));

  const QelCurve* stranger = factory->CreateLine(QelMathO, QelMathI);
  EXPECT_THROW(point->GetParamOn(stranger), QelInputError);
  EXPECT_THROW(factory->CreatePointOnEdgeCurve(stranger, QelCrvParam(3), merged), QelInputError);
  EXPECT_THROW(factory->CreateMacroPoint()->GetMathPoint(), QelInputError);
}

TEST_F(Points, HoldWhatTheyRestOnAndFollowAMotion) {
  QelSurface* torus = sample_surfaces::Torus(*factory);
  QelPoint* const points[] = {factory->CreatePointOnSurface({4, 9}, torus),
                              factory->CreateCartesianPoint(5, -1, 2),
                              factory->CreatePointOnCurve(forward, QelCrvParam(2)),
                              factory->CreatePointOnEdgeCurve(backward, QelCrvParam(3), merged)};
  const QelMacroPoint* macro = factory->CreateMacroPoint(points);
  QelCldScan* scan = factory->CreateCldScan();
  for (const QelPoint* point : points) scan->AddPoint(point->GetMathPoint());
  // The points hold torus and merged, so both can still be evaluated after their removal. The
  // macro point answers with the position of its first component.
  factory->Remove(torus);
  factory->Remove(merged, 1);
  EXPECT_EQ(macro->GetMathPoint(), torus->EvalPoint({4, 9}));

  // The right-hand factor acts first: scaling by 3 about (1, 1, 4), then the rotation by 0.7.
  const QelMathTransformation motion = QelMathTransformation(0.7, QelMathLine()) *
                                       QelMathTransformation::Homothety(QelMathPoint(1, 1, 4), 3);
  QelTransfoManager manager(motion, factory);
  manager.Add(macro);
  manager.Add(scan);
  manager.Run();
  for (const int id : scan->GetPointIds()) {
    const QelMathPoint expected = motion * points[id]->GetMathPoint();
    // Scan ids count from 0 and index points directly, while the macro point counts its components
    // from 1.
    EXPECT_THAT(manager.ReadImage(macro)->GetPoint(id + 1)->GetMathPoint(),
                IsNear(expected, 1e-12));
    EXPECT_THAT(manager.ReadImage(scan)->GetPoint(id), IsNear(expected, 1e-12));
  }
}

}  // namespace
}  // namespace galvorn
