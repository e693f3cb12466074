#include <cmath>
#include <vector>

#include "curve/cleaning/improvement/reduce_data_step.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class ReduceDataTest : public GeometryTest {
 protected:
  const QelMathPoint centre{3, -4, 5};
  const QelMathPlane plane{centre, QelMathVector(1, 0.2, 0) / std::sqrt(1.04),
                           QelMathVector(-0.2, 1, 0) / std::sqrt(1.04)};

  /// A quarter circle of radius 100 in eight arcs.
  QelChainRef QuarterCircle() {
    std::vector<QelCurve*> arcs;
    for (int k = 0; k < 8; ++k) {
      arcs.push_back(factory->CreateCircle(100, plane, k * QelPIBY2 / 8, (k + 1) * QelPIBY2 / 8));
    }
    return sample_chains::Of(arcs, config);
  }

  double RadiusError(const QelFrFCompositeCurve* chain) {
    double largest = 0;
    for (int i = 0; i < chain->GetNumberOfCurves(); ++i) {
      const QelCurve* curve = chain->GetCurve(i);
      const QelCrvLimits limits = chain->GetCurveLimits(i);
      for (int s = 0; s <= 400; ++s) {
        const QelMathPoint p = curve->EvalPoint(QelCrvParam(s / 400.0, limits));
        const QelMathVector radial = p - centre;
        // The distance to the circle: in the plane, off the radius; and off the plane.
        const double normal = radial.Dot(plane.GetNormal());
        const double inPlane = std::sqrt(radial.SquareNorm() - normal * normal);
        largest = std::max(largest, std::hypot(inPlane - 100, normal));
      }
    }
    return largest;
  }
};

TEST_F(ReduceDataTest, AQuarterCircleInEightArcsBecomesOneCurveWithinTheDeformation) {
  const QelChainRef input = QuarterCircle();
  QelCurvesImprovementReduceData step(factory, input.Get());
  step.SetSoftwareConfiguration(config);
  step.SetStepDeformation(0.01);
  step.SetModeReportVertices(true);
  ASSERT_EQ(step.Run(), 0);
  const QelChainRef result = QelChainRef::Adopt(step.GetResult());
  ASSERT_TRUE(result);
  ASSERT_EQ(result->GetNumberOfCurves(), 1);
  EXPECT_TRUE(dynamic_cast<QelNurbsCurve*>(result->GetCurve(0)));
  EXPECT_LE(RadiusError(result.Get()), 0.01);
  EXPECT_LT(result->GetStartPoint(0).DistanceTo(input->GetStartPoint(0)), 1e-9);
  EXPECT_LT(result->GetEndPoint(0).DistanceTo(input->GetEndPoint(7)), 1e-9);
  EXPECT_EQ(step.GetHistory(), (std::vector<int>{1, -2, -2, -2, -2, -2, -2, -2}));
  QelRawColldouble ratios;
  QelRawCollint counts;
  step.GetReportLists(ratios, counts);
  EXPECT_EQ(counts, QelRawCollint{7});
  ASSERT_EQ(ratios.Size(), 7);
  for (int k = 1; k <= 7; ++k) EXPECT_NEAR(ratios[k], k / 8.0, 1e-9);
}

TEST_F(ReduceDataTest, APartOfOneCurveIsLeftAsItIs) {
  const QelChainRef input = sample_chains::Of({factory->CreateCircle(100, plane, 0, 1)}, config);
  QelCurvesImprovementReduceData step(factory, input.Get());
  step.SetSoftwareConfiguration(config);
  step.SetStepDeformation(0.01);
  step.SetModeReportVertices(true);
  ASSERT_EQ(step.Run(), 0);
  const QelChainRef result = QelChainRef::Adopt(step.GetResult());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->GetCurve(0), input->GetCurve(0));
  EXPECT_EQ(step.GetHistory(), std::vector<int>{0});
  QelRawColldouble ratios;
  QelRawCollint counts;
  step.GetReportLists(ratios, counts);
  EXPECT_EQ(counts, QelRawCollint{0});
}

}  // namespace
}  // namespace galvorn
