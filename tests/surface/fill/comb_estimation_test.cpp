/*
 * Checks the building of strips made of a row along a curve and a second row set off from it by
 * cross vectors, which come either from two given end vectors or from the surface under the curve.
 * The tests pass in a curve, a chain or a line on a surface, then read the poles back: form 2
 * minus form 1 at the same pole index is the cross vector there. Strips come back as raw pointers
 * and go straight into unique_ptr, while curves and surfaces are made through the fixture's
 * factory. Input with no usable answer is expected to give null or false.
 */
#include "galvorn/surface/fill/comb_estimation.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/surface/fill/comb_strip.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

class CombEstimationTest : public GeometryTest {
 protected:
  // A bicubic Bezier patch whose poles lie in z = 0, but for one lifted by `lift`.
  QelNurbsSurface* FlatPatch(double lift) {
    std::vector<QelMathPoint> poles;
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) poles.emplace_back(3.0 * i, 2.0 * j + 0.3 * i, 0.0);
    }
    // Index 5 is i = 1, j = 1, an inner pole, so a lift bends the inside of the patch while its
    // four borders stay in z = 0.
    poles[5] = poles[5] + QelMathVector(0.0, 0.0, lift);
    const QelFrFNurbsBipar bipar(nullptr, poles.data(), 4, 4);
    return bipar.ConvertToNurbsSurface(factory, 0);
  }
};

TEST_F(CombEstimationTest, BlendsTheEndVectorsAlongTheCurve) {
  QelNurbsCurve* curve = MakeWave(factory, 7);
  const QelCrvLimits limits = curve->GetLimits();
  const QelMathVector same[2] = {{1.0, 2.0, -1.0}, {1.0, 2.0, -1.0}};
  std::unique_ptr<QelFrFNurbsMultiForm> translated(
      EstimerPeigne(factory, config, curve, limits, 1, same, nullptr));
  ASSERT_NE(translated, nullptr);
  ASSERT_EQ(translated->GetNumberOfForms(), 2);
  // Equal end vectors must blend to that same vector at all poles, so the second row is the first
  // one moved by (1, 2, -1).
  for (int k = 1; k <= translated->GetNumberOfCPsByForm(); ++k) {
    const QelMathVector cross =
        translated->GetOneControlPoint(k, 2) - translated->GetOneControlPoint(k, 1);
    EXPECT_LT((cross - same[0]).Norm(), 1e-12);
  }
  // The first row must keep the curve's own parameters as well as its shape, hence the comparison
  // at the same 0.4.
  EXPECT_LT((translated->EvalPoint(0.4, 1) - curve->EvalPoint(QelCrvParam(0.4, limits))).Norm(),
            1e-12);

  // The vectors differ in both direction and length (1 and 5), so a swap of the two ends cannot
  // pass unnoticed.
  const QelMathVector ends[2] = {{0.0, 0.0, 1.0}, {0.0, 3.0, 4.0}};
  std::unique_ptr<QelFrFNurbsMultiForm> blended(
      EstimerPeigne(factory, config, curve, limits, -1, ends, nullptr));
  const int poles = blended->GetNumberOfCPsByForm();
  // Reversed: the last pole carries the start vector.
  EXPECT_LT(
      (blended->GetOneControlPoint(poles, 2) - blended->GetOneControlPoint(poles, 1) - ends[0])
          .Norm(),
      1e-12);
  EXPECT_LT(
      (blended->GetOneControlPoint(1, 2) - blended->GetOneControlPoint(1, 1) - ends[1]).Norm(),
      1e-12);

  // A vector along the normal contributes nothing.
  const QelMathVector normal(0.0, 0.0, 1.0);
  // ends[0] is (0, 0, 1), wholly along the normal, so the two rows must meet at the first pole.
  // Only that pole is checked, because ends[1] = (0, 3, 4) also has a part (0, 3, 0) across the
  // normal.
  std::unique_ptr<QelFrFNurbsMultiForm> flat(
      EstimerPeigne(factory, config, curve, limits, 1, ends, &normal));
  EXPECT_LT((flat->GetOneControlPoint(1, 2) - flat->GetOneControlPoint(1, 1)).Norm(), 1e-12);

  std::unique_ptr<QelFrFCombMF> strip(
      EstimerCombMF(factory, config, curve, limits, 1, same, nullptr));
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->GetTransitionSide(), 0);
  // Without end vectors there is nothing to blend, and the expected answer is null.
  EXPECT_EQ(EstimerPeigne(factory, config, curve, limits, 1, nullptr, nullptr), nullptr);
}

