/*
 * Ties four quarter arcs of radius 12 into two nested edge curves and checks that a parameter on
 * one member leads to the same point on another. The fixture creates the plane and arcs first,
 * then `inner` from two maps that share the p-circle, then `outer` from `reversed` and `inner`.
 * The tests convert parameters, walk the components, transform the whole, refuse bad ties and
 * remove the result. Points agree to rounding unless a conversion enters or leaves `nurbs`, whose
 * tie rests on 25 samples.
 */
#include "galvorn/platform/geometry/edge_curve.h"

#include <cmath>
#include <memory>

#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/curve_checks.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

constexpr double kRadius = 12;

/// One quarter of a circle three times: a circle, a reversed p-circle, and a rational NURBS tied to
/// the p-circle by pairs. `outer` nests their merged curve, reversed, under a fourth curve.
class EdgeCurve : public GeometryTest {
 protected:
  EdgeCurve() {
    // The sense -1 pairs angle a on the circle with 2 pi - a on the p-circle: 0 meets 2 pi, and
    // pi/2 meets 3 pi/2.
    const QelLinearMapX linear(circle, circle->GetLimits(), pcircle, pcircle->GetLimits(), 0, -1);
    // A linear map would not do here: a quarter of the way along, the rational quadratic has
    // turned about 21.6 degrees, not 22.5.
    const QelSetOfPointsMapX paired(nurbs, nurbs->GetLimits(), pcircle, pcircle->GetLimits(), 1e-3,
                                    -1, PairNurbsWithPCircle());
    const QelMapX* maps[] = {&linear, &paired};
    inner = factory->CreateMergedCurve(maps, 1e-3);

    QelCurve* const curves[] = {reversed, inner};
    const QelCrvLimits limits[] = {reversed->GetLimits(), inner->GetLimits()};
    const int orientations[] = {-1, 1};
    outer = factory->CreateEdgeCurve(curves, limits, orientations, 1e-3);
  }

  // Negating the second direction turns angle a into -a, so the range 3 pi/2 to 2 pi on this plane
  // runs from pi/2 down to 0 on SkewPlane().
  static QelMathPlane FlippedPlane() {
    QelMathPlane flipped = SkewPlane();
    flipped.ReverseSecondDirection();
    return flipped;
  }

  // The middle weight is cos(45 degrees), which makes the quadratic an exact quarter circle: its
  // middle is (8.485, 8.485), at distance 12 from the centre.
  QelNurbsCurve* CreateRationalQuarter() const {
    const auto at = [](double u, double v) { return SkewPlane().EvalPoint(u, v); };
    return MakeNurbs(factory, 2, {at(kRadius, 0), at(kRadius, kRadius), at(0, kRadius)},
                     {1, std::sqrt(0.5), 1});
  }

  // Samples both ends as well, so the pairs span the whole arc. The second values fall from 2 pi
  // to 3 pi/2, in keeping with the sense -1 given to the map.
  std::vector<QelParamPair> PairNurbsWithPCircle() const {
    std::vector<QelParamPair> pairs;
    for (int i = 0; i < 25; ++i) {
      const QelCrvParam onNurbs(i / 24.0, nurbs->GetLimits());
      QelCrvParam onPCircle;
      pcircle->GetParam(nurbs->EvalPoint(onNurbs), onPCircle);
      pairs.emplace_back(onNurbs.GetParam(), onPCircle.GetParam());
    }
    return pairs;
  }

  // These initializers run in declaration order before the constructor's body, so `plane` has to
  // stay above `pcircle`, which lies on it.
  QelPlane* plane = factory->CreatePlane(FlippedPlane());
  QelCircle* circle = MakeArc(factory, kRadius, 0, QelPIBY2);
  QelPCircle* pcircle = factory->CreatePCircle(kRadius, {0, 0}, 3 * QelPIBY2, Qel2PI, plane);
  QelNurbsCurve* nurbs = CreateRationalQuarter();
  QelCircle* reversed = factory->CreateCircle(kRadius, FlippedPlane(), -QelPIBY2, 0);
  QelEdgeCurve* inner = nullptr;
  QelEdgeCurve* outer = nullptr;
};

