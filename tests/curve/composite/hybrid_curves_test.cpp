/*
 * Checks operations on curves that pair a space curve with a curve in the parameters of a surface.
 * The fixture supplies a flat patch and one cubic expressed both ways, so that the two
 * representations agree exactly and gaps, end points and tolerances can be predicted by hand. The
 * tests merge the pair, take it apart again, reverse it, and convert a space tolerance into a
 * parameter one.
 */
#include "galvorn/curve/composite/hybrid_curves.h"

#include <vector>

#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

namespace utilities = QelCurvesImprovementUtilities;

class HybridCurvesTest : public GeometryTest {
 protected:
  /// The patch (4u, 2v, 0) on [0, 1] x [0, 1].
  QelNurbsSurface* StretchedPatch() {
    // The first index follows u and the second v, so the pole at (1, 0) is the corner u = 1, v =
    // 0.
    QelMathGridOfPoints poles(2, 2);
    poles.SetPoint({0, 0, 0}, 0, 0);
    poles.SetPoint({0, 2, 0}, 0, 1);
    poles.SetPoint({4, 0, 0}, 1, 0);
    poles.SetPoint({4, 2, 0}, 1, 1);
    return factory->CreateNurbsSurface(QelKnotVector(1), QelKnotVector(1), false, poles);
  }

  /// A cubic p-NURBS on the patch, and the same curve in space.
  std::pair<QelPNurbs*, QelNurbsCurve*> SameCurveTwice(const QelSurface* patch) {
    // Four (u, v) poles, flattened. The patch is linear in u and v, so mapping the poles maps the
    // curve exactly: (0.1, 0.2) becomes (0.4, 0.4, 0).
    const std::vector<double> uv = {0.1, 0.2, 0.3, 0.7, 0.6, 0.1, 0.9, 0.8};
    std::vector<QelMathPoint> space;
    for (std::size_t k = 0; k < uv.size(); k += 2) space.push_back({4 * uv[k], 2 * uv[k + 1], 0});
    const QelKnotVector knots(3);
    return {factory->CreatePNurbs(knots, false, uv.data(), nullptr, patch),
            factory->CreateNurbsCurve(knots, false, space)};
  }
};

TEST_F(HybridCurvesTest, AMergeGivesItsPCurveBackAndReversesEndToEnd) {
  QelNurbsSurface* patch = StretchedPatch();
  const auto [pcurve, curve] = SameCurveTwice(patch);
  QelMergedCurve* merged = nullptr;
  // Null limits for both curves are accepted, and 0 reports success. The 1e-6 is the added
  // tolerance that the gap check below expects back.
  ASSERT_EQ(utilities::BuildMergedCurve(config, factory, curve, nullptr, pcurve, nullptr, 0, 1, 0,
                                        1e-6, merged, QelMathInfinite),
            0);
  ASSERT_TRUE(merged);
  // With the switch unset the gap counts the added tolerance.
  EXPECT_NEAR(merged->GetGap(), 1e-6, 1e-12);
  QelPCurve* extracted = nullptr;
  EXPECT_EQ(utilities::ExtractPCurveFromMergedCurve(merged, extracted), 0);
  EXPECT_EQ(extracted, pcurve);
  // Preset to a known pointer: extracting from a curve that is not merged also returns 0, so the
  // unchanged output is what shows that nothing was found.
  QelPCurve* untouched = pcurve;
  EXPECT_EQ(utilities::ExtractPCurveFromMergedCurve(curve, untouched), 0);
  EXPECT_EQ(untouched, pcurve);

  QelCrvLimits reversedLimits;
  QelMergedCurve* reversed =
      utilities::InvertHybridCurve(config, factory, merged, merged->GetLimits(), reversedLimits);
  ASSERT_TRUE(reversed);
  const QelMathPoint start = merged->EvalPoint(merged->GetStartLimit());
  const QelMathPoint end = merged->EvalPoint(merged->GetEndLimit());
  // The reversed curve may have a parameter range of its own, so its ends are taken from the
  // limits handed back by the call.
  EXPECT_LT(reversed->EvalPoint(reversedLimits.GetLow()).DistanceTo(end), 1e-9);
  EXPECT_LT(reversed->EvalPoint(reversedLimits.GetHigh()).DistanceTo(start), 1e-9);
}

TEST_F(HybridCurvesTest, MergingRefusesHalfGivenLimits) {
  QelNurbsSurface* patch = StretchedPatch();
  const auto [pcurve, curve] = SameCurveTwice(patch);
  QelMergedCurve* merged = nullptr;
  const QelCrvLimits limits = curve->GetLimits();
  // Limits come for the space curve but not for the p-curve; this is answered with code 2, and the
  // output stays null.
  EXPECT_EQ(utilities::BuildMergedCurve(config, factory, curve, &limits, pcurve, nullptr, 0, 1, 0,
                                        0, merged, QelMathInfinite),
            2);
  EXPECT_EQ(merged, nullptr);
}

TEST_F(HybridCurvesTest, TheTwoDimensionalToleranceFollowsTheLargestStretch) {
  QelNurbsSurface* patch = StretchedPatch();
  const auto [pcurve, curve] = SameCurveTwice(patch);
  // The patch stretches u by 4 and v by 2. The larger factor decides, 0.001 / 4 = 0.00025, since
  // 0.0005 from v would allow a step of 0.002 in space along u.
  EXPECT_NEAR(Compute2DToleranceFrom3D(pcurve, pcurve->GetLimits(), 0.001), 0.00025, 1e-15);
  EXPECT_EQ(Compute2DToleranceFrom3D(nullptr, {}, 0.001), 0.0);
}

}  // namespace
}  // namespace galvorn
