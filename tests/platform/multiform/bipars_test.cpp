#include <memory>
#include <vector>

#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/bipar_operators.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"

namespace galvorn::test {
namespace {

TEST(StackedBipar, PutsTheOuterFormsOnTheBordersInEachDirection) {
  const QelFrFNurbsMultiForm cubic = WavyForms(UnevenCubicKnots(), 2, false);
  QelFrFNurbsMultiForm quadratic = WavyForms(Knots(2, {0, 1.5, 4}, {3, 1, 3}), 2, true);
  quadratic.ApplyTransformation(QelMathTransformation(QelMathVector(3, -1, 2)));
  const QelFrFNurbsMultiForm* const both[] = {&cubic, &quadratic};
  const auto onQuadratic = [](double t) { return (t - 2) / 5 * 4; };
  for (const int direction : {kAlongU, kAlongV}) {
    SCOPED_TRACE(direction);
    const QelFrFNurbsBipar bipar(nullptr, both, 2, direction);
    const QelKnotVector& across = *bipar.GetKnotVector(direction == kAlongU ? kAlongU : kAlongV);
    EXPECT_EQ(across.GetDegree(), 3);
    EXPECT_EQ(across.GetFirstKnot(), 0.0);
    EXPECT_EQ(across.GetLastKnot(), 1.0);
    for (const double t : {2.0, 3.3, 5.1, 7.0}) {
      const auto at = [&](double a) {
        return direction == kAlongU ? bipar.EvalPoint(a, t) : bipar.EvalPoint(t, a);
      };
      EXPECT_THAT(at(0), IsNear(cubic.EvalPoint(t, 1), 1e-12));
      EXPECT_THAT(at(1), IsNear(quadratic.EvalPoint(onQuadratic(t), 2), 1e-12));
    }
  }

  const QelFrFNurbsMultiForm* const one[] = {&cubic};
  const QelFrFNurbsBipar single(nullptr, one, 1, kAlongV);
  EXPECT_THAT(single.EvalPoint(4.4, 0), IsNear(cubic.EvalPoint(4.4, 1), 1e-12));
  EXPECT_THAT(single.EvalPoint(4.4, 1), IsNear(cubic.EvalPoint(4.4, 2), 1e-12));

  const QelFrFNurbsMultiForm row(cubic.CopyForms(0, 1));
  const QelFrFNurbsMultiForm* const oneRow[] = {&row};
  EXPECT_TRUE(
      RaisesCode<QelMathInputError>(0x20008, [&] { QelFrFNurbsBipar(nullptr, oneRow, 1, 2); }));
}

/// A bicubic patch on [2, 7] x [-1, 3] with these multiplicities at 3.5 in U and at 0.2 and 1.1 in
/// V; 1 everywhere makes it C2.
QelMathNurbsBipar BicubicPatch(int multiplicityU, int multiplicityV) {
  return {nullptr,
          WavyForms(Knots(3, {2, 2.4, 3.5, 5.9, 7}, {4, 1, multiplicityU, 1, 4}),
                    4 + 2 * multiplicityV, false),
          Knots(3, {-1, 0.2, 1.1, 3}, {4, multiplicityV, multiplicityV, 4}), kAlongU};
}

/// The largest distance between a piece and the patch over the piece's range.
double PieceGap(const QelMathNurbsBipar& piece, const QelMathNurbsBipar& patch) {
  return LargestGridGap(piece, patch, std::identity(), std::identity());
}

class BiparSplits : public GeometryTest {};

TEST_F(BiparSplits, JudgeByShapeOrByMultiplicity) {
  QelMathNurbsBipar raised = BicubicPatch(1, 1);
  raised.KnotInsertionU(3.5, 3);
  int countU = -1, countV = -1;
  std::unique_ptr<QelNurbsSurface*[]> one(
      raised.ConvertToC2NurbsSurfaces(factory, QelAutomaticParameterization, &countU, &countV));
  EXPECT_EQ(countU, 1);
  EXPECT_EQ(countV, 1);
  EXPECT_LT(PieceGap(QelMathNurbsBipar(nullptr, one[0], nullptr), raised), 1e-12);
  const QelConvertToContinuousNurbsBipar byMultiplicity(2, 2, &raised);
  EXPECT_EQ(byMultiplicity.GetNumberOfSurfacesU(), 2);
  EXPECT_EQ(byMultiplicity.GetNumberOfSurfacesV(), 1);

  const QelMathNurbsBipar creased = BicubicPatch(3, 3);
  int count = 0;
  std::unique_ptr<QelNurbsSurface*[]> pieces(creased.ConvertToC2NurbsSurfaces(factory, count));
  ASSERT_EQ(count, 6);
  const QelConvertToContinuousNurbsBipar splitter(2, 2, &creased);
  ASSERT_EQ(splitter.GetNumberOfSurfacesU(), 2);
  ASSERT_EQ(splitter.GetNumberOfSurfacesV(), 3);
  const double cutsU[] = {2, 3.5, 7}, cutsV[] = {-1, 0.2, 1.1, 3};
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) {
      SCOPED_TRACE(testing::Message() << i << " " << j);
      const QelMathNurbsBipar byShape(nullptr, pieces[i * 3 + j], nullptr);
      const QelFrFNurbsBipar& byCount = *splitter.GetNurbsBipar(i + 1, j + 1);
      for (const QelMathNurbsBipar* piece :
           {&byShape, static_cast<const QelMathNurbsBipar*>(&byCount)}) {
        EXPECT_EQ(piece->GetKnotVectorU()->GetFirstKnot(), cutsU[i]);
        EXPECT_EQ(piece->GetKnotVectorU()->GetLastKnot(), cutsU[i + 1]);
        EXPECT_EQ(piece->GetKnotVectorV()->GetFirstKnot(), cutsV[j]);
        EXPECT_EQ(piece->GetKnotVectorV()->GetLastKnot(), cutsV[j + 1]);
        EXPECT_LT(PieceGap(*piece, creased), 1e-12);
      }
    }
  }
  EXPECT_EQ(splitter.GetNurbsBipar(3, 1), nullptr);
  EXPECT_EQ(creased.ConvertToC2NurbsSurfaces(nullptr, count), nullptr);
}

}  // namespace
}  // namespace galvorn::test
