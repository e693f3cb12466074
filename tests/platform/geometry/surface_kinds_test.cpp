// The sweep, generic ruled, section and fillet surfaces: what each adds to the common table.

#include <gmock/gmock.h>

#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/sweep_surface.h"
#include "support/geometry_fixture.h"
#include "support/matchers.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

class SweepSurfaces : public GeometryTest {};

TEST_F(SweepSurfaces, EvaluateAsTheirNurbsSurfaceBitForBit) {
  const int start = factory->GetNumberOfObjects();
  QelNurbsSurface* nurbs = sample_surfaces::Nurbs(*factory, true, 4, 3);
  QelSweepSurface* sweep = factory->CreateSweepSurface(nurbs);
  factory->Remove(nurbs);  // the take-over
  EXPECT_FALSE(sweep->IsATypeOf(QelNurbsSurfaceType));
  EXPECT_TRUE(sweep->IsATypeOf(QelBasedSurfaceType));
  EXPECT_EQ(sweep->GetNurbsSurface(), nurbs);
  EXPECT_EQ(sweep->GetBasicSurface(), nurbs);
  EXPECT_EQ(sweep->GetKnotVectorU(), nurbs->GetKnotVectorU());
  EXPECT_EQ(sweep->GetMaxLimits(), nurbs->GetMaxLimits());
  for (const double u : {1.0, 2.0, 13.0, 20.5, 44.0}) {
    for (const double v : {-5.0, 3.3, 19.0}) {
      QelSurEvalLocal mine, theirs;
      sweep->Eval({u, v}, 3, mine);
      nurbs->Eval({u, v}, 3, theirs);
      for (int k = 0; k < QelPartialCount(3); ++k) EXPECT_EQ(mine.Data()[k], theirs.Data()[k]);
    }
  }
  factory->Remove(sweep);
  EXPECT_EQ(factory->GetNumberOfObjects(), start);
}

TEST_F(SweepSurfaces, RemovalModeOneTakesTheNurbsSurfaceUnlessItIsHeld) {
  for (const bool held : {false, true}) {
    const int start = factory->GetNumberOfObjects();
    QelNurbsSurface* nurbs = sample_surfaces::Nurbs(*factory);
    if (held) QelAddRef(nurbs, this);
    factory->Remove(factory->CreateSweepSurface(nurbs), 1);
    EXPECT_EQ(factory->GetNumberOfObjects(), start + (held ? 1 : 0));
    EXPECT_EQ(IsValidGeometricObject(nurbs), held);
    if (held) {
      QelRelease(nurbs, this);
      factory->Remove(nurbs);
      EXPECT_EQ(factory->GetNumberOfObjects(), start);
    }
  }
}

}  // namespace
}  // namespace galvorn
