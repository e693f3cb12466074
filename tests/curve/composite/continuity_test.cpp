/*
 * Builds small chains of lines and arcs whose joints can be worked out by hand, and checks the
 * gaps, angles, curvature deltas and orders that QelCurveGContinuity finds there. A chain is
 * created first, then an analysis on it; masks, small lengths and closure are set before Run, and
 * the results are read after it. Lists filled by the analysis count vertices and curves from 1,
 * while the plain arrays filled by the chain itself start at 0.
 */
#include "galvorn/curve/composite/continuity.h"

#include <cmath>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/quality_analysis.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/stream/levels.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using ContinuityTest = GeometryTest;

// EXPECT_EQ does not leave the function when Run fails, so the caller receives the analysis, and
// owns it, in either case.
std::unique_ptr<QelCurveGContinuity> RunOn(const QelFrFCompositeCurve* chain,
                                           QelSoftwareConfiguration* config) {
  std::unique_ptr<QelCurveGContinuity> analysis(QelCreateCurveGContinuity(nullptr, chain, config));
  EXPECT_EQ(analysis->Run(), 0);
  return analysis;
}

TEST_F(ContinuityTest, TheBendIsTangentButNotCurvatureContinuous) {
  const QelChainRef bend = sample_chains::Bend(factory, config);
  const auto analysis = RunOn(bend.Get(), config);
  QelRawColldouble g0, g1, deltas, ratios;
  analysis->GetG0Error(g0);
  analysis->GetG1Error(g1);
  analysis->GetG2Delta(deltas);
  analysis->GetG2Error(ratios);
  ASSERT_EQ(g0.Size(), 2);
  ASSERT_EQ(ratios.Size(), 2);
  for (int vertex = 1; vertex <= 2; ++vertex) {
    EXPECT_LT(g0[vertex], 1e-9);
    EXPECT_LT(g1[vertex], 1e-9);
    // A delta is the length of the difference of the two curvature vectors over the larger of
    // their lengths. With one side straight it is 1 whatever the other's radius, and the ratio 1 /
    // (1 + delta) is 0.5, under the 0.98 needed for order 2.
    EXPECT_DOUBLE_EQ(deltas[vertex], 1);
    EXPECT_DOUBLE_EQ(ratios[vertex], 0.5);
    EXPECT_EQ(analysis->GetContinuity(vertex), 1);
  }
  EXPECT_EQ(analysis->GetGlobalContinuity(), 1);
  EXPECT_DOUBLE_EQ(analysis->GetGlobalG2Error(), 0.5);
  QelRawCollint starts;
  analysis->GetStartG2Interval(starts);
  // Neither vertex reaches order 2, so each of the three curves opens a G2 interval. Both reach
  // order 1, so a single G1 interval begins at curve 1.
  EXPECT_EQ(starts, (QelRawCollint{1, 2, 3}));
  analysis->GetStartG1Interval(starts);
  EXPECT_EQ(starts, (QelRawCollint{1}));
}

/// Radius 5 about (0, 5, 0), then `radius` about (0, radius, 0): they touch at the origin and bend
/// the same way.
QelChainRef TangentArcs(const QelGeoFactory* factory, QelSoftwareConfiguration* config,
                        double radius) {
  const QelMathPlane first(QelMathPoint(0, 5, 0), QelMathJ * -1, QelMathI);
  const QelMathPlane second(QelMathPoint(0, radius, 0), QelMathJ * -1, QelMathI);
  QelCurve* big = factory->CreateCircle(5, first, -1.0, 0.0);
  QelCurve* other = factory->CreateCircle(radius, second, 0.0, 1.2);
  return QelMakeForwardChain({big, other}, config);
}

TEST_F(ContinuityTest, TangentArcsOfOneSenseDifferByTheirCurvatures) {
  const QelChainRef chain = TangentArcs(factory, config, 4);
  const auto analysis = RunOn(chain.Get(), config);
  QelRawColldouble deltas, g1;
  analysis->GetG2Delta(deltas);
  analysis->GetG1Error(g1);
  ASSERT_EQ(deltas.Size(), 1);
  // The curvatures are 1/5 and 1/4, so the delta is 0.05 / 0.25 = 0.2, and 1 / 1.2 = 0.83 stays
  // under 0.98.
  EXPECT_NEAR(deltas[1], 0.2, 1e-9);
  EXPECT_LT(g1[1], 1e-9);
  EXPECT_EQ(analysis->GetContinuity(1), 1);
}

TEST_F(ContinuityTest, ConnectionCodesTellEqualCurvaturesFromTangency) {
  for (const double radius : {5.0, 4.0}) {
    const QelChainRef arcs = TangentArcs(factory, config, radius);
    int codes[2] = {};
    arcs->GetConnectionContinuity(1e-3, 1e-6, codes);
    EXPECT_EQ(codes[0], radius == 5 ? QelFrFCompositeCurve::kG2 : QelFrFCompositeCurve::kG1);
    // An open chain has nothing after its last curve, so the entry of the second arc carries the
    // code for no connection.
    EXPECT_EQ(codes[1], QelFrFCompositeCurve::kNotConnected);
  }
}