// Along a chain of two cubics, the second given reversed: the strips carry the chord from the
// chain's start to its end, so the end cross vectors are the given ones. A chain that closes has
// no chord; one whose ends are apart by less than the resolution, but more than a null length,
// still has one.
TEST_F(CombEstimationTest, BlendsTheEndVectorsAlongAChain) {
  const QelKnotVector cubic = QelKnotVector::CreateClamped(3, std::vector<double>{0, 1}, 1);
  // Makes a chain that runs start, joint, end. The second cubic is stored from end to joint, so
  // its orientation of -1 is what lets the chain go on from the joint. Passing the start point as
  // `end` closes the chain.
  auto chainTo = [&](const QelMathPoint& end) {
    const QelMathPoint start(2, -1, 3), joint(9, 4, 1);
    const std::vector<QelMathPoint> first = {start, {4, 2, 5}, {7, 5, 0}, joint};
    const std::vector<QelMathPoint> second = {
        end, end + QelMathVector(2, -3, 1), {11, 1, 4}, joint};
    QelCurve* curves[2] = {factory->CreateNurbsCurve(cubic, false, first),
                           factory->CreateNurbsCurve(cubic, false, second)};
    const QelCrvLimits limits[2] = {curves[0]->GetLimits(), curves[1]->GetLimits()};
    const int orientations[2] = {1, -1};
    return QelChainRef::Adopt(CreateCompositeCurve(2, curves, limits, orientations, nullptr));
  };
  const QelMathVector ends[2] = {{0.0, 0.0, 1.0}, {0.5, 3.0, 4.0}};
  struct Case {
    QelMathPoint end;
    bool made;
  };
  // The ends lie about 5.2, 0.0004 and 0 away from the start (2, -1, 3); only the last leaves no
  // chord.
  const Case cases[] = {{{3, -6, 2}, true}, {{2, -1, 3.0004}, true}, {{2, -1, 3}, false}};
  for (const Case& c : cases) {
    const QelChainRef chain = chainTo(c.end);
    // Makes sure the second curve is still held reversed in the chain; otherwise the case would
    // not exercise a reversed member. The index counts from 0.
    ASSERT_EQ(chain->GetOrientation(1), -1);
    // Created anew for each case and before the call, so that the single null report expected of
    // the closed chain is not mixed with those of other cases.
    QelReportCounter reports;
    const std::unique_ptr<QelFrFNurbsMultiForm> comb(
        EstimerPeigne(factory, chain.Get(), 1, ends, nullptr));
    ASSERT_EQ(comb != nullptr, c.made) << c.end.GetZ();
    EXPECT_EQ(reports.GetCount(QelReportKind::kNull), c.made ? 0 : 1);
    if (!comb) continue;
    const int poles = comb->GetNumberOfCPsByForm();
    // The first row must span the whole chain: its first pole is the chain's start and its last
    // pole is the free end of the reversed cubic, not the joint.
    EXPECT_LT((comb->GetOneControlPoint(1, 1) - QelMathPoint(2, -1, 3)).Norm(), 1e-12);
    EXPECT_LT((comb->GetOneControlPoint(poles, 1) - c.end).Norm(), 1e-12);
    const QelMathVector first = comb->GetOneControlPoint(1, 2) - comb->GetOneControlPoint(1, 1);
    const QelMathVector last =
        comb->GetOneControlPoint(poles, 2) - comb->GetOneControlPoint(poles, 1);
    EXPECT_LT((first - ends[0]).Norm(), 1e-9);
    EXPECT_LT((last - ends[1]).Norm(), 1e-9);
  }
}

