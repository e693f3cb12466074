/*
 * Exercises the net tools that cut, refit and pull composite curves, on small chains whose breaks,
 * knots and lengths can be worked out by hand. A test builds a chain or a multiform, passes it to
 * one tool, then reads back curve counts, orientations, sides, knots or points. Chains made
 * directly with CreateCompositeCurve are raw pointers that a test gives back through Remove or
 * RetireChain, while those from the sample helpers are held by QelChainRef. Integer outputs start
 * at -1, so that an expected 0 can only come from the tool.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/multiform/multiform.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"
#include "surface/net/tools/c2_pieces.h"
#include "surface/net/tools/net_tools.h"

namespace galvorn {
namespace {

// The shared chain has two kinds of break, a C1 knot inside a curve and a corner between two
// curves, so that a test can tell which of them a tool reacts to.
class C2PiecesTest : public GeometryTest {
 protected:
  /// A cubic with a C1 knot at 1 on [0, 3], then a cubic segment from its end, sides -1 and +1.
  QelFrFCompositeCurve* Chain() {
    // Six poles fit the knots: multiplicities 4 + 2 + 4 make 10, less degree 3, less 1. A double
    // knot in a cubic leaves 3 - 2 = 1 continuous derivative.
    const std::vector<QelMathPoint> poles = {{0, 0, 0},   {2, 3, 0}, {4, 3, 1},
                                             {5, 3, 1.5}, {8, 0, 3}, {9, -2, 3}};
    QelCurve* kinked =
        factory->CreateNurbsCurve(test::Knots(3, {0, 1, 3}, {4, 2, 4}), false, poles);
    // The first pole repeats the last one above, which closes the joint. The kinked curve arrives
    // along (1, -2, 0) and this one leaves along (1, 0, 0), so the joint is only C0.
    const std::vector<QelMathPoint> line = {{9, -2, 3}, {10, -2, 3}, {11, -2, 3}, {12, -2, 3}};
    QelCurve* straight = factory->CreateNurbsCurve(test::Knots(3, {0, 1}, {4, 4}), false, line);
    QelCurve* curves[2] = {kinked, straight};
    const QelCrvLimits limits[2] = {kinked->GetLimits(), straight->GetLimits()};
    const int orientations[2] = {1, 1};
    const int sides[2] = {-1, 1};
    // The caller has to release the chain.
    return CreateCompositeCurve(2, curves, limits, orientations, sides);
  }
};

// The knot at 1 divides the first curve while the joint at 3 is already a boundary, so two curves
// become three.
TEST_F(C2PiecesTest, AChainIsCutAtItsBreaksAndKeepsItsSides) {
  QelFrFCompositeCurve* chain = Chain();
  const double length = chain->GetLength();
  int breaks = -1;
  HasC2Breaks(factory, config, 1, &chain, breaks);
  EXPECT_EQ(breaks, 1);
  double parameterTolerance = 0.0;
  double lengthTolerance = 0.0;
  ComputeRefitTolerances(factory, config, chain, parameterTolerance, lengthTolerance);
  // The parameter range 3 + 1 = 4 is shared among the 3 arcs, with 50 steps to an arc: 4 / 150.
  // The length below is divided by the same 150.
  EXPECT_NEAR(parameterTolerance, 4.0 / (50 * 3), 1e-12);  // knots 0, 1, 3, 4
  EXPECT_NEAR(lengthTolerance, length / 150, 1e-9);

  const int before = factory->GetNumberOfObjects();
  SplitCCVInC2Pieces(factory, config, chain);
  ASSERT_EQ(chain->GetNumberOfCurves(), 3);
  EXPECT_EQ(factory->GetNumberOfObjects(), before + 1);  // two curves out, three in
  // Both halves of the first curve inherit its side -1; the straight segment keeps +1.
  const int sides[3] = {-1, -1, 1};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(chain->GetOrientation(i), 1);
    EXPECT_EQ(chain->GetSupportSide(i), sides[i]) << i;
  }
  EXPECT_NEAR(chain->GetLength(), length, 1e-9);
  // The corner between the last two pieces is still there, yet the answer is 0: breaks count
  // inside the curves, not at the joints between them.
  HasC2Breaks(factory, config, 1, &chain, breaks);
  EXPECT_EQ(breaks, 0);
  // The count falls by three, from before + 1 to before - 2, one for each piece.
  RetireChain(factory, chain, nullptr);
  EXPECT_EQ(factory->GetNumberOfObjects(), before - 2);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

// A parameter already on a knot adds nothing, one inside an arc becomes a new knot, and one
// outside the range is brought back to the end in the caller's array.
TEST_F(C2PiecesTest, KnotsMoveOntoTheParameters) {
  const QelMathNurbsMultiForm waves =
      test::WavyForms(test::Knots(3, {0, 1, 2.2, 3, 4}, {4, 1, 1, 1, 4}), 1, false);
  auto* multiForm = new QelFrFNurbsMultiForm(waves);
  const std::unique_ptr<QelFrFNurbsMultiForm> owned(multiForm);
  // On a knot, inside an arc, and beyond the end.
  double params[3] = {1.0, 2.6, 7.5};
  AlignKnotsOnParameters(factory, multiForm, 3, params, 1e-6, 1e-6);
  EXPECT_EQ(params[2], 4.0);
  const QelKnotVector& knots = *multiForm->GetKnotVector();
  const std::vector<double> values(knots.GetKnots(), knots.GetKnots() + knots.GetNumberOfKnots());
  EXPECT_EQ(values, (std::vector<double>{0, 1, 2.2, 2.6, 3, 4}));
  // Knots are numbered from 1, so 2 is the knot at 1.0, which must not gain multiplicity, and 4 is
  // the inserted 2.6.
  EXPECT_EQ(knots.GetKnotMultiplicity(2), 1);
  EXPECT_EQ(knots.GetKnotMultiplicity(4), 1);  // degree - 2
  // The shape is kept: inserting knots changes nothing.
  for (double t : {0.3, 1.5, 2.5, 3.7}) {
    EXPECT_LT(multiForm->EvalPoint(t).DistanceTo(waves.EvalPoint(t)), 1e-9);
  }
}

// With no parameters the C1 knot is not cut either: the copy still has two curves, and it shares
// the second with the source.
TEST_F(C2PiecesTest, ARefitWithoutParametersIsACopy) {
  QelFrFCompositeCurve* chain = Chain();
  QelFrFCompositeCurve* copy = nullptr;
  RefitCCVOnParameters(factory, config, 1e-3, 1e-3, 0, nullptr, chain, copy);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, chain);
  EXPECT_EQ(copy->GetNumberOfCurves(), 2);
  EXPECT_EQ(copy->GetCurve(1), chain->GetCurve(1));
  Remove(copy);
  // The first curve covers 0 to 3 of the chain and the second 3 to 4, so 3.5 falls halfway along
  // the straight segment.
  double params[1] = {3.5};
  QelFrFCompositeCurve* refit = nullptr;
  RefitCCVOnParameters(factory, config, 1e-3, 1e-3, 1, params, chain, refit);
  // Cut at its C1 knot, its C0 joint and the new knot.
  EXPECT_EQ(refit->GetNumberOfCurves(), 3);
  EXPECT_NEAR(refit->GetLength(), chain->GetLength(), 1e-9);
  Remove(refit);
  Remove(chain);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(C2PiecesTest, AChainIsPulledOntoItsCrossings) {
  std::vector<QelMathPoint> poles;
  for (int k = 0; k < 7; ++k) poles.emplace_back(40.0 * k / 6, 0, 0);
  QelCurve* line =
      factory->CreateNurbsCurve(test::Knots(3, {0, 1, 2, 3, 4}, {4, 1, 1, 1, 4}), false, poles);
  QelFrFCompositeCurve* chain = CreateCompositeCurve(1, &line);
  // The targets lie off the line by 0.005 and about 0.022, both within the 0.1 passed to the tool.
  const QelMathPoint onKnot = line->EvalPoint(QelCrvParam(1.0)) + QelMathVector(0, 0.005, 0);
  const QelMathPoint onOther = line->EvalPoint(QelCrvParam(3.0)) + QelMathVector(0, -0.02, 0.01);
  // The first crossing has no inner vertex, so its nearest point to the line is its middle,
  // onKnot. The second has a vertex at onOther, 0.01 in z away from its nearest point, which the
  // 1e-9 check below can tell apart.
  QelChainRef crossings[2] = {
      sample_chains::Polyline(factory, config,
                              {onKnot + QelMathVector(0, 0, -5), onKnot + QelMathVector(0, 0, 5)}),
      sample_chains::Polyline(
          factory, config,
          {onOther + QelMathVector(0, 0, -5), onOther, onOther + QelMathVector(0, 0, 7)})};
  QelFrFCompositeCurve* crossing[2] = {crossings[0].Get(), crossings[1].Get()};
  int splitChanged = -1;
  RecalageOfCCV(factory, config, 2, crossing, 0.1, chain, splitChanged);
  EXPECT_EQ(splitChanged, 0);
  ASSERT_EQ(chain->GetNumberOfCurves(), 1);
  const QelCurve* pulled = chain->GetCurve(0);
  // The pull puts a new curve in the chain instead of moving the poles of the old one.
  EXPECT_NE(pulled, line);
  EXPECT_LT(pulled->EvalPoint(QelCrvParam(1.0)).DistanceTo(onKnot), 1e-9);
  // The knot point of the second crossing wins over its nearest point.
  EXPECT_LT(pulled->EvalPoint(QelCrvParam(3.0)).DistanceTo(onOther), 1e-9);
  RetireChain(factory, chain, nullptr);
}

TEST_F(C2PiecesTest, APulledChainKeepsItsDirection) {
  // A reversed curve: the chain runs from (40, 0, 0) to the origin, and so does its multiform, so
  // the pieces that replace it run forward.
  std::vector<QelMathPoint> poles;
  for (int k = 0; k < 7; ++k) poles.emplace_back(40.0 * k / 6, 0, 0);
  QelCurve* line =
      factory->CreateNurbsCurve(test::Knots(3, {0, 1, 2, 3, 4}, {4, 1, 1, 1, 4}), false, poles);
  const QelCrvLimits limits = line->GetLimits();
  const int orientation = -1;
  // A side of -1 together with a reversed curve shows that the two are handled apart: the
  // orientation turns to +1 and the side stays.
  const int side = -1;
  QelFrFCompositeCurve* chain = CreateCompositeCurve(1, &line, &limits, &orientation, &side);
  // Parameter 1 of the line is 3 out of 4 when counted from the start of the reversed chain.
  const QelMathPoint onKnot = line->EvalPoint(QelCrvParam(1.0)) + QelMathVector(0, 0.005, 0);
  QelChainRef crossings[1] = {sample_chains::Polyline(
      factory, config, {onKnot + QelMathVector(0, 0, -5), onKnot + QelMathVector(0, 0, 5)})};
  QelFrFCompositeCurve* crossing[1] = {crossings[0].Get()};
  int splitChanged = -1;
  RecalageOfCCV(factory, config, 1, crossing, 0.1, chain, splitChanged);
  ASSERT_EQ(chain->GetNumberOfCurves(), 1);
  ASSERT_NE(chain->GetCurve(0), line);
  EXPECT_EQ(chain->GetOrientation(0), 1);
  EXPECT_EQ(chain->GetSupportSide(0), -1);
  QelFrFCCvParam start;
  QelFrFCCvParam end;
  chain->GetLimits(start, end);
  // The adaptation may move the ends by the pull, 0.005.
  EXPECT_LT(chain->EvalPoint(start).DistanceTo(QelMathPoint(40, 0, 0)), 0.01);
  EXPECT_LT(chain->EvalPoint(end).DistanceTo(QelMathPoint(0, 0, 0)), 0.01);
  RetireChain(factory, chain, nullptr);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

// The result is the lowest continuity over the joints of all the chains, capped at 2. A chain with
// a single curve has no joint and leaves it at 2, while one corner brings the whole family down to
// 0.
TEST_F(C2PiecesTest, TheWeakestJointOfAFamily) {
  QelFrFCompositeCurve* corner = Chain();  // the segment leaves at an angle
  QelChainRef smooth = sample_chains::Polyline(factory, config, {{0, 0, 0}, {4, 0, 0}, {9, 0, 0}});
  QelChainRef single = sample_chains::Polyline(factory, config, {{0, 1, 0}, {4, 1, 0}});
  QelFrFCompositeCurve* one[1] = {single.Get()};
  int continuity = -1;
  GetMinimalContinuity(factory, 1, one, continuity);
  EXPECT_EQ(continuity, 2);
  QelFrFCompositeCurve* both[2] = {smooth.Get(), single.Get()};
  GetMinimalContinuity(factory, 2, both, continuity);
  EXPECT_EQ(continuity, 2);  // collinear segments: no curvature on either side
  QelFrFCompositeCurve* all[3] = {smooth.Get(), corner, single.Get()};
  GetMinimalContinuity(factory, 3, all, continuity);
  EXPECT_EQ(continuity, 0);
  Remove(corner);
}

}  // namespace
}  // namespace galvorn