TEST_F(ContinuityTest, FormerLevelsMeasureTheSameJoints) {
  const QelSoftwareConfiguration* levels[] = {
      nullptr, GetVyrSoftwareConfiguration(QelVyrVersionLevel_CleanCurve_StabilityImprovement2 - 1),
      config};
  for (const QelSoftwareConfiguration* level : levels) {
    QelSoftwareConfiguration* chosen = const_cast<QelSoftwareConfiguration*>(level);
    const QelChainRef bend = sample_chains::Bend(factory, chosen);
    const auto analysis = RunOn(bend.Get(), chosen);
    QelRawColldouble deltas;
    analysis->GetG2Delta(deltas);
    ASSERT_EQ(deltas.Size(), 2);
    EXPECT_NEAR(deltas[1], 1, 1e-9);
    EXPECT_EQ(analysis->GetGlobalContinuity(), 1);
    // A delta of 1 says nothing of the norm it is divided by; 0.05 / 0.25 does.
    const QelChainRef arcs = TangentArcs(factory, chosen, 4);
    // The getter replaces the two values of the bend by the single one of the arcs. The temporary
    // analysis lives until the end of this statement.
    RunOn(arcs.Get(), chosen)->GetG2Delta(deltas);
    ASSERT_EQ(deltas.Size(), 1);
    EXPECT_NEAR(deltas[1], 0.2, 1e-9);
  }
}

TEST_F(ContinuityTest, EveryCurveMaskedLeavesOneVertexFromStartToEnd) {
  const QelChainRef chain =
      sample_chains::Polyline(factory, config, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}});
  std::unique_ptr<QelCurveGContinuity> analysis(
      QelCreateCurveGContinuity(nullptr, chain.Get(), config));
  // The positions need not be sorted. With all three lines masked, the vertex left spans the
  // chain's two ends, (0, 0, 0) and (2, 1, 0), while the gap deviations still list both joints.
  analysis->AddMaskedEdges(QelRawCollint{3, 1, 2});
  ASSERT_EQ(analysis->Run(), 0);
  QelRawColldouble g0;
  analysis->GetG0ErrorWithMask(g0);
  ASSERT_EQ(g0.Size(), 1);
  EXPECT_NEAR(g0[1], std::hypot(2.0, 1.0), 1e-12);
  QelRawColldouble deviations;
  EXPECT_EQ(analysis->GetGapDeviations(deviations), 0);
  EXPECT_EQ(deviations.Size(), 2);
}

TEST_F(ContinuityTest, ACornerGivesItsAngleAndOrderZero) {
  const double angle = 10 * QelPI / 180;
  const QelMathPoint corner(3, 1, 2);
  const QelMathPoint end = corner + QelMathVector(std::cos(angle), std::sin(angle), 0) * 4;
  const QelChainRef chain = sample_chains::Polyline(factory, config, {{-2, 1, 2}, corner, end});
  const auto analysis = RunOn(chain.Get(), config);
  QelRawColldouble g1;
  analysis->GetG1Error(g1);
  EXPECT_NEAR(g1[1], angle, 1e-12);
  EXPECT_EQ(analysis->GetContinuity(1), 0);
  EXPECT_EQ(analysis->GetGlobalContinuity(), 0);
  // Filled with -5, which is no order, so that an entry left unwritten cannot pass for a result.
  int orders[2] = {-5, -5};
  const double thresholds[3] = {0, 0, 0};
  chain->ComputeContinuities(thresholds, orders);
  EXPECT_EQ(orders[0], 0);
}

TEST_F(ContinuityTest, AClosedChainHasAClosingVertexThatStartsNoInterval) {
  const QelChainRef square =
      sample_chains::Polyline(factory, config, {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0}}, true);
  std::unique_ptr<QelCurveGContinuity> analysis(
      QelCreateCurveGContinuity(nullptr, square.Get(), config));
  analysis->SetClosed();
  ASSERT_EQ(analysis->Run(), 0);
  QelRawCollint orders, starts;
  analysis->GetGorder(orders);
  EXPECT_EQ(orders, (QelRawCollint{0, 0, 0, 0}));
  analysis->GetStartG1Interval(starts);
  // All four corners turn by 90 degrees, so each side starts an interval. The closing vertex has
  // an order of its own but adds no fifth start.
  EXPECT_EQ(starts, (QelRawCollint{1, 2, 3, 4}));
}

