/*
 * Checks the directions a smoothed comb evaluates in its two forms: read from one curve of a chain
 * through an index table and offsets, or spanned between two chains. Expected normals come from
 * the curves themselves, and the returned derivative is held against central differences or a
 * known value. The combs receive the chains as raw pointers, so the test keeps the owning
 * references alive beside them.
 */
#include "galvorn/comb/smoothed_comb.h"

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class SmoothedCombTest : public GeometryTest {
 protected:
  // The degree is one less than the number of poles and the only knots are the two ends, so the
  // curve is a single polynomial span: two poles give a line, four a cubic.
  QelNurbsCurve* Curve(std::initializer_list<QelMathPoint> poles, double start, double end) const {
    const std::vector<QelMathPoint> points(poles);
    return factory->CreateNurbsCurve(
        QelKnotVector::CreateClamped(static_cast<int>(points.size()) - 1,
                                     std::vector<double>{start, end}, 1),
        false, points);
  }
};

TEST_F(SmoothedCombTest, OneChainOfDirectionsWithOffsets) {
  // Curve 2 of the chain holds the directions of comb index 0, read 0.5 further on.
  QelCurve* curves[] = {Curve({{0, 0, 1}, {0, 1, 1}}, 0, 1),
                        Curve({{3, 1, 0}, {2, 4, 1}, {-1, 2, 3}, {0.5, -1, 2}}, 1, 4)};
  auto chain = QelChainRef::Adopt(QelInternalCreateCompositeCurve(2, curves));
  QelRawCollint table;
  table.Append(2);
  QelRawColldouble offsets;
  offsets.Append(0.5);
  const QelMathAttrScaleOption option(0, 1);
  QelFrFSmoothedComb comb(chain.Get(), nullptr, table, offsets, option);
  const QelFrFSmoothedComb copy(&comb);
  const double h = 1e-6;
  // With the offset the curve is read at 1.2, 2.4 and 3.7, inside its range of 1 to 4 even after a
  // step of h either way.
  for (const double t : {0.7, 1.9, 3.2}) {
    QelMathVector normal, derivative, below, above, copied;
    comb.EvalNormal(0, t, normal);
    copy.EvalNormal(0, t, copied);
    EXPECT_EQ(copied, normal);
    EXPECT_NEAR(
        (normal - QelMathVector(curves[1]->EvalPoint(QelCrvParam(t + 0.5))).Normalized()).Norm(),
        0.0, 1e-12);
    ASSERT_TRUE(comb.EvalNormalDerivative(0, t, normal, derivative));
    comb.EvalNormal(0, t - h, below);
    comb.EvalNormal(0, t + h, above);
    EXPECT_NEAR((derivative - (above - below) * (0.5 / h)).Norm(), 0.0, 1e-6);
  }
}

TEST_F(SmoothedCombTest, TwoChainsGiveTheVectorBetweenThem) {
  auto first =
      QelChainRef::Adopt(QelInternalCreateCompositeCurve(Curve({{0, 0, 0}, {2, 0, 0}}, 0, 2)));
  auto second =
      QelChainRef::Adopt(QelInternalCreateCompositeCurve(Curve({{0, 3, 1}, {2, 0, 0}}, 0, 2)));
  QelFrFCompositeCurve* chains[] = {first.Get(), second.Get()};
  QelFrFSmoothedComb comb(chains);
  QelMathVector normal, derivative;
  // At t the vector between the lines is (1 - t/2) (0, 3, 1): it shortens without turning, and at
  // 2 it is null and has no direction.
  ASSERT_TRUE(comb.EvalNormalDerivative(0, 0.5, normal, derivative));
  // From (0.5, 0, 0) to (0.5, 2.25, 0.75).
  EXPECT_NEAR((normal - QelMathVector(0, 3, 1).Normalized()).Norm(), 0.0, 1e-12);
  EXPECT_NEAR(derivative.Norm(), 0.0, 1e-12);  // the direction keeps its sense
  EXPECT_FALSE(comb.EvalNormalDerivative(0, 2.0, normal, derivative));  // they meet
}

}  // namespace
}  // namespace galvorn
