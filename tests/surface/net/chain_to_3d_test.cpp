#include <gtest/gtest.h>

#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/surface/net/composite_conversions.h"
#include "support/chains.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

class ChainTo3DTest : public GeometryTest {};

TEST_F(ChainTo3DTest, ACurveOnASurfaceBecomesANurbsOfSpaceOnTheSamePath) {
  QelCylinder* cylinder = sample_surfaces::Cylinder(*factory);
  QelCurve* onCylinder = MakePNurbs(factory, cylinder, QelSurLimits(0.6, -2, 3.5, 25));
  const QelCrvLimits part(3.1, 8.2);
  const int reversed = -1;
  QelChainRef chain =
      QelChainRef::Adopt(CreateCompositeCurve(1, &onCylinder, &part, &reversed, nullptr));
  QelFrFCompositeCurve* kept = nullptr;
  {
    QelFrFConvert2DCCVTo3DCCV conversion(factory, config, chain.Get());
    conversion.Run();
    QelFrFCompositeCurve* result = conversion.GetResult();
    ASSERT_EQ(result->GetNumberOfCurves(), 1);
    EXPECT_EQ(result->GetOrientation(0), -1);
    const auto* nurbs = dynamic_cast<const QelNurbsCurve*>(result->GetCurve(0));
    ASSERT_NE(nurbs, nullptr);
    EXPECT_GE(nurbs->GetKnotVector()->GetDegree(), 3);
    // The fit keeps the parameter of the input.
    for (int k = 0; k <= 20; ++k) {
      const QelCrvParam t(3.1 + 5.1 * k / 20.0);
      EXPECT_LT(nurbs->EvalPoint(t).DistanceTo(onCylinder->EvalPoint(t)), 1e-3) << k;
    }
    conversion.GetResultBis(kept);
  }
  ASSERT_NE(kept, nullptr);  // the copy outlives the converter
  EXPECT_NEAR(kept->GetLength(), chain->GetLength(), 1e-3);
  Remove(kept);
}

TEST_F(ChainTo3DTest, ShortCurvesGoAndArcsAreSharedOut) {
  QelChainRef chain = sample_chains::Polyline(
      factory, config, {{1, 2, 3}, {41, 2, 3}, {41.001, 2, 3}, {41.001, 62, 3}});
  struct Case {
    bool cubic;
    bool subdivide;
    int degree;
  };
  for (const Case c : {Case{false, true, 1}, Case{true, true, 3}, Case{true, false, 3}}) {
    QelFrFConvert2DCCVTo3DCCV conversion(factory, config, chain.Get());
    conversion.SetImposedCubicDegree(c.cubic);
    conversion.SetSubdivisionOption(c.subdivide);
    conversion.SetImposedMaxArcs(1, 2);  // raised to the three curves
    conversion.Run();
    QelFrFCompositeCurve* result = conversion.GetResult();
    ASSERT_EQ(result->GetNumberOfCurves(), 2) << "the middle segment is too short";
    int arcs = 0;
    for (int i = 0; i < 2; ++i) {
      const QelKnotVector& knots = *result->GetCurve(i)->GetKnotVector();
      EXPECT_EQ(knots.GetDegree(), c.degree);
      arcs += knots.GetNumberOfArcs();
    }
    EXPECT_LE(arcs, 6);
    EXPECT_EQ(conversion.GetNbOfArcs() > 0, !c.subdivide);
    EXPECT_NEAR(result->GetLength(), 100.0, 1e-3);
  }
}

}  // namespace
}  // namespace galvorn
