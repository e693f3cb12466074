/*
 * Moves one end of a NURBS curve, or one border of a NURBS surface, along its own end arc, and
 * compares the result with an untouched twin built from the same data. The parameter picks the
 * end, and the ratio is a signed percentage of the end arc's length: positive continues the arc,
 * negative cuts it. With QelSkillAdvanced the tests call ParametricExtend themselves; without it
 * the creator has already done the work when it returns. The operators edit in place, so the
 * fixture builds fresh geometry at each call.
 */
#include "galvorn/surface/editing/parametric_extension.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class ParametricExtensionTest : public GeometryTest {
 protected:
  // A cubic with knots 0, 1, 2 (5 poles), curved out of a plane.
  QelNurbsCurve* Cubic() {
    // Clamped ends give 3 + 2 = 5 poles for two arcs. Both arcs have length 1, so a ratio reads
    // directly as a knot shift: 100 moves an end by 1, -50 by half a unit inward.
    const double knots[] = {0, 1, 2};
    const QelKnotVector cubic = QelKnotVector::CreateClamped(3, knots, 1);
    const std::vector<QelMathPoint> poles = {
        {10, 2, 1}, {13, 6, 0}, {17, 5, 2}, {20, 9, 4}, {24, 8, 3}};
    return factory->CreateNurbsCurve(cubic, false, poles);
  }

  // A bicubic, 3 arcs in U and 2 in V on uneven knots.
  QelNurbsSurface* Bicubic() {
    // Uneven arcs reveal which one a ratio is measured on: the first V arc is 0.6 long and the
    // last 1.4, so taking the wrong one would miss the expected knot.
    const double knotsU[] = {0, 0.4, 0.5, 1};
    const double knotsV[] = {3, 3.6, 5};
    const QelKnotVector u = QelKnotVector::CreateClamped(3, knotsU, 1);
    const QelKnotVector v = QelKnotVector::CreateClamped(3, knotsV, 1);
    QelMathGridOfPoints poles(6, 5);
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 5; ++j)
        poles.SetPoint(QelMathPoint(60 + 7.0 * i, 9.0 * j + 0.3 * i * i, std::sin(i + 0.5 * j)), i,
                       j);
    return factory->CreateNurbsSurface(u, v, false, poles);
  }
};

TEST_F(ParametricExtensionTest, ACurveEndContinuesItsArcOrIsCut) {
  QelNurbsCurve* curve = Cubic();
  const QelNurbsCurve* former = Cubic();
  // 1.9 is nearer to 2 than to 0, so the last end moves, by the whole length of the arc [1, 2]: 2
  // + 1 = 3.
  std::unique_ptr<QelCrvParametricExtend> op(
      QelCreateCrvParametricExtend(config, curve, QelCrvParam(1.9), 100.0, QelSkillAdvanced));
  EXPECT_EQ(op->ParametricExtend(), 0);
  const QelKnotVector& knots = *curve->GetKnotVector();
  EXPECT_EQ(knots.GetLastKnot(), 3.0);
  EXPECT_EQ(knots.GetFirstKnot(), 0.0);
  for (int k = 0; k <= 20; ++k) {
    const QelCrvParam t(0.1 * k);
    EXPECT_LT(curve->EvalPoint(t).DistanceTo(former->EvalPoint(t)), 1e-12) << k;
  }
  // Our NURBS evaluate their end arc beyond the limits.
  EXPECT_LT(curve->EvalPoint(QelCrvParam(2.5)).DistanceTo(former->EvalPoint(QelCrvParam(2.5))),
            1e-9);

  QelNurbsCurve* cut = Cubic();
  // No ParametricExtend call follows, because without QelSkillAdvanced the cut happens during
  // creation. Half of the last arc goes: 2 - 0.5 = 1.5.
  std::unique_ptr<QelCrvParametricExtend> inward(
      QelCreateCrvParametricExtend(config, cut, QelCrvParam(1.9), -50.0));
  EXPECT_EQ(cut->GetKnotVector()->GetLastKnot(), 1.5);
  EXPECT_LT(cut->EvalPoint(QelCrvParam(1.2)).DistanceTo(former->EvalPoint(QelCrvParam(1.2))),
            1e-12);
}

