#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"
#include "surface/net/tools/c2_pieces.h"

namespace galvorn {
namespace {

class C2PiecesTest : public GeometryTest {
 protected:
  /// A cubic with a C1 knot at 1 on [0, 3], then a cubic segment from its end, sides -1 and +1.
  QelFrFCompositeCurve* Chain() {
    const std::vector<QelMathPoint> poles = {{0, 0, 0},   {2, 3, 0}, {4, 3, 1},
                                             {5, 3, 1.5}, {8, 0, 3}, {9, -2, 3}};
    QelCurve* kinked =
        factory->CreateNurbsCurve(test::Knots(3, {0, 1, 3}, {4, 2, 4}), false, poles);
    const std::vector<QelMathPoint> line = {{9, -2, 3}, {10, -2, 3}, {11, -2, 3}, {12, -2, 3}};
    QelCurve* straight = factory->CreateNurbsCurve(test::Knots(3, {0, 1}, {4, 4}), false, line);
    QelCurve* curves[2] = {kinked, straight};
    const QelCrvLimits limits[2] = {kinked->GetLimits(), straight->GetLimits()};
    const int orientations[2] = {1, 1};
    const int sides[2] = {-1, 1};
    return CreateCompositeCurve(2, curves, limits, orientations, sides);
  }
};

TEST_F(C2PiecesTest, AChainIsCutAtItsBreaksAndKeepsItsSides) {
  QelFrFCompositeCurve* chain = Chain();
  const double length = chain->GetLength();
  int breaks = -1;
  HasC2Breaks(factory, config, 1, &chain, breaks);
  EXPECT_EQ(breaks, 1);
  double parameterTolerance = 0.0;
  double lengthTolerance = 0.0;
  ComputeRefitTolerances(factory, config, chain, parameterTolerance, lengthTolerance);
  EXPECT_NEAR(parameterTolerance, 4.0 / (50 * 3), 1e-12);  // knots 0, 1, 3, 4
  EXPECT_NEAR(lengthTolerance, length / 150, 1e-9);

  const int before = factory->GetNumberOfObjects();
  SplitCCVInC2Pieces(factory, config, chain);
  ASSERT_EQ(chain->GetNumberOfCurves(), 3);
  EXPECT_EQ(factory->GetNumberOfObjects(), before + 1);  // two curves out, three in
  const int sides[3] = {-1, -1, 1};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(chain->GetOrientation(i), 1);
    EXPECT_EQ(chain->GetSupportSide(i), sides[i]) << i;
  }
  EXPECT_NEAR(chain->GetLength(), length, 1e-9);
  HasC2Breaks(factory, config, 1, &chain, breaks);
  EXPECT_EQ(breaks, 0);
  RetireChain(factory, chain, nullptr);
  EXPECT_EQ(factory->GetNumberOfObjects(), before - 2);
}

}  // namespace
}  // namespace galvorn