TEST_F(CombEstimationTest, FitsACurveThatIsNotNurbs) {
  // Set up before the segment is made, so the 1 leaves room for the segment itself and for no
  // helper curve left behind by the fit. Being declared first, it is also destroyed last, after
  // the strip is gone.
  ObjectCountCheck nothingLeft(factory, 1);
  QelLine* segment = MakeSegment(factory);
  const QelCrvLimits limits = segment->GetLimits();
  const QelMathVector ends[2] = {{0.0, 1.0, 0.0}, {0.0, 2.0, 0.0}};
  std::unique_ptr<QelFrFNurbsMultiForm> comb(
      EstimerPeigne(factory, config, segment, limits, 1, ends, nullptr));
  ASSERT_NE(comb, nullptr);
  // The ends are taken from the strip's own knots, as a fitted row need not share the segment's
  // parameters. The bound is 1e-6 rather than 1e-12 because the row is an approximation.
  const QelKnotVector& knots = *comb->GetKnotVector();
  EXPECT_LT(
      (comb->EvalPoint(knots.GetFirstKnot(), 1) - segment->EvalPoint(QelCrvParam(0.0, limits)))
          .Norm(),
      1e-6);
  EXPECT_LT((comb->EvalPoint(knots.GetLastKnot(), 1) - segment->EvalPoint(QelCrvParam(1.0, limits)))
                .Norm(),
            1e-6);
}

TEST_F(CombEstimationTest, RecognisesPlanarSupports) {
  QelMathVector normal;
  EXPECT_TRUE(
      GetPlanarSupportNormal(factory, config, sample_surfaces::Plane(*factory), normal, 1e-6));
  EXPECT_NEAR(normal.Norm(), 1.0, 1e-12);
  QelNurbsSurface* flat = FlatPatch(0.0);
  ASSERT_TRUE(GetPlanarSupportNormal(factory, config, flat, normal, 1e-6));
  // Only the direction counts here; the normal may point to either side of the patch.
  EXPECT_NEAR(std::fabs(normal.GetZ()), 1.0, 1e-12);
  // A marker value, to show that a refused support leaves the caller's normal untouched.
  normal = QelMathVector(7.0, 7.0, 7.0);
  // An inner Bezier pole weighs at most 4/9 * 4/9, about 0.2, so a lift of 0.01 raises the patch
  // by about 0.002, far above the tolerance of 1e-6.
  EXPECT_FALSE(GetPlanarSupportNormal(factory, config, FlatPatch(0.01), normal, 1e-6));
  EXPECT_EQ(normal.GetX(), 7.0);
  EXPECT_FALSE(GetPlanarSupportNormal(factory, config, nullptr, normal, 1e-6));

  // Extrapolation: in the plane on a flat support, nothing on a curved one with a negative mode.
  QelPLine* line =
      factory->CreatePLine(flat->CreateParam(0.2, 0.3), flat->CreateParam(0.8, 0.6), flat);
  std::unique_ptr<QelFrFNurbsMultiForm> comb(
      ExtrapolPeigne(factory, config, line, line->GetLimits(), 1, 1, 0, nullptr));
  ASSERT_NE(comb, nullptr);
  // The support lies in z = 0, so a second row extrapolated within that plane must have z = 0 at
  // all its poles.
  for (int k = 1; k <= comb->GetNumberOfCPsByForm(); ++k) {
    EXPECT_NEAR(comb->GetOneControlPoint(k, 2).GetZ(), 0.0, 1e-9);
  }
  QelNurbsSurface* lifted = FlatPatch(1.0);
  QelPLine* onLifted =
      factory->CreatePLine(lifted->CreateParam(0.2, 0.3), lifted->CreateParam(0.8, 0.6), lifted);
  EXPECT_EQ(ExtrapolPeigne(factory, config, onLifted, onLifted->GetLimits(), 1, 1, -1, nullptr),
            nullptr);
  // The same curved support with mode 0 in place of -1 does give a strip, so it is the mode that
  // decides the null above.
  std::unique_ptr<QelFrFCombMF> fitted(
      ExtrapolCombMF(factory, config, onLifted, onLifted->GetLimits(), 1, 1, 0, nullptr));
  ASSERT_NE(fitted, nullptr);
}

}  // namespace
}  // namespace galvorn