TEST_F(EdgeCurve, ConvertsParametersBetweenAnyTwoMembers) {
  const QelCurve* members[] = {outer, reversed, inner, circle, pcircle, nurbs};
  for (const QelCurve* from : members) {
    EXPECT_TRUE(outer->GetMapLimits(from).IsContaining(from->GetLimits(), 1e-12));
    for (const QelCurve* to : members) {
      SCOPED_TRACE(std::string(from->IsA()) + " to " + to->IsA());
      const std::unique_ptr<QelMathFunctionX> map(outer->CreateParamMap(from, to));
      // Two members of opposite sense, such as `circle` (-1) and `pcircle` (1), give -1, and the
      // map between them must decrease.
      const int sense = outer->GetCurveOrientation(from) * outer->GetCurveOrientation(to);
      // The wide gap, 1.2e-3, applies when exactly one side is `nurbs`; from `nurbs` to itself no
      // sampled tie is crossed.
      const double gap = (from == nurbs) != (to == nurbs) ? 1e-4 * kRadius : 1e-12;
      for (double ratio : {0.0, 0.013, 0.43, 0.99, 1.0}) {
        const QelCrvParam param(ratio, from->GetLimits());
        const QelCrvParam converted = outer->ConvertParam(param, from, to);
        EXPECT_EQ(converted.GetReference(), to->GetParamReference());
        EXPECT_THAT(to->EvalPoint(converted), IsNear(from->EvalPoint(param), gap));
        EXPECT_NEAR(outer->ConvertParam(converted, to, from) - param, 0, 1e-12);
        EXPECT_EQ(map->Eval(param.GetParam()), converted.GetParam());
        EXPECT_GT(sense * map->EvalFirstDeriv(param.GetParam()), 0);
      }
      // Conversion extends past the ends instead of clamping. A clamped value would lie within the
      // limits of `to` and could not lead back to ratio 1.2.
      const QelCrvParam beyond(1.2, from->GetLimits());
      const QelCrvParam converted = outer->ConvertParam(beyond, from, to);
      EXPECT_FALSE(to->GetLimits().IsContaining(converted));
      EXPECT_NEAR(outer->ConvertParam(converted, to, from) - beyond, 0, 1e-12);
    }
  }
}

TEST_F(EdgeCurve, MapDerivativesMatchDifferences) {
  for (const QelCurve* from : {static_cast<QelCurve*>(nurbs), static_cast<QelCurve*>(outer)}) {
    const std::unique_ptr<QelMathFunctionX> map(
        outer->CreateParamMap(from, from == outer ? static_cast<QelCurve*>(nurbs) : outer));
    const double t = QelCrvParam(0.23, from->GetLimits()).GetParam();
    // Packs the value and two derivatives into one vector, so that a single central difference
    // yields the first, second and third derivatives together.
    const auto lowerOrders = [&](double x) {
      return QelMathVector(map->Eval(x), map->EvalFirstDeriv(x), map->EvalSecondDeriv(x));
    };
    const QelMathVector derivatives(map->EvalFirstDeriv(t), map->EvalSecondDeriv(t),
                                    map->EvalThirdDeriv(t));
    EXPECT_THAT(derivatives, IsNear(CentralDifference(lowerOrders, t, 1e-3), 1e-9));
  }
}

TEST_F(EdgeCurve, ListsItsComponentsAndLeaves) {
  EXPECT_EQ(outer->GetNextCurve(nullptr), reversed);
  EXPECT_EQ(outer->GetNextCurve(reversed), inner);
  EXPECT_EQ(outer->GetNextCurve(inner), nullptr);
  // The p-circle is a component of `inner`, not of `outer`, so the search has to go down a level.
  EXPECT_EQ(outer->GetPCurve(plane), pcircle);
  EXPECT_EQ(outer->GetSupportPlane(), plane);
  EXPECT_EQ(factory->CreateSimCurve(inner)->GetCurve(), circle);
  // Only the direct holder is listed: `outer` reaches the p-circle through `inner` and does not
  // appear.
  EXPECT_THAT(pcircle->GetEdgeCurves(), testing::ElementsAre(inner));

  std::vector<std::pair<QelCurve*, int>> leaves;
  QelEdgeCurveIterator iterator(outer);
  int orientation = 0;
  while (QelCurve* leaf = iterator.Next(&orientation)) leaves.emplace_back(leaf, orientation);
  using testing::Pair;
  // `inner` is replaced by its own leaves. The signs are relative to `outer`, which runs as its
  // first curve does: `reversed` reads 1 although -1 was passed for it.
  EXPECT_THAT(leaves, testing::ElementsAre(Pair(reversed, 1), Pair(circle, -1), Pair(pcircle, 1),
                                           Pair(nurbs, -1)));
}

