/*
 * Checks the helpers that release net chains and arrays, the search for the closest points of two
 * chains, and the projection of curve derivatives off a normal or onto a surface. The release
 * cases compare the factory's object count before and after a call, and expect the caller's
 * pointer to be null afterwards. The derivative cases work without the factory, against central
 * differences or vectors known in closed form.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/multiform/multiform.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"
#include "surface/net/tools/knot_insertion_at_min_distance.h"
#include "surface/net/tools/multiform_utilities.h"
#include "surface/net/tools/release_helpers.h"

namespace galvorn {
namespace {

class ReleaseHelpersTest : public GeometryTest {
 protected:
  // A chain of one line whose length is sqrt(7^2 + 1^2) = sqrt(50) for every y. The line is a
  // factory object of its own, so it can outlast its chain.
  QelFrFCompositeCurve* Segment(double y) {
    QelCurve* line = factory->CreateLine(QelMathPoint(0, y, 1), QelMathPoint(7, y, 2));
    return CreateCompositeCurve(1, &line);
  }
};

TEST_F(ReleaseHelpersTest, ModesDecideWhatLeavesTheFactory) {
  // Mode, curves left in the factory afterwards out of two.
  const int cases[][2] = {
      {kNetKeepChains, 2}, {kNetReleaseWithCurves, 0}, {kNetReleaseChainOnly, 2}};
  for (const auto& [mode, left] : cases) {
    // Read anew in each round, before the segments are made, because lines left by an earlier mode
    // would otherwise be counted again.
    const int before = factory->GetNumberOfObjects();
    auto** chains = new QelFrFCompositeCurve* [3] { Segment(1), nullptr, Segment(2) };
    // Copies are needed because the call nulls `chains`, while the keeping mode leaves both chains
    // for the test to measure and remove. The null slot between them must be skipped.
    QelFrFCompositeCurve* kept[2] = {chains[0], chains[2]};
    ReleaseNetCCVArray(factory, 3, mode, chains);
    EXPECT_EQ(chains, nullptr);
    if (mode == kNetKeepChains) {
      EXPECT_NEAR(kept[1]->GetLength(), std::sqrt(50.0), 1e-12);  // still alive
      for (QelFrFCompositeCurve* chain : kept) Remove(chain);
    }
    // In the keeping mode the loop above has already removed the chains, so here too the two
    // objects left are the lines.
    EXPECT_EQ(factory->GetNumberOfObjects(), before + left) << mode;
  }
  // Null chains and null arrays must be accepted; returning normally is the whole check.
  QelFrFCompositeCurve* none = nullptr;
  ReleaseNetCCV(factory, kNetReleaseWithCurves, none);
  QelFrFCompositeCurve** noArray = nullptr;
  ReleaseNetCCVArray(factory, 2, kNetReleaseWithCurves, noArray);
}

TEST(ReleaseHelpersArraysTest, RowsAndObjectsAreFreedWithTheirArrays) {
  auto** rows = new QelFrFCCvParam* [3] { new QelFrFCCvParam[2], nullptr, new QelFrFCCvParam[2] };
  DeleteRowArray(3, rows);
  EXPECT_EQ(rows, nullptr);
  // A count of 0 leaves no rows to visit, yet the array pointer must still be nulled.
  auto** outer = new QelFrFCCvParam* [1] { nullptr };
  DeleteRowArray(0, outer);
  EXPECT_EQ(outer, nullptr);

  struct Counted {
    explicit Counted(int& count) : _Count(count) {}
    // Counts through a reference, so the tally outlives the objects: two objects and one null slot
    // give 2.
    virtual ~Counted() { ++_Count; }
    int& _Count;
  };
  int destroyed = 0;
  auto** objects = new Counted* [3] { new Counted(destroyed), nullptr, new Counted(destroyed) };
  DeleteObjectArray(3, objects);
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(objects, nullptr);
}

class MinDistancePointTest : public GeometryTest {};

TEST_F(MinDistancePointTest, CrossingChainsMeetAtTheirCrossing) {
  // The lines share z = 3 and cross at x = 4, y = 2, inside both: 3 units along the first and 5
  // along the second.
  QelCurve* first = factory->CreateLine(QelMathPoint(1, 2, 3), QelMathPoint(11, 2, 3));
  QelCurve* second = factory->CreateLine(QelMathPoint(4, -3, 3), QelMathPoint(4, 17, 3));
  QelChainRef a = QelChainRef::Adopt(CreateCompositeCurve(1, &first));
  QelChainRef b = QelChainRef::Adopt(CreateCompositeCurve(1, &second));
  QelFrFKnotInsertionAtMinDistPoint meeting(factory, a.Get(), b.Get(), config);
  EXPECT_NEAR(meeting.GetMinDist(), 0.0, 1e-9);
  QelMathPoint onFirst;
  QelMathPoint onSecond;
  a->EvalPoint(*meeting._ParamOnFirst, onFirst);
  b->EvalPoint(*meeting._ParamOnSecond, onSecond);
  EXPECT_NEAR(onFirst.DistanceTo(QelMathPoint(4, 2, 3)), 0.0, 1e-9);
  EXPECT_NEAR(onSecond.DistanceTo(QelMathPoint(4, 2, 3)), 0.0, 1e-9);
}

TEST(MultiformUtilitiesTest, FirstDerivativeLosesItsNormalPart) {
  const QelFrFNurbsMultiForm multiForm(test::WavyForms(test::UnevenCubicKnots(), 1, true));
  // Deliberately not a unit vector: removing (d1.n) n without dividing by n.n = 4 would leave z at
  // -3 times its value instead of 0.
  const double normal[3] = {0.0, 0.0, 2.0};
  double projected[3];
  double d1[3];
  double d2[3];
  ProjectFirstDerivative(&multiForm, 4.1, normal, projected, d1, d2);
  // Central differences of the points.
  const double h = 1e-4;
  const QelMathPoint ahead = multiForm.EvalPoint(4.1 + h);
  const QelMathPoint here = multiForm.EvalPoint(4.1);
  const QelMathPoint behind = multiForm.EvalPoint(4.1 - h);
  // The second difference divides by h * h = 1e-8, which magnifies rounding, hence its looser
  // tolerance of 1e-3 against 1e-6 for the first.
  const QelMathVector first = (ahead - behind) / (2 * h);
  const QelMathVector second = ((ahead - here) - (here - behind)) / (h * h);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(d1[k], first.Data()[k], 1e-6 * (1 + first.Norm()));
    EXPECT_NEAR(d2[k], second.Data()[k], 1e-3 * (1 + second.Norm()));
  }
  EXPECT_EQ(projected[2], 0.0);
  EXPECT_EQ(projected[0], d1[0]);
  EXPECT_EQ(projected[1], d1[1]);
}

TEST(MultiformUtilitiesTest, SecondDerivativesOnASurface) {
  // A plane spanned by uneven, skew vectors: the result is the projection of the target.
  const double plane[15] = {2, 0, 0, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The plane's first two vectors, (2, 0, 0) and (1, 3, 0), span z = 0, so only the 7 is lost. Its
  // second derivatives are zero, so d1 adds nothing.
  const double target[3] = {1.5, -4, 7};
  const double d1[3] = {1, 1, 0};
  double out[3];
  ProjectSecondDerivativeOnSurface(1e-12, d1, plane, target, out);
  EXPECT_NEAR(out[0], 1.5, 1e-12);
  EXPECT_NEAR(out[1], -4, 1e-12);
  EXPECT_NEAR(out[2], 0, 1e-12);

  // The cylinder of radius 5 about z at angle 0.3: a curve on it with first derivative
  // alpha S_u + beta S_v has second derivative alpha^2 S_uu + gamma S_u + eta S_v.
  const double c = std::cos(0.3);
  const double s = std::sin(0.3);
  // Packed by threes: S_u, S_v, S_uu, then the two remaining second derivatives, both zero on a
  // cylinder.
  const double cylinder[15] = {-5 * s, 5 * c, 0, 0, 0, 1, -5 * c, -5 * s, 0, 0, 0, 0, 0, 0, 0};
  const double alpha = 0.7;
  const double beta = -1.2;
  const double gamma = 0.25;
  const double eta = 3.0;
  double onSurface[3];
  for (int k = 0; k < 3; ++k) {
    onSurface[k] = alpha * alpha * cylinder[6 + k] + gamma * cylinder[k] + eta * cylinder[3 + k];
  }
  // The target already has the form required on the surface, with 0.7^2 = 0.49 of S_uu, so it must
  // come back unchanged.
  SecondDerivativeOnSurface(1e-12, alpha, beta, cylinder, onSurface, out);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], onSurface[k], 1e-12);
  // The same alpha and beta given as a vector, which the call must resolve along S_u and S_v; S_u
  // has no z part, so z is beta alone.
  const double curveD1[3] = {alpha * cylinder[0], alpha * cylinder[1], beta};
  ProjectSecondDerivativeOnSurface(1e-12, curveD1, cylinder, onSurface, out);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], onSurface[k], 1e-12);
}

}  // namespace
}  // namespace galvorn