TEST_F(ParametricExtensionTest, ChoosesTheStartOnATieAndDoesNothingForRatioZero) {
  QelNurbsCurve* curve = Cubic();
  std::unique_ptr<QelCrvParametricExtend> op(
      QelCreateCrvParametricExtend(config, curve, QelCrvParam(1.0), 20.0, QelSkillAdvanced));
  EXPECT_EQ(op->ParametricExtend(), 0);
  EXPECT_DOUBLE_EQ(curve->GetKnotVector()->GetFirstKnot(), -0.2);
  // These poles are read after the first extension, so the comparison shows that the run with
  // ratio 0 returns 0 and leaves what the first run made exactly as it was.
  const QelMathSetOfPoints poles = curve->GetControlPoints();
  op->SetRatio(0.0);
  EXPECT_EQ(op->ParametricExtend(), 0);
  EXPECT_EQ(curve->GetControlPoints()[2], poles[2]);
}

TEST_F(ParametricExtensionTest, ASurfaceBorderNearestToTheParameterMoves) {
  QelNurbsSurface* surface = Bicubic();
  const QelNurbsSurface* former = Bicubic();
  // Nearer v max (0.1 away) than any u border (0.2 away).
  std::unique_ptr<QelSurParametricExtend> op(QelCreateSurParametricExtend(
      config, surface, QelSurParam(0.8, 4.9), 100.0, QelSkillAdvanced));
  EXPECT_EQ(op->SetRatio(100.0), 3);
  op->ParametricExtend();
  // The last V arc [3.6, 5] is 1.4 long, so 100 percent ends at 5 + 1.4 = 6.4.
  EXPECT_DOUBLE_EQ(surface->GetKnotVectorV()->GetLastKnot(), 6.4);
  EXPECT_EQ(surface->GetKnotVectorU()->GetLastKnot(), 1.0);
  for (int i = 0; i <= 10; ++i) {
    for (int j = 0; j <= 10; ++j) {
      const QelSurParam inside(0.1 * i, 3 + 0.2 * j);
      EXPECT_LT(surface->EvalPoint(inside).DistanceTo(former->EvalPoint(inside)), 1e-9);
    }
    // v = 6 lies in the added part between 5 and 6.4, where the former surface is evaluated
    // outside its limits to give the expected point.
    const QelSurParam beyond(0.1 * i, 6.0);
    EXPECT_LT(surface->EvalPoint(beyond).DistanceTo(former->EvalPoint(beyond)), 1e-9);
  }
  // A tie between a U and a V border chooses V; inward it cuts.
  QelNurbsSurface* cut = Bicubic();
  // 0.25 - 0 and 3.25 - 3 are both exactly 0.25 in binary, so rounding does not decide the tie.
  std::unique_ptr<QelSurParametricExtend> inward(
      QelCreateSurParametricExtend(config, cut, QelSurParam(0.25, 3.25), -50.0));
  EXPECT_DOUBLE_EQ(cut->GetKnotVectorV()->GetFirstKnot(), 3.3);  // 3 + 0.6 / 2
  EXPECT_EQ(cut->GetKnotVectorU()->GetFirstKnot(), 0.0);
}

