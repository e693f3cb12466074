/*
 * Checks the signs that tell which way the chains of a family run relative to a reference chain,
 * given a transversal. The chains are straight, so the expected signs can be worked out from their
 * end points. The layouts in turn make the chains cross the transversal midway, end on it, or have
 * their directions crossed with it.
 */
#include "galvorn/surface/net/orientation_comparison.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"
#include "surface/net/tools/sequence_orientation.h"

namespace galvorn {
namespace {

class OrientationComparisonTest : public GeometryTest {
 protected:
  /// A cubic NURBS of six uniform arcs along the segment.
  QelChainRef Segment(const QelMathPoint& from, const QelMathPoint& to) {
    std::vector<QelMathPoint> poles;
    // Six arcs of degree 3 need 6 + 3 = 9 poles, and the multiplicities add up to 9 + 4 = 13. With
    // the poles in order on one line, the curve keeps to the segment and its direction.
    for (int k = 0; k < 9; ++k) poles.push_back(from + (k / 8.0) * (to - from));
    QelCurve* curve = factory->CreateNurbsCurve(
        test::Knots(3, {0, 1, 2, 3, 4, 5, 6}, {4, 1, 1, 1, 1, 1, 4}), false, poles);
    return QelChainRef::Adopt(CreateCompositeCurve(1, &curve));
  }

  // `reference` counts from 1: in the first test, reference 1 puts a 1 at index 0 and reference 2
  // puts it at index 1.
  std::vector<int> Orientations(std::vector<QelChainRef>& family, int reference,
                                const QelChainRef& transversal) {
    std::vector<QelFrFCompositeCurve*> curves;
    for (QelChainRef& chain : family) curves.push_back(chain.Get());
    const int n = static_cast<int>(curves.size());
    std::unique_ptr<QelFrFCCVsOrientationComparison> comparison(
        QelFrFCreateCCVsOrientationComparison(factory, config, n, curves.data(), reference,
                                              transversal.Get()));
    // Two pointers select the vector's range constructor, which copies the n signs while
    // `comparison` is still alive.
    return {comparison->GetOrientations(), comparison->GetOrientations() + n};
  }
};

TEST_F(OrientationComparisonTest, CrossedChainsFollowTheirDirections) {
  std::vector<QelChainRef> family;
  for (int k = 0; k < 4; ++k) {
    const QelMathPoint left(0, 10.0 * k, 0);
    const QelMathPoint right(100, 10.0 * k, 0);
    family.push_back(k % 2 ? Segment(right, left) : Segment(left, right));
  }
  const QelChainRef transversal = Segment({50, -5, 0}, {50, 35, 0});
  EXPECT_EQ(Orientations(family, 1, transversal), (std::vector<int>{1, -1, 1, -1}));
  EXPECT_EQ(Orientations(family, 2, transversal), (std::vector<int>{-1, 1, -1, 1}));

  std::vector<QelFrFCompositeCurve*> curves;
  for (QelChainRef& chain : family) curves.push_back(chain.Get());
  const int objects = factory->GetNumberOfObjects();
  QelFrFCCVsSequenceOrientation sequence(factory, config, 4, curves.data());
  ASSERT_EQ(sequence.Run(), 0);
  EXPECT_EQ(std::vector<int>(sequence.GetResult(), sequence.GetResult() + 4),
            (std::vector<int>{1, -1, 1, -1}));
  // Counted before Clear: Run itself must leave no additional object in the factory.
  EXPECT_EQ(factory->GetNumberOfObjects(), objects);
  sequence.Clear();
}

TEST_F(OrientationComparisonTest, EndsNearTheTransversalDecideFirst) {
  // Both chains leave the transversal, in opposite directions: their starts lie on it.
  std::vector<QelChainRef> family;
  family.push_back(Segment({0, 0, 0}, {40, 0, 0}));
  family.push_back(Segment({0, 10, 0}, {-40, 10, 0}));
  family.push_back(Segment({-40, 20, 0}, {0, 20, 0}));
  const QelChainRef transversal = Segment({0, -5, 0}, {0, 25, 0});
  // Directions alone (+x, -x, +x) would give 1, -1, 1. The first two start at x = 0 and so agree,
  // while the third ends there and gets -1.
  EXPECT_EQ(Orientations(family, 1, transversal), (std::vector<int>{1, 1, -1}));
}

TEST_F(OrientationComparisonTest, ChainsAlongTheTransversalCompareAcrossIt) {
  // The first chain runs at 45 degrees with the transversal, so directions are crossed with it.
  // The third crosses it in a plane where that product is perpendicular to the others' and stays
  // undecided, as does the one decided from it.
  std::vector<QelChainRef> family;
  family.push_back(Segment({-10, -10, 0}, {10, 10, 0}));
  family.push_back(Segment({30, 10, 0}, {10, -10, 0}));
  family.push_back(Segment({50, 0, -20}, {50, 0, 20}));
  family.push_back(Segment({60, -10, 0}, {80, 10, 0}));
  const QelChainRef transversal = Segment({-30, 0, 0}, {100, 0, 0});
  // Crossed with the transversal's +x, (1, 1, 0) gives -z and (-1, -1, 0) gives +z, hence 1 and
  // -1. The third runs along +z and gives +y, hence 0. The fourth runs like the first, so a direct
  // comparison of those two would give 1.
  EXPECT_EQ(Orientations(family, 1, transversal), (std::vector<int>{1, -1, 0, 0}));
}

}  // namespace
}  // namespace galvorn