TEST_F(ContinuityTest, ASmallEdgeIsMaskedAndItsNeighboursMeetAcrossIt) {
  const QelChainRef chain = sample_chains::Polyline(
      factory, config, {{0, 0, 0}, {5, 0, 0}, {5.0005, 0.0001, 0}, {9, 0, 0}});
  std::unique_ptr<QelCurveGContinuity> analysis(
      QelCreateCurveGContinuity(nullptr, chain.Get(), config));
  // A finite negative length is answered with 1 instead of raising; Run below works with the 0.01
  // set next.
  EXPECT_EQ(analysis->SetSmallEdgeLength(-1), 1);
  EXPECT_EQ(analysis->SetSmallEdgeLength(0.01), 0);
  ASSERT_EQ(analysis->Run(), 0);
  QelRawCollint small;
  analysis->GetSmallEdgesPositions(small);
  EXPECT_EQ(small, (QelRawCollint{2}));
  int count = 0;
  EXPECT_EQ(analysis->GetNumberOfMaskedVertices(count), 0);
  EXPECT_EQ(count, 1);
  QelRawColldouble g0;
  analysis->GetG0ErrorWithMask(g0);
  ASSERT_EQ(g0.Size(), 1);
  // Edge 2 is about 0.00051 long, under the limit of 0.01. The vertex left therefore compares the
  // end of edge 1 at (5, 0, 0) with the start of edge 3 at (5.0005, 0.0001, 0).
  EXPECT_NEAR(g0[1], std::hypot(0.0005, 0.0001), 1e-12);
}

// A small length that is not finite is refused, and the length set before still masks and counts
// the short edge.
TEST_F(ContinuityTest, SmallLengthsThatAreNotFiniteAreRefused) {
  const QelChainRef chain = sample_chains::Polyline(
      factory, config, {{0, 0, 0}, {5, 0, 0}, {5.0005, 0.0001, 0}, {9, 0, 0}});
  std::unique_ptr<QelCurveGContinuity> analysis(
      QelCreateCurveGContinuity(nullptr, chain.Get(), config));
  std::unique_ptr<QelCurveQualityAnalysis> quality(
      QelCreateCurveQualityAnalysis(config, factory, chain.Get()));
  ASSERT_EQ(analysis->SetSmallEdgeLength(0.01), 0);
  ASSERT_EQ(quality->SetSmallCurveLength(0.01), 0);
  for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    EXPECT_TRUE(
        RaisesCode<QelFrFOpeInputError>(0x20008, [&] { analysis->SetSmallEdgeLength(bad); }));
    EXPECT_TRUE(
        RaisesCode<QelFrFOpeInputError>(0x20008, [&] { quality->SetSmallCurveLength(bad); }));
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { quality->SetSmallArcLength(bad); }));
  }
  ASSERT_EQ(analysis->Run(), 0);
  QelRawCollint small;
  analysis->GetSmallEdgesPositions(small);
  EXPECT_EQ(small, (QelRawCollint{2}));
  ASSERT_EQ(quality->Run(), 0);
  int count = 0;
  quality->GetNbSmallCurves(count);
  EXPECT_EQ(count, 1);
}

TEST_F(ContinuityTest, AMaskedFirstCurveIsMeasuredAtTheEndThatItsVertexJoins) {
  // Two arcs of one unit circle, from angle 0 to 2 and from 2 to 3. With the first masked, its
  // vertex joins both entries, where the curvature vectors point to the centre from angles 0 and 2.
  const QelMathPlane plane(QelMathPoint(2, 1, 0), QelMathI, QelMathJ);
  const QelChainRef chain = QelMakeForwardChain(
      {factory->CreateCircle(1, plane, 0.0, 2.0), factory->CreateCircle(1, plane, 2.0, 3.0)},
      config);
  std::unique_ptr<QelCurveGContinuity> analysis(
      QelCreateCurveGContinuity(nullptr, chain.Get(), config));
  analysis->AddMaskedEdges(QelRawCollint{1});
  ASSERT_EQ(analysis->Run(), 0);
  QelRawColldouble g0, deltas;
  analysis->GetG0ErrorWithMask(g0);
  analysis->GetG2DeltaWithMask(deltas);
  ASSERT_EQ(deltas.Size(), 1);
  // The chord between angles 0 and 2 of a unit circle is 2 sin 1, about 1.683. The curvature
  // vectors have length 1, so their delta has the same value. Measured at the first arc's far end
  // instead, both numbers would be 0.
  EXPECT_NEAR(g0[1], 2 * std::sin(1.0), 1e-12);
  EXPECT_NEAR(deltas[1], 2 * std::sin(1.0), 1e-12);
}

TEST_F(ContinuityTest, GapRatioComparesSquaredNorms) {
  double ratio = 0, gap = 0;
  ComputeVectorsGapRatio({0.2, 0, 0}, {0.25, 0, 0}, 1e-12, nullptr, nullptr, ratio, gap);
  EXPECT_NEAR(gap, 0.2, 1e-12);
  // A null vector against any other gives the largest relative gap for parallel vectors of one
  // sense, 1, and so the ratio 1 / (1 + 1).
  ComputeVectorsGapRatio({0, 0, 0}, {0.25, 0, 0}, 1e-12, nullptr, nullptr, ratio, gap);
  EXPECT_EQ(gap, 1);
  EXPECT_EQ(ratio, 0.5);
  double g2 = 0;
  // Outputs that are not wanted may be null. The threshold is a ratio, not a delta: 0.98 lets
  // curvatures differ by about 2 percent.
  EXPECT_EQ(GetGContinuityThresholds(factory, GetKqfVyrLevel(), nullptr, nullptr, &g2), 0);
  EXPECT_NEAR(g2, 0.98, 1e-12);
}

}  // namespace
}  // namespace galvorn