TEST_F(ParametricExtensionTest, AFailedSurfaceExtensionLeavesTheSurface) {
  // Degree 1 across V with weights 1 and 5: continued below v min, the weight changes sign.
  const QelKnotVector u = QelKnotVector::CreateOneArc(2, 0, 1);
  // The weight across V is 1 + 4v. A whole arc below 0 would end at v = -1 with weight 1 - 4 = -3,
  // after passing zero at v = -0.25.
  const QelKnotVector v = QelKnotVector::CreateOneArc(1, 0, 1);
  QelMathGridOfPoints poles(3, 2);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) poles.SetPoint(QelMathPoint(5.0 * i, 4.0 * j, i * j), i, j);
  // V runs fastest in this list, so each U row of poles takes the pair 1, 5.
  const double weights[] = {1, 5, 1, 5, 1, 5};
  QelNurbsSurface* surface = factory->CreateNurbsSurface(u, v, true, poles, weights);
  QelReportCounter reports;
  std::unique_ptr<QelSurParametricExtend> op(
      QelCreateSurParametricExtend(config, surface, QelSurParam(0.5, 0.05), 100.0));
  EXPECT_EQ(surface->GetKnotVectorV()->GetFirstKnot(), 0.0);
  EXPECT_EQ(surface->GetControlPoints()(1, 1), poles(1, 1));

  // A rational curve whose end weight, continued over a whole arc, changes sign: code 1.
  const double knots[] = {0, 1, 2};
  const std::vector<QelMathPoint> curvePoles = {{0, 0, 0}, {3, 1, 0}, {6, 0, 1}, {9, 2, 0}};
  // At knot 1 the weight is (1 + 4) / 2 = 2.5, so the last arc has Bezier weights 2.5, 4, 0.3. One
  // arc further, at parameter 3, that polynomial gives 2.5 - 16 + 1.2 = -12.3.
  const double curveWeights[] = {1, 1, 4, 0.3};
  QelNurbsCurve* curve = factory->CreateNurbsCurve(QelKnotVector::CreateClamped(2, knots, 1), true,
                                                   curvePoles, curveWeights);
  std::unique_ptr<QelCrvParametricExtend> extension(
      QelCreateCrvParametricExtend(config, curve, QelCrvParam(2.0), 100.0, QelSkillAdvanced));
  EXPECT_EQ(extension->ParametricExtend(), 1);
  EXPECT_EQ(curve->GetKnotVector()->GetLastKnot(), 2.0);
}

