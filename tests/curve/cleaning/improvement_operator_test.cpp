/*
 * Exercises the operator that joins, smooths and reduces a sequence of curves, from its setters
 * and internal maps to whole runs. The fixture builds cubics with a chosen gap and kink at their
 * joints, Operator wraps them with the current configuration, and Result fetches the output and
 * measures gaps, angles and points in the chain's direction. Setters go between creation and Run,
 * and results are fetched after Run returns 0. Where the inner bookkeeping is tested,
 * QelCurvesImprovementCx2 is used directly. Several tests also count the factory's objects to show
 * that nothing but new result curves stays behind.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "curve/cleaning/improvement/curves_improvement_operator.h"
#include "galvorn/curve/cleaning/improvement/chain_deletion.h"
#include "galvorn/curve/cleaning/improvement/curves_improvement.h"
#include "galvorn/curve/cleaning/improvement/fixed_data.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/hybrid_curves.h"
#include "galvorn/curve/query/localizer.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

/// The curves, limits and orientations that an operator gives back, with the limits freed.
struct Result {
  // The lists count from 1, as do the index arguments of the methods below. curveIndexes has one
  // entry per input curve: the number of its result curve, 0 for a curve that was left as it is,
  // -1 for one that was dropped.
  QelListPtrQelCurve curves;
  QelListPtrQelCrvLimits limits;
  QelRawCollint orientations;
  QelRawCollint curveIndexes;
  QelRawCollint sharedIndexes;

  explicit Result(QelCurvesImprovement& op) {
    op.GetResult(curves, limits, orientations, curveIndexes, sharedIndexes);
  }
  ~Result() {
    // GetResult hands over the limits, which are deleted here, and this is why copying is ruled
    // out; the curves belong to the factory and are left alone.
    for (QelCrvLimits* l : limits) delete l;
  }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  int Size() const { return curves.Size(); }
  /// The point at the start (end) of curve i, from 1, in the chain's direction.
  QelMathPoint Start(int i) const { return At(i, orientations[i] >= 0 ? 0.0 : 1.0); }
  QelMathPoint End(int i) const { return At(i, orientations[i] >= 0 ? 1.0 : 0.0); }
  QelMathVector StartTangent(int i) const { return Tangent(i, orientations[i] >= 0 ? 0.0 : 1.0); }
  QelMathVector EndTangent(int i) const { return Tangent(i, orientations[i] >= 0 ? 1.0 : 0.0); }
  QelMathPoint At(int i, double ratio) const {
    // The ratio is taken inside the result's limits, 0 at the low one and 1 at the high one.
    return curves[i]->EvalPoint(QelCrvParam(ratio, *limits[i]));
  }
  QelMathVector Tangent(int i, double ratio) const {
    // Normalised, so the angles compare directions only, then turned into the chain's direction.
    // The derivative must not be zero.
    QelMathVector d = curves[i]->EvalFirstDeriv(QelCrvParam(ratio, *limits[i]));
    d.Normalize();
    return orientations[i] >= 0 ? d : -d;
  }
  double LargestGap(bool closed) const {
    double gap = 0;
    // Joint i lies between curves i and i + 1; the closing joint goes from the last curve to the
    // first, so `closed` needs a result with at least one curve.
    for (int i = 1; i < Size(); ++i) gap = std::max(gap, (End(i) - Start(i + 1)).Norm());
    if (closed) gap = std::max(gap, (End(Size()) - Start(1)).Norm());
    return gap;
  }
  double LargestAngle(bool closed) const {
    double angle = 0;
    auto between = [](const QelMathVector& a, const QelMathVector& b) {
      return std::atan2(a.Cross(b).Norm(), a.Dot(b));
    };
    for (int i = 1; i < Size(); ++i)
      angle = std::max(angle, between(EndTangent(i), StartTangent(i + 1)));
    if (closed) angle = std::max(angle, between(EndTangent(Size()), StartTangent(1)));
    return angle;
  }
};

class CurvesImprovementTest : public GeometryTest {
 protected:
  /// A smooth space curve, sampled by the fixtures.
  static QelMathPoint Base(double x) {
    return QelMathPoint(x, 2 * std::sin(x / 8), 0.3 * std::cos(x / 11));
  }
  static QelMathVector BaseTangent(double x) {
    return QelMathVector(1, 0.25 * std::cos(x / 8), -0.3 / 11 * std::sin(x / 11));
  }

  /// Cubic i interpolates the base from x = 10 i to 10 i + 10. From the second on, its start is
  /// moved sideways by `gap` and its start tangent turned by `kink` degrees.
  QelCurve* Cubic(int i, double gap, double kink) {
    const double a = 10.0 * i;
    const double b = a + 10;
    QelMathPoint p0 = Base(a);
    // A cubic Bezier leaves its end with 3 (P1 - P0); with a span of 10 in x the inner poles
    // therefore lie 10 / 3 along the tangent.
    QelMathVector t0 = BaseTangent(a) * (10.0 / 3);
    const QelMathPoint p3 = Base(b);
    const QelMathVector t3 = BaseTangent(b) * (10.0 / 3);
    // Cubic 0 ignores `gap` and `kink`. For the others the end stays on the base, so the distance
    // from the end of cubic i - 1 to the start of cubic i is `gap`.
    if (i > 0) {
      QelMathVector side = t0.Cross(QelMathVector(0, 0, 1));
      side.Normalize();
      p0 = p0 + side * gap;
      const double c = std::cos(kink * QelPI / 180);
      const double s = std::sin(kink * QelPI / 180);
      t0 = QelMathVector(c * t0.GetX() - s * t0.GetY(), s * t0.GetX() + c * t0.GetY(), t0.GetZ());
    }
    const std::vector<QelMathPoint> poles = {p0, p0 + t0, p3 - t3, p3};
    return factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(3, 0.0, 1.0), false, poles);
  }

  std::unique_ptr<QelCurvesImprovement> Operator(const QelListPtrQelCurve& curves) {
    return std::unique_ptr<QelCurvesImprovement>(
        QelPrivCreateCurvesImprovement(config, factory, &curves, nullptr, nullptr));
  }

  /// The largest distance from samples of the input curves to the nearest result curve.
  double Deviation(const QelListPtrQelCurve& input, const Result& result) {
    // Each of 101 samples per input curve is held against the nearest result curve, whichever it
    // is, so merged or renumbered curves need no mapping. Parts of the result far from the input
    // do not show.
    double largest = 0;
    for (const QelCurve* curve : input) {
      const QelCrvLimits limits = curve->GetLimits();
      for (int s = 0; s <= 100; ++s) {
        const QelMathPoint p = curve->EvalPoint(QelCrvParam(s / 100.0, limits));
        double nearest = 1e30;
        for (int i = 1; i <= result.Size(); ++i) {
          std::unique_ptr<QelDistanceMinPtCrv> distance(
              QelCreateDistanceMin(factory, config, p, result.curves[i]));
          // Without the limits the distance could be taken to a part of the curve outside the
          // result.
          distance->SetLimits(*result.limits[i]);
          distance->Run();
          nearest = std::min(nearest, distance->GetDistance());
        }
        largest = std::max(largest, nearest);
      }
    }
    return largest;
  }
};

// ---- Options and defaults ----

TEST_F(CurvesImprovementTest, DefaultsFollowTheLevel) {
  const QelListPtrQelCurve curves{Cubic(0, 0, 0), Cubic(1, 0, 0)};
  struct Case {
    short level;
    int degree, priority, local, global;
  };
  // Level 0 and the one just below the switch share one set of defaults, the switch itself and the
  // current level the other; both thresholds are the same for the four.
  for (const Case& c :
       {Case{0, 11, 1, 0, 0}, Case{QelVyrVersionLevel_CleanCurve_OptimLocGlob - 1, 11, 1, 0, 0},
        Case{QelVyrVersionLevel_CleanCurve_OptimLocGlob, 7, 0, 1, 1},
        Case{GetKqfVyrLevel(), 7, 0, 1, 1}}) {
    std::unique_ptr<QelCurvesImprovement> op(QelPrivCreateCurvesImprovement(
        GetVyrSoftwareConfiguration(c.level), factory, &curves, nullptr, nullptr));
    EXPECT_EQ(op->GetMaxDegree(), c.degree) << c.level;
    EXPECT_EQ(op->GetPriority(), c.priority) << c.level;
    EXPECT_EQ(op->GetLocalOptimization(), c.local) << c.level;
    EXPECT_EQ(op->GetGlobalOptimization(), c.global) << c.level;
    EXPECT_NEAR(op->GetG0Threshold(), 0.001, 1e-15);
    EXPECT_NEAR(op->GetG1Threshold(), 0.5, 1e-12);
  }
}

TEST_F(CurvesImprovementTest, SettersCheckTheirLists) {
  // Three curves have four vertices, and the ratio and target lists carry one entry per vertex:
  // four ratios are accepted, three or a null list are refused with 1.
  const QelListPtrQelCurve curves{Cubic(0, 0, 0), Cubic(1, 0, 0), Cubic(2, 0, 0)};
  auto op = Operator(curves);
  QelRawColldouble four{1, 1, 1, 1};
  QelRawColldouble three{1, 1, 1};
  EXPECT_EQ(op->SetTangentRatios(&four), 0);
  EXPECT_EQ(op->SetTangentRatios(&three), 1);
  EXPECT_EQ(op->SetTangentRatios(nullptr), 1);

  QelListPtrQelGeometry targets{nullptr, nullptr, nullptr, nullptr};
  QelListPtrQelGeometry others{nullptr, nullptr, nullptr, nullptr};
  QelMathPlane plane;
  QelListPtrQelMathPlane planes{&plane, &plane, &plane, &plane};
  QelListPtrQelMathPlane shortPlanes{&plane};
  EXPECT_EQ(op->SetG0Target(&targets), 0);
  // With a list other than the one given to SetG0Target the planes are refused with 2; without a
  // list the same planes pass. A single plane for four vertices is refused too.
  EXPECT_EQ(op->SetG1Target(&others, &planes, nullptr), 2);
  EXPECT_EQ(op->SetG1Target(nullptr, &shortPlanes, nullptr), 2);
  EXPECT_EQ(op->SetG1Target(nullptr, &planes, nullptr), 0);

  op->SetG2Threshold(0);
  EXPECT_GT(op->GetG2Threshold(), 0);
  op->SetHybridMode2D3D(2);
  // Setting hybrid mode 2 also moves local optimisation from its default 1 to 2.
  EXPECT_EQ(op->GetLocalOptimization(), 2);
  op->SetSmallLength(0.1, false);
  bool absolute = true;
  EXPECT_EQ(op->GetSmallLength(absolute), 0.1);
  EXPECT_FALSE(absolute);

  const QelListPtrQelCurve none;
  auto empty = Operator(none);
  EXPECT_EQ(empty->SetTangentRatios(&four), 2);
  EXPECT_EQ(empty->SetG0Target(&targets), 2);
}

TEST_F(CurvesImprovementTest, GlobalShareGrowsWithTheDeformation) {
  const QelListPtrQelCurve curves{Cubic(0, 0, 0), Cubic(1, 0, 0)};
  QelCurvesImprovementCx2 op(config, factory, &curves, nullptr, nullptr);
  const double r = factory->GetResolution(0);
  struct Case {
    double resolutions, share;
  };
  // The share is 0 at 4 and 5 resolutions, then 7.5 gives 0.1 and 10 gives 0.2. At 30 it is 0.2 +
  // 0.2333 = 0.4333, halfway to the 0.6667 expected at 100.
  for (const Case& c : {Case{4, 0}, Case{5, 0}, Case{7.5, 0.1}, Case{10, 0.2},
                        Case{30, 0.2 + 0.4666666666666666 * 0.5}, Case{100, 0.6666666666666666}}) {
    op.SetMaxDeformation(c.resolutions * r);
    EXPECT_NEAR(op.GetGlobalOptimizationShare(), c.share, 1e-12) << c.resolutions;
  }
}

TEST_F(CurvesImprovementTest, HistoryFollowsTheStepMaps) {
  const QelListPtrQelCurve curves{Cubic(0, 0, 0), Cubic(1, 0, 0), Cubic(2, 0, 0), Cubic(3, 0, 0)};
  QelCurvesImprovementCx2 op(config, factory, &curves, nullptr, nullptr);
  // A map has one entry per curve of the chain the step received; a 0 leaves the history of its
  // curve alone.
  const int zeros[] = {0, 0, 0, 0};
  EXPECT_EQ(op.UpdateCurveHistory(4, zeros), 0);
  EXPECT_EQ(op.GetCurveHistory(), (std::vector<int>{0, 0, 0, 0}));
  // The second curve is rebuilt, the fourth continues the third.
  const int map[] = {0, 2, 3, -2};
  EXPECT_EQ(op.UpdateCurveHistory(4, map), 0);
  EXPECT_EQ(op.GetCurveHistory(), (std::vector<int>{0, 2, 3, -2}));
  // The next step sees three curves: a map with an entry more is not consumed whole.
  const int next[] = {1, 0, 0, 0};
  // The fourth curve was absorbed, so three entries are used and the fourth is left over, which
  // gives 2. The three were applied all the same: the first curve is now marked 1 and the rest
  // keep their marks.
  EXPECT_EQ(op.UpdateCurveHistory(4, next), 2);
  EXPECT_EQ(op.GetCurveHistory(), (std::vector<int>{1, 2, 3, -2}));
}

TEST_F(CurvesImprovementTest, FixedLinesFollowTheHistoryToTheCurrentChain) {
  QelCurve* first = Cubic(0, 0, 0);
  QelLine* line = factory->CreateLine(Base(10), Base(20));
  QelCurve* last = Cubic(2, 0, 0);
  const QelListPtrQelCurve curves{first, line, last};
  QelCurvesImprovementCx2 op(config, factory, &curves, nullptr, nullptr);
  op.SetFixedLines(2);
  // The first curve is gone: the line now comes first.
  const int map[] = {-1, 0, 0};
  ASSERT_EQ(op.UpdateCurveHistory(3, map), 0);
  QelCurve* rest[] = {line, last};
  const QelChainRef current = QelChainRef::Adopt(CreateCompositeCurve(2, rest));
  std::unique_ptr<QelFixedData> fixed;
  op.BuildFixedData(current.Get(), QelCurvesImprovementCx2::StepMode::kSmallCurves, fixed);
  ASSERT_TRUE(fixed);
  // The line was curve 1 of the input and is curve 0 here; without the -1 in the history it would
  // be sought at the old index, where the free cubic now stands.
  EXPECT_GT(fixed->GetNbFixedCurve(0), 0);
  EXPECT_EQ(fixed->GetNbFixedCurve(1), 0);
}

TEST_F(CurvesImprovementTest, FixedPointsGoToTheNearerEndOfTheirNewCurve) {
  QelLine* first = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(10, 0, 0));
  QelLine* second = factory->CreateLine(QelMathPoint(10, 0, 0), QelMathPoint(10, 8, 0));
  const QelListPtrQelCurve curves{first, second};
  QelCurvesImprovementCx2 op(config, factory, &curves, nullptr, nullptr);
  // Same geometry but another object: the fixed parameters still refer to `first` and must be
  // moved over to it.
  QelLine* replacement = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(10, 0, 0));
  QelCurve* converted[] = {replacement, second};
  const QelChainRef chain = QelChainRef::Adopt(CreateCompositeCurve(2, converted));
  // Halfway, at x = 5, both ends are equally near and the start is expected; 0.9 of the length, at
  // x = 9, goes to the end.
  QelCrvParam middle =
      first->CreateParam(first->GetLimits().GetLowValue() + first->GetLimits().GetLength() / 2);
  QelCrvParam nearEnd =
      first->CreateParam(first->GetLimits().GetLowValue() + first->GetLimits().GetLength() * 0.9);
  QelListPtrQelCrvParam points{&middle, &nearEnd};
  op.SetFixedPoints(&points);
  // The parameters that the list points to are rewritten in place, both value and reference.
  ASSERT_EQ(op.ReportFixedPoints(op.GetInputCCV(), chain.Get()), 0);
  EXPECT_EQ(middle.GetReference(), replacement->GetLimits().GetReference());
  EXPECT_EQ(middle.GetParam(),
            chain->GetCurveExtremityParam(0, QelFrFCompositeCurve::kStart).GetParam());
  EXPECT_EQ(nearEnd.GetParam(),
            chain->GetCurveExtremityParam(0, QelFrFCompositeCurve::kEnd).GetParam());
  EXPECT_EQ(op.ReportFixedPoints(nullptr, chain.Get()), 1);
}

TEST_F(CurvesImprovementTest, HybridCutsGoWhereOnlyOneSideKeptAVertex) {
  // A line of length 30 in equal parts: one vertex at 15 for two, vertices at 10 and 20 for three.
  auto segments = [&](int count) {
    std::vector<QelCurve*> lines;
    for (int i = 0; i < count; ++i) {
      lines.push_back(factory->CreateLine(QelMathPoint(10.0 * i * 3 / count, 0, 0),
                                          QelMathPoint(10.0 * (i + 1) * 3 / count, 0, 0)));
    }
    return QelChainRef::Adopt(CreateCompositeCurve(count, lines.data()));
  };
  const QelListPtrQelCurve curves{Cubic(0, 0, 0), Cubic(1, 0, 0), Cubic(2, 0, 0)};
  QelCurvesImprovementCx2 op(config, factory, &curves, nullptr, nullptr);
  const QelChainRef chains[] = {segments(1), segments(2), segments(3)};
  struct Case {
    std::vector<int> a, b;  // the 3D and the 2D reduction maps
    int n3D, n2D;           // the curves of the reduced chains
    int code;
    int cuts3D, cuts2D;
  };
  // In {1, -2, 3} the second curve is merged into the first, so that side lost the vertex at x =
  // 10 and has two curves. The 3D side is cut if it alone lost the vertex, the 2D side in the
  // mirrored case, and neither if both lost it. A 3D map that starts with 0 gives 2; a curve count
  // that disagrees with its map gives 3 for 3D and 4 for 2D.
  for (const Case& c :
       {Case{{1, -2, 3}, {1, 2, 3}, 2, 3, 0, 1, 0}, Case{{1, 2, 3}, {1, -2, 3}, 3, 2, 0, 0, 1},
        Case{{1, -2, -2}, {1, -2, -2}, 1, 1, 0, 0, 0}, Case{{0, -2, 3}, {1, 2, 3}, 2, 3, 2, 0, 0},
        Case{{1, -2, 3}, {1, 2, 3}, 3, 3, 3, 0, 0},
        Case{{1, -2, -2}, {1, -2, -2}, 1, 2, 4, 0, 0}}) {
    const QelFrFCompositeCurve* reduced3D = chains[c.n3D - 1].Get();
    const QelFrFCompositeCurve* reduced2D = chains[c.n2D - 1].Get();
    std::vector<QelMathPoint> cuts3D, cuts2D;
    QelRawCollint curves3D, curves2D;
    EXPECT_EQ(op.RemainingPointsOnOnlyOneReducedCCV(3, c.a.data(), c.b.data(), reduced3D, reduced2D,
                                                    cuts3D, curves3D, cuts2D, curves2D),
              c.code);
    if (c.code != 0) continue;
    EXPECT_EQ(static_cast<int>(cuts3D.size()), c.cuts3D);
    EXPECT_EQ(static_cast<int>(cuts2D.size()), c.cuts2D);
    // The cut lies at the surviving vertex of the other side, at x = 10.
    for (const QelMathPoint& p : cuts3D) EXPECT_NEAR(p.GetX(), 10, 1e-12);
    for (const QelMathPoint& p : cuts2D) EXPECT_NEAR(p.GetX(), 10, 1e-12);
  }
}

// ---- Bad input ----

TEST_F(CurvesImprovementTest, BadInputIsRefusedWithItsCode) {
  const QelListPtrQelCurve curves{Cubic(0, 0.005, 0), Cubic(1, 0.005, 0.3)};
  EXPECT_EQ(QelPrivCreateCurvesImprovement(config, nullptr, &curves, nullptr, nullptr), nullptr);
  EXPECT_EQ(QelPrivCreateCurvesImprovement(config, factory, nullptr, nullptr, nullptr), nullptr);

  const QelRawCollint oneOrientation{1};
  // Creation accepts one orientation for two curves; the mismatch comes out of Run.
  std::unique_ptr<QelCurvesImprovement> sizes(
      QelPrivCreateCurvesImprovement(config, factory, &curves, nullptr, &oneOrientation));
  EXPECT_EQ(sizes->Run(), 1);

  // The cubics run over [0, 1]. An excess of 0.0005, about 0.005 in length, is tolerated, while
  // 0.01, about 0.1 in length, gives 16.
  QelCrvLimits inside(0.0, 1.0);
  QelCrvLimits slightlyBeyond(0.0, 1.0005);
  QelCrvLimits beyond(0.0, 1.01);
  const QelListPtrQelCrvLimits nudged{&inside, &slightlyBeyond};
  const QelListPtrQelCrvLimits refused{&inside, &beyond};
  std::unique_ptr<QelCurvesImprovement> moved(
      QelPrivCreateCurvesImprovement(config, factory, &curves, &nudged, nullptr));
  moved->SetMaxDeformation(0.02);
  moved->SetG0Threshold(0.01);
  EXPECT_EQ(moved->Run(), 0);
  std::unique_ptr<QelCurvesImprovement> outside(
      QelPrivCreateCurvesImprovement(config, factory, &curves, &refused, nullptr));
  EXPECT_EQ(outside->Run(), 16);

  // The parameter belongs to a curve that is not in the chain, so it cannot be placed and gives
  // 20.
  QelCurve* stranger = Cubic(5, 0, 0);
  QelCrvParam onStranger = stranger->CreateParam(0.5);
  QelListPtrQelCrvParam points{&onStranger};
  auto fixedElsewhere = Operator(curves);
  fixedElsewhere->SetFixedPoints(&points);
  EXPECT_EQ(fixedElsewhere->Run(), 20);

  // Hybrid mode without a localizer gives 100; with one, a priority of 1 is refused with 101. The
  // default priority at the current level is 0.
  auto hybrid = Operator(curves);
  hybrid->SetHybridMode2D3D(1);
  EXPECT_EQ(hybrid->Run(), 100);
  QelPlane* plane = factory->CreatePlane(QelMathPlane());
  QelGeometricLocalizer2DFrom3D localizer(factory, config, plane, nullptr);
  auto withPriority = Operator(curves);
  withPriority->SetHybridMode2D3D(1);
  withPriority->SetLocalizer(&localizer);
  withPriority->SetPriority(1);
  EXPECT_EQ(withPriority->Run(), 101);
}

// ---- Whole runs ----

TEST_F(CurvesImprovementTest, OpenChainIsJoinedWithinTheDeformation) {
  // Both joints are 0.005 apart and kinked by 0.3 degrees, within the thresholds of 0.01 and 1
  // degree. The first cubic ignores its gap and kink.
  const QelListPtrQelCurve curves{Cubic(0, 0.005, 0.3), Cubic(1, 0.005, 0.3), Cubic(2, 0.005, 0.3)};
  for (int global : {0, 1}) {
    auto op = Operator(curves);
    op->SetG0Threshold(0.01);
    op->SetG1Threshold(1);
    op->SetMaxDeformation(0.02);
    op->SetGlobalOptimization(global);
    ASSERT_EQ(op->Run(), 0) << global;
    const Result result(*op);
    ASSERT_EQ(result.Size(), 3);
    EXPECT_LE(result.LargestGap(false), 1e-9) << global;
    EXPECT_LE(result.LargestAngle(false), 1e-8) << global;
    // The allowance of 0.02 may be exceeded by 1 percent, or by 5 percent with the global step.
    const double bound = global ? 0.021 : 0.0202;
    EXPECT_LE(Deviation(curves, result), bound) << global;
    const double measured = op->GetMaxDeformation();
    // To close a gap of 0.005 at least one side moves by 0.0025 or more, so a measure under 0.002
    // could not be right.
    EXPECT_GE(measured, 0.002) << global;
    EXPECT_LE(measured, bound) << global;
    EXPECT_EQ(op->GetMaxDeformation(), measured);
  }
}

TEST_F(CurvesImprovementTest, FixedPointStaysAndTheCallersParameterIsLeftAsItIs) {
  const QelListPtrQelCurve curves{Cubic(0, 0.005, 0.3), Cubic(1, 0.005, 0.3), Cubic(2, 0.005, 0.3)};
  const QelMathPoint joint = curves[1]->EvalPoint(curves[1]->GetLimits().GetHigh());
  // The fixed point is the end of the first cubic, so the second has to cover the whole gap of
  // 0.005.
  QelCrvParam fixed = curves[1]->GetLimits().GetHigh();
  // The first cubic may be replaced during the run, yet the caller's parameter must keep its value
  // and its reference; the copy is there to compare.
  const QelCrvParam given = fixed;
  QelListPtrQelCrvParam points{&fixed};
  auto op = Operator(curves);
  op->SetFixedPoints(&points);
  op->SetG0Threshold(0.01);
  op->SetG1Threshold(1);
  op->SetMaxDeformation(0.02);
  ASSERT_EQ(op->Run(), 0);
  EXPECT_EQ(fixed.GetParam(), given.GetParam());
  EXPECT_EQ(fixed.GetReference(), given.GetReference());
  const Result result(*op);
  ASSERT_EQ(result.Size(), 3);
  EXPECT_LE((result.End(1) - joint).Norm(), 1e-9);
  EXPECT_LE(result.LargestGap(false), 1e-9);
}

TEST_F(CurvesImprovementTest, ClosedLoopIsClosedAndKeepsItsFixedCurve) {
  // Four cubics round a loop of radius 20, the last three moved and kinked at their starts.
  auto loopPoint = [](double a) {
    return QelMathPoint(20 * std::cos(a), 15 * std::sin(a), 0.1 * a);
  };
  auto loopTangent = [](double a) {
    return QelMathVector(-20 * std::sin(a), 15 * std::cos(a), 0.1);
  };
  QelListPtrQelCurve curves;
  for (int i = 0; i < 4; ++i) {
    const double a = i * QelPIBY2;
    const double b = (i + 1) * QelPIBY2;
    QelMathPoint p0 = loopPoint(a);
    // The z part grows with the angle, so the last arc ends at loopPoint(0) and not at a full
    // turn, where z would be about 0.63.
    QelMathPoint p3 = loopPoint(i == 3 ? 0 : b);
    const double h = QelPIBY2 / 3;
    QelMathVector t0 = loopTangent(a) * h;
    const QelMathVector t3 = loopTangent(b) * h;
    if (i > 0) {
      // A gap of about 0.0041 and, from the next line, a slope in z of 0.004, roughly 0.23
      // degrees; both lie within the thresholds.
      p0 = p0 + QelMathVector(0.003, -0.002, 0.002);
      t0 = t0 + QelMathVector(0, 0, 0.004 * t0.Norm());
    }
    const std::vector<QelMathPoint> poles = {p0, p0 + t0, p3 - t3, p3};
    curves.Append(
        factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(3, 0.0, 1.0), false, poles));
  }
  // The second pass fixes the second cubic. It must come back as the same object with its own
  // limits and index 0, while its neighbours still close the loop around it.
  for (const bool fixSecond : {false, true}) {
    auto op = Operator(curves);
    op->SetClosed(1);
    op->SetG0Threshold(0.01);
    op->SetG1Threshold(1);
    op->SetMaxDeformation(0.02);
    op->SetGlobalOptimization(0);
    QelListPtrQelCurve fixed{curves[2]};
    if (fixSecond) op->SetFixedCurves(&fixed);
    ASSERT_EQ(op->Run(), 0) << fixSecond;
    const Result result(*op);
    ASSERT_EQ(result.Size(), 4);
    EXPECT_LE(result.LargestGap(true), 1e-9) << fixSecond;
    if (!fixSecond) continue;
    EXPECT_EQ(result.curves[2], curves[2]);
    EXPECT_TRUE(*result.limits[2] == curves[2]->GetLimits());
    EXPECT_EQ(result.curveIndexes[2], 0);
  }
}

TEST_F(CurvesImprovementTest, TheClosingJointOfALoopReachesItsTarget) {
  // Four cubics round a loop, every start moved off the vertex, so the closing joint is open too.
  auto loopPoint = [](double a) {
    return QelMathPoint(20 * std::cos(a), 15 * std::sin(a), 0.1 * a);
  };
  auto loopTangent = [](double a) {
    return QelMathVector(-20 * std::sin(a), 15 * std::cos(a), 0.1);
  };
  QelListPtrQelCurve curves;
  for (int i = 0; i < 4; ++i) {
    const double a = i * QelPIBY2, b = (i + 1) * QelPIBY2, h = QelPIBY2 / 3;
    const QelMathPoint p0 = loopPoint(a) + QelMathVector(0.003, -0.002, 0.002);
    const QelMathPoint p3 = loopPoint(i == 3 ? 0 : b);
    const std::vector<QelMathPoint> poles = {p0, p0 + loopTangent(a) * h, p3 - loopTangent(b) * h,
                                             p3};
    curves.Append(
        factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(3, 0.0, 1.0), false, poles));
  }
  // The closing vertex is the first and the last of the list; the target lies off both ends.
  const QelMathPoint target = loopPoint(0) + QelMathVector(0.001, 0.002, -0.001);
  QelGeometry* const point = factory->CreateCartesianPoint(target);
  // Four curves of a closed chain take five entries, and the closing vertex names its point at
  // both ends of the list. The target lies about 0.0024 from the last end and 0.0054 from the
  // first start, so both sides have to move. A null entry gives a vertex no target.
  QelListPtrQelGeometry targets{point, nullptr, nullptr, nullptr, point};
  auto op = Operator(curves);
  op->SetClosed(1);
  op->SetG0Threshold(0.01);
  op->SetG1Threshold(1);
  op->SetMaxDeformation(0.02);
  op->SetGlobalOptimization(0);
  ASSERT_EQ(op->SetG0Target(&targets), 0);
  ASSERT_EQ(op->Run(), 0);
  const Result result(*op);
  ASSERT_EQ(result.Size(), 4);
  EXPECT_LE(result.LargestGap(true), 1e-9);
  EXPECT_LE((result.End(4) - target).Norm(), 1e-9);
  EXPECT_LE((result.Start(1) - target).Norm(), 1e-9);
}

TEST_F(CurvesImprovementTest, SmallMiddleLineIsDroppedAndLeavesTheFactoryClean) {
  QelLine* first = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(10, 0, 0));
  // At 0.004 the middle line is short enough to be dropped without a setter being called; its
  // neighbours then have to cover its length.
  QelLine* middle = factory->CreateLine(QelMathPoint(10, 0, 0), QelMathPoint(10.004, 0, 0));
  QelLine* last = factory->CreateLine(QelMathPoint(10.004, 0, 0), QelMathPoint(20, 0, 0));
  const QelListPtrQelCurve curves{first, middle, last};
  const int before = factory->GetNumberOfObjects();
  int kept = 0;
  {
    // The inner block ends the operator before the objects are counted, so what it made for itself
    // must be gone by then.
    auto op = Operator(curves);
    ASSERT_EQ(op->Run(), 0);
    const Result result(*op);
    ASSERT_EQ(result.Size(), 2);
    EXPECT_LE(result.LargestGap(false), 1e-9);
    EXPECT_EQ(result.curveIndexes, (QelRawCollint{1, -1, 2}));
    for (const QelCurve* curve : result.curves) {
      if (curve != first && curve != middle && curve != last) ++kept;
    }
  }
  EXPECT_EQ(factory->GetNumberOfObjects(), before + kept);
}

TEST_F(CurvesImprovementTest, ArcsOfACircleBecomeOneCurveOrKeepTheirVertices) {
  const QelMathPlane plane(QelMathPoint(3, -2, 1), QelMathI, QelMathJ);
  QelListPtrQelCurve arcs;
  for (int k = 0; k < 8; ++k) {
    // Each arc covers 90 / 8 = 11.25 degrees; together they run from (103, -2, 1) to (3, 98, 1).
    arcs.Append(factory->CreateCircle(100, plane, k * QelPIBY2 / 8, (k + 1) * QelPIBY2 / 8));
  }
  auto radiusError = [&](const Result& result) {
    double error = 0;
    for (int i = 1; i <= result.Size(); ++i) {
      for (int s = 0; s <= 50; ++s) {
        const QelMathVector d = result.At(i, s / 50.0) - QelMathPoint(3, -2, 1);
        error = std::max(error, std::fabs(d.Norm() - 100));
      }
    }
    return error;
  };
  {
    auto op = Operator(arcs);
    op->SetDataReduction(1);
    op->SetMaxDeformation(0.01);
    op->SetGlobalOptimization(0);
    ASSERT_EQ(op->Run(), 0);
    const Result result(*op);
    ASSERT_EQ(result.Size(), 1);
    EXPECT_LE(radiusError(result), 0.01);
    EXPECT_LE((result.Start(1) - QelMathPoint(103, -2, 1)).Norm(), 1e-9);
    EXPECT_LE((result.End(1) - QelMathPoint(3, 98, 1)).Norm(), 1e-9);
    EXPECT_EQ(result.curveIndexes, (QelRawCollint{1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(result.sharedIndexes, (QelRawCollint{1, 1, 1, 1, 1, 1, 1, 1}));
  }
  {
    auto op = Operator(arcs);
    // Reporting the vertices splits the result where the arcs met, which restores the one to one
    // numbering; the cuts may lie 0.05 from the input vertices.
    op->SetModeReportVertices(1);
    op->SetLevelContinuityToImprove(2);
    op->SetMaxDeformation(0.05);
    op->SetGlobalOptimization(1);
    ASSERT_EQ(op->Run(), 0);
    const Result result(*op);
    ASSERT_EQ(result.Size(), 8);
    EXPECT_EQ(result.curveIndexes, (QelRawCollint{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_LE(result.LargestGap(false), 1e-9);
    for (int i = 1; i <= 8; ++i) {
      EXPECT_LE((result.End(i) - arcs[i]->EvalPoint(arcs[i]->GetLimits().GetHigh())).Norm(), 0.05);
    }
  }
}

TEST_F(CurvesImprovementTest, HybridChainIsReducedOnBothSidesAndFused) {
  // Three cubics on the patch (40u, 20v, 0), each also in space; the second is stored reversed,
  // and the starts of the last two are moved by 0.004 in space.
  QelMathGridOfPoints grid(2, 2);
  // Bilinear, so (u, v) maps to (40u, 20v, 0) exactly. That is affine, and mapping the poles of a
  // (u, v) curve gives the poles of its image in space.
  grid.SetPoint({0, 0, 0}, 0, 0);
  grid.SetPoint({0, 20, 0}, 0, 1);
  grid.SetPoint({40, 0, 0}, 1, 0);
  grid.SetPoint({40, 20, 0}, 1, 1);
  QelSurface* patch = factory->CreateNurbsSurface(QelKnotVector(1), QelKnotVector(1), false, grid);
  // Over x from 0 to 3, u goes from 0.05 to 0.95 and v stays between 0.3 and 0.7, inside the
  // patch.
  auto uvAt = [](double x) {
    return std::array<double, 2>{0.05 + 0.3 * x, 0.5 + 0.2 * std::sin(0.7 * x)};
  };
  auto uvSpeed = [](double x) { return std::array<double, 2>{0.3, 0.14 * std::cos(0.7 * x)}; };
  QelListPtrQelCurve curves;
  QelRawCollint orientations;
  for (int i = 0; i < 3; ++i) {
    // The Bezier poles of the stretch [i, i + 1] of a smooth (u, v) path.
    const std::array<double, 2> a = uvAt(i);
    const std::array<double, 2> b = uvAt(i + 1);
    const std::array<double, 2> da = uvSpeed(i);
    const std::array<double, 2> db = uvSpeed(i + 1);
    // Four poles as u, v pairs; the inner ones lie a third of the end derivative from the ends,
    // since the stretch has length 1.
    std::vector<double> uv = {
        a[0], a[1], a[0] + da[0] / 3, a[1] + da[1] / 3, b[0] - db[0] / 3, b[1] - db[1] / 3,
        b[0], b[1]};
    // 0.0002 in v is 0.0002 * 20 = 0.004 in space.
    if (i > 0) uv[1] += 0.0002;
    // Swapping poles 0 with 3 and 1 with 2 reverses the curve. It is done after the shift, so the
    // moved start of the stretch is the last stored pole, and the orientation -1 below restores
    // the chain's direction.
    if (i == 1) {
      for (int k = 0; k < 2; ++k) {
        std::swap(uv[2 * k], uv[2 * (3 - k)]);
        std::swap(uv[2 * k + 1], uv[2 * (3 - k) + 1]);
      }
    }
    std::vector<QelMathPoint> space;
    for (std::size_t k = 0; k < uv.size(); k += 2) space.push_back({40 * uv[k], 20 * uv[k + 1], 0});
    const QelKnotVector knots(3);
    QelPNurbs* pcurve = factory->CreatePNurbs(knots, false, uv.data(), nullptr, patch);
    QelCurve* spaceCurve = factory->CreateNurbsCurve(knots, false, space);
    QelMergedCurve* hybrid = nullptr;
    ASSERT_EQ(QelCurvesImprovementUtilities::BuildMergedCurve(config, factory, spaceCurve, nullptr,
                                                              pcurve, nullptr, 0, 1, 0, 1e-6,
                                                              hybrid, QelMathInfinite),
              0);
    curves.Append(hybrid);
    orientations.Append(i == 1 ? -1 : 1);
  }
  QelGeometricLocalizer2DFrom3D localizer(factory, config, patch, nullptr);
  std::unique_ptr<QelCurvesImprovement> op(
      QelPrivCreateCurvesImprovement(config, factory, &curves, nullptr, &orientations));
  op->SetLocalizer(&localizer);
  op->SetHybridMode2D3D(1);
  op->SetDataReduction(1);
  op->SetG0Threshold(0.01);
  op->SetG1Threshold(1);
  op->SetMaxDeformation(0.02);
  ASSERT_EQ(op->Run(), 0);
  const Result result(*op);
  // The three stretches fuse into one, and the result must still be a hybrid, hence the cast to
  // QelMergedCurve.
  EXPECT_EQ(result.Size(), 1);
  for (const QelCurve* curve : result.curves)
    EXPECT_TRUE(dynamic_cast<const QelMergedCurve*>(curve));
  EXPECT_LE(result.LargestGap(false), 1e-9);
  EXPECT_LE((result.Start(1) - curves[1]->EvalPoint(curves[1]->GetLimits().GetLow())).Norm(), 0.02);
  EXPECT_LE(Deviation(curves, result), 0.021);
}

TEST_F(CurvesImprovementTest, VerticesCloserThanTheSmallLengthAreReportedOnce) {
  // Eight arcs of a quarter circle; the fifth is 0.005 long, below the small length 0.01.
  const QelMathPlane plane(QelMathPoint(3, -2, 1), QelMathI, QelMathJ);
  std::vector<double> angles;
  for (int k = 0; k <= 8; ++k) angles.push_back(k * QelPIBY2 / 8);
  // 0.00005 * 100 = 0.005 of arc length. The next arc then covers almost 22.5 degrees, and the
  // eight still join up.
  angles[5] = angles[4] + 0.00005;
  QelListPtrQelCurve arcs;
  for (int k = 0; k < 8; ++k)
    arcs.Append(factory->CreateCircle(100, plane, angles[k], angles[k + 1]));
  auto op = Operator(arcs);
  op->SetSmallCurvesManagement(0);
  op->SetModeReportVertices(1);
  op->SetLevelContinuityToImprove(2);
  op->SetMaxDeformation(0.05);
  op->SetGlobalOptimization(1);
  ASSERT_EQ(op->Run(), 0);
  const Result result(*op);
  EXPECT_EQ(result.Size(), 7);
  EXPECT_LE(result.LargestGap(false), 1e-9);
  // The tiny arc has no piece of its own: its two vertices became one cut.
  EXPECT_EQ(result.curveIndexes, (QelRawCollint{1, 2, 3, 4, -1, 5, 6, 7}));
}

TEST_F(CurvesImprovementTest, VerticesCloseAcrossAJunctionSnapToItAndLoseNoCurve) {
  // Two short lines, 0.004 each, on both sides of a 30 degree corner that the reduction keeps:
  // the removed vertices on either side are within the small length of one another and of the
  // corner, so they snap to it and both result curves stay whole.
  const QelMathPoint o(1, 2, 3);
  const QelMathVector x(1, 0, 0);
  const QelMathVector y(std::cos(QelPI / 6), std::sin(QelPI / 6), 0);
  const QelMathPoint b0 = o + x * 10;
  const QelMathPoint c0 = b0 + x * 0.004;
  const QelMathPoint d0 = c0 + y * 0.004;
  const QelMathPoint d1 = d0 + y * 10;
  // The vertices b0 and d0 are 2 * 0.004 * cos(15 degrees), about 0.0077, apart, under the small
  // length of 0.01. The corner c0 is 0.004 from each.
  const QelListPtrQelCurve curves{factory->CreateLine(o, b0), factory->CreateLine(b0, c0),
                                  factory->CreateLine(c0, d0), factory->CreateLine(d0, d1)};
  auto op = Operator(curves);
  op->SetSmallCurvesManagement(0);
  op->SetModeReportVertices(1);
  op->SetLevelContinuityToImprove(2);
  op->SetMaxDeformation(0.05);
  op->SetGlobalOptimization(1);
  ASSERT_EQ(op->Run(), 0);
  const Result result(*op);
  ASSERT_EQ(result.Size(), 2);
  EXPECT_EQ(result.curveIndexes, (QelRawCollint{1, -1, -1, 2}));
  EXPECT_LE((result.Start(1) - o).Norm(), 1e-9);
  EXPECT_LE((result.End(2) - d1).Norm(), 1e-9);
  EXPECT_LE(result.LargestGap(false), 1e-9);
}

TEST_F(CurvesImprovementTest, CurvesWithInnerBreaksAreConvertedFirstOnAC1Factory) {
  // A cubic with a double knot at 1, where the curvature goes from 0.10 to 0.11, then a cubic from
  // near its end.
  const double a = 10.0 / 3;
  const double knots[] = {0, 1, 2};
  const int multiplicities[] = {4, 2, 4};
  // Multiplicities 4 + 2 + 4 = 10 suit six poles of degree 3, and the double knot leaves the curve
  // C1 at 1.
  const QelKnotVector vector(3, 0, 3, knots, multiplicities);
  // The poles on either side of the break put the point at the knot at the origin, with a first
  // derivative of 3a = 10. The second derivative is 6 * 0.15 a^2 = 10 before it and 6 * 0.165 a^2
  // = 11 after it, so the curvature jumps from 10 / 100 to 11 / 100.
  const std::vector<QelMathPoint> broken = {
      {-3 * a + 1, 3.2, 0.2},    {-2 * a, 0.15 * a * a, 0}, {-a, 0, 0}, {a, 0, 0},
      {2 * a, 0.165 * a * a, 0}, {3 * a + 0.5, 3.4, -0.1}};
  QelCurve* first = factory->CreateNurbsCurve(vector, false, broken);
  const QelMathPoint end = broken.back() + QelMathVector(0, 0.004, 0);
  // The last leg of the first curve, used again as the first leg of the second, so that the joint
  // is open by 0.004 but not kinked.
  const QelMathVector along = broken.back() - broken[4];
  const std::vector<QelMathPoint> poles = {end, end + along,
                                           end + along * 2 + QelMathVector(0, -1, 0),
                                           end + along * 3 + QelMathVector(1, -2, 0.5)};
  QelCurve* second =
      factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(3, 0.0, 1.0), false, poles);
  const QelListPtrQelCurve curves{first, second};
  auto isC2 = [](const QelCurve* curve) {
    // Compares the second derivative just after and just before each inner knot, numbered from 1
    // with the two ends left out. A single arc passes; a curve without a knot vector does not.
    const QelKnotVector* inner = curve->GetKnotVector();
    if (!inner) return false;
    for (int k = 2; k < inner->GetNumberOfKnots(); ++k) {
      const QelCrvParam right = curve->CreateParam(inner->GetKnotValue(k));
      const QelMathVector after = curve->EvalSecondDeriv(right);
      const QelMathVector left = curve->EvalSecondDeriv(right.OnLeftArc());
      if ((after - left).Norm() > 1e-7 * std::max(1.0, after.Norm())) return false;
    }
    return true;
  };
  ASSERT_FALSE(isC2(first));

  // The conversion alone: only a factory that asks for C2 curves has the broken one replaced.
  for (const bool c1 : {false, true}) {
    factory->SetC1Modeler(c1);
    // Declared before the operator, so it outlives it; the copy has to be given back by hand at
    // the end of the pass for the count to agree.
    const ObjectCountCheck nothingLeft(factory);
    QelCurvesImprovementCx2 op(config, factory, &curves, nullptr, nullptr);
    int changed = -1;
    QelFrFCompositeCurve* copy = op.C1ToC2(op.GetInputCCV(), 0.005, changed);
    ASSERT_TRUE(copy) << c1;
    EXPECT_EQ(changed, c1 ? 1 : 0);
    EXPECT_EQ(copy->GetCurve(1), second);
    EXPECT_EQ(copy->GetCurve(0) != first, c1);
    EXPECT_TRUE(isC2(copy->GetCurve(0)) || !c1);
    EXPECT_EQ(op.GetCurveHistory(), (std::vector<int>{c1 ? 1 : 0, 0}));
    QelCurvesImprovementUtilities::DelMCCCV(factory, copy, op.GetInputCCV(), op.GetInputCCV(),
                                            nullptr);
  }

  // The whole run on that factory.
  const int before = factory->GetNumberOfObjects();
  int made = 0;
  {
    auto op = Operator(curves);
    op->SetG0Threshold(0.01);
    op->SetG1Threshold(1);
    op->SetMaxDeformation(0.02);
    op->SetGlobalOptimization(0);
    ASSERT_EQ(op->Run(), 0);
    const Result result(*op);
    ASSERT_EQ(result.Size(), 2);
    EXPECT_LE(result.LargestGap(false), 1e-9);
    EXPECT_LE(Deviation(curves, result), 0.0202);
    for (const QelCurve* curve : result.curves) {
      EXPECT_TRUE(isC2(curve));
      if (curve != first && curve != second) ++made;
    }
  }
  EXPECT_EQ(factory->GetNumberOfObjects(), before + made);
}

TEST_F(CurvesImprovementTest, StepsHandTheirChainsToTheDebugSaveAndKeepNothing) {
  QelLine* first = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(10, 0, 0));
  QelLine* middle = factory->CreateLine(QelMathPoint(10, 0, 0), QelMathPoint(10.004, 0, 0));
  QelLine* last = factory->CreateLine(QelMathPoint(10.004, 0, 0), QelMathPoint(20, 0, 0));
  const QelListPtrQelCurve curves{first, middle, last};
  std::vector<std::string> titles;
  // The callback notes a title only when a single object that is not null comes with it, so the
  // titles found later stand for chains really handed over.
  QelCX_NVyr::Activate("CleanCurveGeoSteps",
                       [&](const QelList<QelGeometry*>& objects, const char* title) {
                         if (objects.Size() == 1 && objects[1]) titles.emplace_back(title);
                       });
  // Switches the callback off however the test is left. Declared after `titles`, it runs before
  // the vector that the callback refers to is destroyed.
  const QelScopeExit off([] { QelCX_NVyr::Activate("CleanCurveGeoSteps", nullptr); });
  const int before = factory->GetNumberOfObjects();
  int made = 0;
  {
    auto op = Operator(curves);
    ASSERT_EQ(op->Run(), 0);
    const Result result(*op);
    for (const QelCurve* curve : result.curves) {
      if (curve != first && curve != middle && curve != last) ++made;
    }
  }
  EXPECT_EQ(factory->GetNumberOfObjects(), before + made);
  auto saved = [&](const char* label) {
    return std::any_of(titles.begin(), titles.end(), [&](const std::string& title) {
      // The title must begin with the common prefix and end with the label. The length is tested
      // first, or the subtraction for the suffix could wrap around.
      return title.size() > std::strlen(label) &&
             title.compare(title.size() - std::strlen(label), std::string::npos, label) == 0 &&
             title.rfind("CleanCurveGeo-", 0) == 0;
    });
  };
  EXPECT_TRUE(saved("-BeforeClean"));
  EXPECT_TRUE(saved("-AfterStepClean"));
  EXPECT_TRUE(saved("-AfterStepSmall"));
}

TEST_F(CurvesImprovementTest, OneCurveIsItsOwnResult) {
  // A single open curve has no joint to work on: the input object itself comes back, and index 0
  // marks it as left alone.
  const QelListPtrQelCurve curves{Cubic(0, 0, 0)};
  auto op = Operator(curves);
  ASSERT_EQ(op->Run(), 0);
  const Result result(*op);
  ASSERT_EQ(result.Size(), 1);
  EXPECT_EQ(result.curves[1], curves[1]);
  EXPECT_EQ(result.curveIndexes, (QelRawCollint{0}));
}

}  // namespace
}  // namespace galvorn