TEST_F(EdgeCurve, ImageKeepsTheTiesWhenAComponentIsReversed) {
  const QelMathLine diagonal(SkewPlane().EvalPoint(1, 0), SkewPlane().EvalPoint(4, 5));
  QelTransfoManager manager(QelMathTransformation(QelPI, diagonal), factory);
  // The half turn about a line in the plane maps the plane onto itself but flips its normal.
  // Naming the plane as its own image keeps its old directions, so the p-circle's image has to run
  // the other way, from 1 to -1.
  manager.Add(plane, plane);
  manager.Add(outer);
  manager.Run();
  const QelEdgeCurve* image = manager.ReadImage(outer);
  EXPECT_EQ(image->GetCurveOrientation(manager.ReadImage(pcircle)), -1);

  const QelCrvParam param(0.3, image->GetLimits());
  QelEdgeCurveIterator iterator(image);
  while (const QelCurve* leaf = iterator.Next()) {
    EXPECT_THAT(leaf->EvalPoint(image->ConvertParam(param, image, leaf)),
                IsNear(image->EvalPoint(param), 1e-4 * kRadius));
  }
}

TEST_F(EdgeCurve, RefusesStrangersAndBadTies) {
  const QelCurve* stranger = MakeSegment(factory);
  const QelCrvLimits limits = circle->GetLimits();
  const ObjectCountCheck check(factory);
  EXPECT_TRUE(RaisesCode(0x20008, [&] { outer->ConvertParam({}, stranger, circle); }));
  EXPECT_TRUE(RaisesCode(0x20008, [&] {
    // The second parameter stays at 2 while the first goes from 1 to 2, so these pairs have no
    // inverse.
    const QelParamPair pairs[] = {{0, 0}, {1, 2}, {2, 2}};
    QelSetOfPointsMapX(circle, limits, stranger, limits, 0, 1, pairs);
  }));
  EXPECT_TRUE(RaisesCode(0x20008, [&] {
    const QelLinearMapX first(circle, limits, pcircle, limits, 0, 1);
    // Neither `nurbs` nor `stranger` occurs in `first`, so no chain of ties joins the four curves.
    const QelLinearMapX detached(nurbs, limits, stranger, limits, 0, 1);
    const QelMapX* maps[] = {&first, &detached};
    factory->CreateMergedCurve(maps, 0);
  }));
  // The refused merge must not stay registered with the p-circle that it named.
  EXPECT_THAT(pcircle->GetEdgeCurves(), testing::ElementsAre(inner));
}

TEST_F(EdgeCurve, RemovalModeOneTakesTheComponentsThatNothingElseHolds) {
  // This second holder is what keeps `nurbs` alive when `outer` takes its other components with
  // it.
  QelCurve* other = factory->CreateSimCurve(nurbs);
  factory->Remove(outer, 1);
  for (const QelGeometry* gone :
       std::initializer_list<QelCurve*>{reversed, inner, circle, pcircle}) {
    EXPECT_FALSE(IsValidGeometricObject(gone));
  }
  // Mode 0 removes `other` alone. `nurbs` stays without a holder, and so does the plane, which
  // mode 1 did not take with the p-circle.
  factory->Remove(other, 0);
  EXPECT_TRUE(IsValidGeometricObject(nurbs));
  EXPECT_TRUE(IsValidGeometricObject(plane));
  EXPECT_EQ(factory->GetNumberOfObjects(), 2);
}

}  // namespace
}  // namespace galvorn