// A rational cubic of one arc on [0, 1] with weights 1, 3, 0.3, 1, its end moved to 2: the
// stretched arc's weights are 1, 5, -9.8, 21.4, although the arc's weight rises from 1 all the way.
// From its level the continued part is cut into arcs whose weights are all positive; before it
// the extension failed. Where the weight vanishes on the way (weights 1, 1, 4, 0.3) it still fails.
// The same arc reversed is continued at its start, to -1.
TEST_F(ParametricExtensionTest, ARationalEndWhoseStretchedWeightsChangeSignIsCutIntoArcs) {
  const QelKnotVector arc = QelKnotVector::CreateOneArc(3, 0.0, 1.0);
  // The weights are listed in the order of the poles as used, so the atStart rows already hold the
  // mirrored lists and only the poles are reversed in the loop.
  struct Row {
    std::vector<double> weights;
    short level;
    int code;
    bool atStart;
  };
  const short newest = GetKqfVyrLevel();
  const short former = QelVyrVersionLevel_Nurbs_ParametricExtendCutsItsWeightedArc - 1;
  // Weights 1, 1, 4, 0.3 continued to t = 2 give -1 + 6 - 48 + 2.4 = -40.6, so there is a zero
  // between 1 and 2 and no division into arcs could make all the weights positive.
  for (const Row& row :
       {Row{{1, 3, 0.3, 1}, newest, 0, false}, Row{{1, 3, 0.3, 1}, former, 1, false},
        Row{{1, 1, 4, 0.3}, newest, 1, false}, Row{{1, 0.3, 3, 1}, newest, 0, true},
        Row{{1, 0.3, 3, 1}, former, 1, true}, Row{{0.3, 4, 1, 1}, newest, 1, true}}) {
    SCOPED_TRACE(testing::Message()
                 << row.weights[2] << " level " << row.level << " start " << row.atStart);
    std::vector<QelMathPoint> poles = {{0, 0, 0}, {4, 3, 1}, {8, -1, 2}, {12, 2, 0}};
    if (row.atStart) std::reverse(poles.begin(), poles.end());
    const double at = row.atStart ? 0.0 : 1.0;
    QelSoftwareConfiguration* const level = GetVyrSoftwareConfiguration(row.level);
    const QelNurbsCurve* given = factory->CreateNurbsCurve(arc, true, poles, row.weights.data());
    QelNurbsCurve* curve = factory->CreateNurbsCurve(arc, true, poles, row.weights.data());
    std::unique_ptr<QelCrvParametricExtend> op(
        QelCreateCrvParametricExtend(level, curve, QelCrvParam(at), 100.0, QelSkillAdvanced));
    ASSERT_EQ(op->ParametricExtend(), row.code);

    // The surface ruled between the curve and the curve moved by (0, 0, 5), along u.
    QelMathGridOfPoints grid(4, 2);
    std::vector<double> weights;
    for (int i = 0; i < 4; ++i) {
      grid.SetPoint(poles[i], i, 0);
      grid.SetPoint(poles[i] + QelMathVector(0, 0, 5), i, 1);
      // Both V rows carry the curve's weights, so the surface's weight does not depend on v and it
      // succeeds or fails together with the curve.
      weights.insert(weights.end(), {row.weights[i], row.weights[i]});
    }
    QelNurbsSurface* surface = factory->CreateNurbsSurface(
        arc, QelKnotVector::CreateOneArc(1, 0.0, 1.0), true, grid, weights.data());
    // u sits on its border while v = 0.5 is half a unit from both of its own, so a U border moves.
    // The surface is extended on creation, and its outcome is read from the knots.
    std::unique_ptr<QelSurParametricExtend> sheet(
        QelCreateSurParametricExtend(level, surface, QelSurParam(at, 0.5), 100.0));
    // A successful row moves one end by a whole arc, giving [-1, 1] or [0, 2]; a failed row has to
    // keep [0, 1] on both curve and surface.
    const double low = row.code == 0 && row.atStart ? -1.0 : 0.0;
    const double high = row.code == 0 && !row.atStart ? 2.0 : 1.0;
    EXPECT_EQ(curve->GetKnotVector()->GetFirstKnot(), low);
    EXPECT_EQ(curve->GetKnotVector()->GetLastKnot(), high);
    EXPECT_EQ(surface->GetKnotVectorU()->GetFirstKnot(), low);
    EXPECT_EQ(surface->GetKnotVectorU()->GetLastKnot(), high);
    if (row.code != 0) continue;
    for (int k = 0; k < curve->GetNumberOfControlPoints(); ++k)
      EXPECT_GT(curve->GetOneWeight(k + 1), 0) << k;
    // The given arc evaluates its polynomial beyond its ends.
    for (int k = 0; k <= 40; ++k) {
      // The range is 2 wide after a success, so the step is 0.05 and the samples cover the given
      // arc as well as the continued one.
      const double t = low + (high - low) * k / 40;
      const QelMathPoint on = given->EvalPoint(QelCrvParam(t));
      EXPECT_LT(curve->EvalPoint(QelCrvParam(t)).DistanceTo(on), 1e-11) << t;
      EXPECT_LT(surface->EvalPoint(QelSurParam(t, 0.0)).DistanceTo(on), 1e-11) << t;
      EXPECT_LT(surface->EvalPoint(QelSurParam(t, 1.0)).DistanceTo(on + QelMathVector(0, 0, 5)),
                1e-11)
          << t;
    }
  }
}

TEST_F(ParametricExtensionTest, NullGeometryGivesNoOperator) {
  QelReportCounter reports;
  EXPECT_EQ(QelCreateCrvParametricExtend(config, nullptr, QelCrvParam(0.0), 10.0), nullptr);
  EXPECT_EQ(QelCreateSurParametricExtend(config, nullptr, QelSurParam(0, 0), 10.0), nullptr);
  // Each creator raises one null report, so the two calls make 2.
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 2);
}

}  // namespace
}  // namespace galvorn
