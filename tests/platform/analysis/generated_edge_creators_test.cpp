// The platform's creators that tie curves together, on many generated ordinary inputs: the merge of
// two curves into an edge curve, the intersection of edge curves, the confusion of two stretches
// between points and the wall along a curve of a surface. The second curve of a pair is a piece of
// the first cut out by de Casteljau's algorithm on uneven ranges, sometimes reversed and sometimes
// parametrised again by a change of its weights, so that where the two coincide is known exactly.
// The program runs in every build, the sanitised one included.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "galvorn/platform/analysis/border_offset.h"
#include "galvorn/platform/analysis/confusion.h"
#include "galvorn/platform/analysis/edge_curve_computation.h"
#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "support/random.h"
#include "support/wall_reference.h"

namespace galvorn {
namespace {

constexpr int kEdgeCases = 40;

/// The vector scaled to length 1.
QelMathVector UnitOf(QelMathVector vector) {
  vector.Normalize();
  return vector;
}

/// A rational Bezier curve in homogeneous form: the weighted poles and their weights.
struct HomogeneousBezier {
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
};

/// The piece over [a, b] of [0, 1], by de Casteljau's algorithm on the homogeneous poles.
HomogeneousBezier PieceOf(const HomogeneousBezier& curve, double a, double b) {
  const int count = static_cast<int>(curve.poles.size());
  std::vector<std::array<double, 4>> h(count);
  for (int i = 0; i < count; ++i) {
    const double w = curve.weights[i];
    h[i] = {curve.poles[i].GetX() * w, curve.poles[i].GetY() * w, curve.poles[i].GetZ() * w, w};
  }
  const auto lerp = [](const std::array<double, 4>& p, const std::array<double, 4>& q, double s) {
    std::array<double, 4> r{};
    for (int k = 0; k < 4; ++k) r[k] = p[k] + (q[k] - p[k]) * s;
    return r;
  };
  // The left part over [0, b]: the first point of each row of the scheme.
  std::vector<std::array<double, 4>> left(count), row = h;
  for (int level = 0; level < count; ++level) {
    left[level] = row[0];
    for (int i = 0; i + 1 < count - level; ++i) row[i] = lerp(row[i], row[i + 1], b);
  }
  // The right part of that over [a / b, 1]: the last point of each row, in reverse order.
  std::vector<std::array<double, 4>> piece(count);
  row = left;
  for (int level = 0; level < count; ++level) {
    piece[count - 1 - level] = row[count - 1 - level];
    for (int i = 0; i + 1 < count - level; ++i) row[i] = lerp(row[i], row[i + 1], a / b);
  }
  HomogeneousBezier result;
  for (const std::array<double, 4>& p : piece) {
    result.poles.emplace_back(p[0] / p[3], p[1] / p[3], p[2] / p[3]);
    result.weights.push_back(p[3]);
  }
  return result;
}

class GeneratedEdgeCreatorsTest : public testing::Test {
 protected:
  ~GeneratedEdgeCreatorsTest() override { QelCloseVyrContainer(factory); }

  /// A rational Bezier of degree 3 to 5, a walk of poles far from the origin, weights in
  /// [0.6, 1.7].
  static HomogeneousBezier GeneratedBezier(test::Random& random) {
    HomogeneousBezier curve;
    const int degree = random.Integer(3, 5);
    curve.poles = {random.Point(400)};
    for (int i = 0; i < degree; ++i) curve.poles.push_back(curve.poles.back() + random.Vector(15));
    for (int i = 0; i <= degree; ++i) curve.weights.push_back(random.Real(0.6, 1.7));
    return curve;
  }

  /// The curve of a Bezier over [start, end].
  QelNurbsCurve* Make(const HomogeneousBezier& curve, double start, double end) const {
    const int degree = static_cast<int>(curve.poles.size()) - 1;
    return factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(degree, start, end), true,
                                     std::span<const QelMathPoint>(curve.poles),
                                     curve.weights.data());
  }

  /// The same curve parametrised again: weight i times c^i keeps the points and bends the speed.
  static HomogeneousBezier Reparametrised(HomogeneousBezier curve, double c) {
    double factor = 1;
    for (double& weight : curve.weights) weight *= factor, factor *= c;
    return curve;
  }

  static HomogeneousBezier Reversed(HomogeneousBezier curve) {
    std::reverse(curve.poles.begin(), curve.poles.end());
    std::reverse(curve.weights.begin(), curve.weights.end());
    return curve;
  }

  static HomogeneousBezier Moved(HomogeneousBezier curve, const QelMathVector& shift) {
    for (QelMathPoint& pole : curve.poles) pole = pole + shift;
    return curve;
  }

  /// A piece [a, b] of a generated first curve on [0, length], drawn again over another range:
  /// reversed for odd seeds, and parametrised again for seeds divisible by 3.
  struct Pair {
    HomogeneousBezier first, second;
    QelNurbsCurve* firstCurve;
    double length, a, b;
    bool reversed;
  };
  Pair GeneratedPair(unsigned seed, test::Random& random) {
    Pair pair;
    pair.first = GeneratedBezier(random);
    pair.length = random.Real(0.5, 30);
    pair.firstCurve = Make(pair.first, 0, pair.length);
    pair.a = random.Integer(0, 2) == 0 ? 0 : random.Real(0.05, 0.35);
    pair.b = random.Integer(0, 2) == 0 ? 1 : random.Real(0.65, 0.95);
    pair.second = PieceOf(pair.first, pair.a, pair.b);
    pair.reversed = seed % 2 == 1;
    if (pair.reversed) pair.second = Reversed(pair.second);
    if (seed % 3 == 0) pair.second = Reparametrised(pair.second, random.Real(0.6, 1.6));
    return pair;
  }

  QelNurbsCurve* SecondOf(const Pair& pair, test::Random& random) const {
    const double start = random.Real(-50, 50);
    return Make(pair.second, start, start + random.Real(0.2, 40));
  }

  QelGeoFactory* const factory = VyrCreateRootContainer();
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const double resolution = factory->GetResolution();
};

TEST_F(GeneratedEdgeCreatorsTest, TwoCurvesOfACommonStretchMergeOverItAndPartingOnesDoNot) {
  for (unsigned seed = 1; seed <= kEdgeCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const Pair pair = GeneratedPair(seed, random);
    const QelNurbsCurve* second = SecondOf(pair, random);
    const std::unique_ptr<QelEdgeCurveComputation> computation(
        QelCreateEdgeCurveComputation(factory, config, pair.firstCurve, second));
    ASSERT_TRUE(computation);
    EXPECT_EQ(computation->GetEdgeCurve(), nullptr);  // before a run
    computation->Run();
    const QelEdgeCurve* merged = computation->GetEdgeCurve();
    ASSERT_NE(merged, nullptr);
    QelEdgeCurveIterator leaves(merged);
    const QelCurve* onFirst = leaves.Next();
    const QelCurve* onSecond = leaves.Next();
    ASSERT_EQ(onFirst, pair.firstCurve);
    ASSERT_EQ(onSecond, second);
    // Over the piece, in the parameter of the first curve.
    const QelCrvLimits limits = merged->GetLimits();
    EXPECT_NEAR(limits.GetLowValue(), pair.a * pair.length, 1e-6 * pair.length);
    EXPECT_NEAR(limits.GetHighValue(), pair.b * pair.length, 1e-6 * pair.length);
    for (int k = 0; k <= 60; ++k) {
      const QelCrvParam t(k / 60.0, limits);
      const QelMathPoint point = pair.firstCurve->EvalPoint(t);
      EXPECT_LT(merged->EvalPoint(t).DistanceTo(point), 1e-9 * (1 + QelMathVector(point).Norm()));
      EXPECT_LT(second->EvalPoint(merged->ConvertParam(t, merged, second)).DistanceTo(point),
                resolution / 10)
          << "at " << k;
    }
    // Thirty resolutions aside, three times the default tolerance: nothing in common.
    const QelNurbsCurve* aside =
        Make(Moved(pair.second, UnitOf(random.Vector(1)) * (30 * resolution)), 0, 1);
    const std::unique_ptr<QelEdgeCurveComputation> parting(
        QelCreateEdgeCurveComputation(factory, config, pair.firstCurve, aside));
    parting->Run();
    EXPECT_EQ(parting->GetEdgeCurve(), nullptr);
    // Within a wider tolerance they may merge again, or be refused where the map between their
    // parameters is not found monotone; a merge keeps them within that tolerance.
    parting->SetTolerance(60 * resolution);
    parting->Run();
    if (const QelEdgeCurve* wide = parting->GetEdgeCurve()) {
      const QelCrvLimits wideLimits = wide->GetLimits();
      for (int k = 0; k <= 60; ++k) {
        const QelCrvParam t(k / 60.0, wideLimits);
        EXPECT_LT(aside->EvalPoint(wide->ConvertParam(t, wide, aside))
                      .DistanceTo(pair.firstCurve->EvalPoint(t)),
                  60 * resolution)
            << "at " << k;
      }
    }
  }
}

TEST_F(GeneratedEdgeCreatorsTest, EdgeCurvesOverlapOverTheirCommonPieceAndCrossWhereALineIsDrawn) {
  for (unsigned seed = 1; seed <= kEdgeCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const Pair pair = GeneratedPair(seed, random);
    QelNurbsCurve* second = SecondOf(pair, random);
    const QelEdgeCurve* firstEdge = factory->CreateSimCurve(pair.firstCurve);
    const QelEdgeCurve* secondEdge = factory->CreateSimCurve(second);
    const std::unique_ptr<QelIntersectionEdgeCrvEdgeCrv> overlap(
        QelCreateIntersection(factory, config, firstEdge, secondEdge));
    ASSERT_TRUE(overlap);
    overlap->Run();
    ASSERT_EQ(overlap->GetNumberOfCurves(), 1);
    overlap->BeginCurves();
    ASSERT_TRUE(overlap->NextCurve());
    const QelCrvLimits onFirst = overlap->GetCurveLimits(1);
    const QelCrvLimits onSecond = overlap->GetCurveLimits(2);
    EXPECT_NEAR(onFirst.GetLowValue(), pair.a * pair.length, 1e-6 * pair.length);
    EXPECT_NEAR(onFirst.GetHighValue(), pair.b * pair.length, 1e-6 * pair.length);
    // The whole of the second curve, whichever way it runs.
    const double secondLength =
        second->GetLimits().GetHighValue() - second->GetLimits().GetLowValue();
    EXPECT_NEAR(std::min(onSecond.GetLowValue(), onSecond.GetHighValue()),
                second->GetLimits().GetLowValue(), 1e-6 * secondLength);
    EXPECT_NEAR(std::max(onSecond.GetLowValue(), onSecond.GetHighValue()),
                second->GetLimits().GetHighValue(), 1e-6 * secondLength);
    QelPointOnEdgeCurve* start = nullptr;
    QelPointOnEdgeCurve* end = nullptr;
    const QelEdgeCurve* merged = overlap->GetEdgeCurve(&start, &end);
    ASSERT_TRUE(merged && start && end);
    EXPECT_LT(start->GetMathPoint().DistanceTo(pair.firstCurve->EvalPoint(onFirst.GetLow())),
              resolution);
    EXPECT_LT(end->GetMathPoint().DistanceTo(pair.firstCurve->EvalPoint(onFirst.GetHigh())),
              resolution);
    QelPointOnEdgeCurve* closestOnFirst = nullptr;
    QelPointOnEdgeCurve* closestOnSecond = nullptr;
    overlap->GetBestConfusionPoint(closestOnFirst, closestOnSecond);
    ASSERT_TRUE(closestOnFirst && closestOnSecond);
    EXPECT_LT(closestOnFirst->GetMathPoint().DistanceTo(closestOnSecond->GetMathPoint()),
              resolution);
    EXPECT_FALSE(overlap->NextCurve());

    // A line through a point of the first curve, across it, in space meets it only there.
    const double s = random.Real(0.1, 0.9);
    const QelCrvParam at(s * pair.length, pair.firstCurve->GetParamReference());
    const QelMathPoint through = pair.firstCurve->EvalPoint(at);
    QelMathVector across = UnitOf(pair.firstCurve->EvalFirstDeriv(at)) + random.Vector(1);
    across = UnitOf(across) * random.Real(3, 20);
    const QelEdgeCurve* lineEdge =
        factory->CreateSimCurve(factory->CreateLine(through - across, through + across * 1.3));
    const std::unique_ptr<QelIntersectionEdgeCrvEdgeCrv> crossing(
        QelCreateIntersection(factory, config, firstEdge, lineEdge));
    crossing->Run();
    EXPECT_EQ(crossing->GetNumberOfCurves(), 0);
    ASSERT_EQ(crossing->GetNumberOfPoints(), 1);
    crossing->BeginPoints();
    ASSERT_TRUE(crossing->NextPoint());
    EXPECT_NEAR(crossing->GetCrvParam(1).GetParam(), s * pair.length, 1e-6 * pair.length);
    QelPointOnEdgeCurve* onCurve = nullptr;
    QelPointOnEdgeCurve* onLine = nullptr;
    crossing->GetPoints(onCurve, onLine);
    ASSERT_TRUE(onCurve && onLine);
    EXPECT_LT(onCurve->GetMathPoint().DistanceTo(through), resolution);
    EXPECT_LT(onLine->GetMathPoint().DistanceTo(through), resolution);
    EXPECT_LT(crossing->GetCartesianPoint()->GetMathPoint().DistanceTo(through), resolution);
  }
}

TEST_F(GeneratedEdgeCreatorsTest, StretchesBetweenPointsAreConfusedWhenTheyRunTogetherEndToEnd) {
  for (unsigned seed = 1; seed <= kEdgeCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const Pair pair = GeneratedPair(seed, random);
    const QelNurbsCurve* second = SecondOf(pair, random);
    const double tolerance = random.Real(1e-4, 1e-2);
    const QelCrvLimits limits = second->GetLimits();
    const auto on = [&](const QelCurve* curve, double value) {
      return factory->CreatePointOnCurve(curve, QelCrvParam(value, curve->GetParamReference()));
    };
    const QelPointOnCurve* firstStart = on(pair.firstCurve, pair.a * pair.length);
    const QelPointOnCurve* firstEnd = on(pair.firstCurve, pair.b * pair.length);
    // The second curve's ends, the start of the piece first.
    const QelPointOnCurve* pieceStart =
        on(second, pair.reversed ? limits.GetHighValue() : limits.GetLowValue());
    const QelPointOnCurve* pieceEnd =
        on(second, pair.reversed ? limits.GetLowValue() : limits.GetHighValue());
    const auto confused = [&](const QelPointOnCurve* start, const QelPointOnCurve* end,
                              const QelPointOnCurve* otherStart, const QelPointOnCurve* otherEnd) {
      const std::unique_ptr<QelConfusion> confusion(
          QelCreateConfusion(factory, config, start, end, otherStart, otherEnd, tolerance));
      confusion->Run();
      return confusion->IsConfused();
    };
    EXPECT_TRUE(confused(firstStart, firstEnd, pieceStart, pieceEnd));
    EXPECT_TRUE(confused(pieceStart, pieceEnd, firstStart, firstEnd));
    // Starts that do not meet.
    EXPECT_FALSE(confused(firstStart, firstEnd, pieceEnd, pieceStart));
    // A stretch that ends halfway along the other.
    const QelPointOnCurve* halfway = on(pair.firstCurve, (pair.a + pair.b) / 2 * pair.length);
    EXPECT_FALSE(confused(firstStart, halfway, pieceStart, pieceEnd));
    // The piece moved aside: by a third of the tolerance it stays, by three times it parts.
    const QelMathVector side = UnitOf(random.Vector(1));
    for (const double share : {1.0 / 3, 3.0}) {
      const QelNurbsCurve* moved = Make(Moved(pair.second, side * (share * tolerance)), 0, 1);
      const bool backwards = pair.reversed;
      EXPECT_EQ(confused(firstStart, firstEnd, on(moved, backwards ? 1 : 0),
                         on(moved, backwards ? 0 : 1)),
                share < 1)
          << "moved by " << share << " tolerances";
    }
  }
}

TEST_F(GeneratedEdgeCreatorsTest, AWallAlongACurveOfASheetFollowsItsNormalBetweenTheHeights) {
  for (unsigned seed = 1; seed <= kEdgeCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    // A gently waved bicubic far from the origin, and a straight p-line across it.
    const QelKnotVector knotsU =
        QelKnotVector::CreateClamped(3, std::vector<double>{0, random.Real(0.3, 0.7), 1}, 1);
    const QelKnotVector knotsV = QelKnotVector::CreateClamped(3, std::vector<double>{0, 2}, 1);
    const QelMathAxis axis = random.Axis(300);
    QelMathGridOfPoints poles(knotsU.GetNumberOfControlPoints(), knotsV.GetNumberOfControlPoints());
    for (int i = 0; i < poles.GetNumberOfRows(); ++i) {
      for (int j = 0; j < poles.GetNumberOfColumns(); ++j) {
        poles(i, j) = axis.EvalPoint(8.0 * i, 6.0 * j + 0.7 * i, random.Real(-3, 3));
      }
    }
    const QelNurbsSurface* sheet = factory->CreateNurbsSurface(knotsU, knotsV, false, poles);
    const QelSurParamReference* reference = sheet->GetParamReference();
    const QelPCurve* curve = factory->CreatePLine(
        QelSurParam(random.Real(0.05, 0.3), random.Real(0.1, 0.8), reference),
        QelSurParam(random.Real(0.7, 0.95), random.Real(1.2, 1.9), reference), sheet);
    const QelCrvLimits whole = curve->GetLimits();
    const QelCrvLimits limits(QelCrvParam(random.Real(0, 0.3), whole),
                              QelCrvParam(random.Real(0.7, 1), whole));
    const double startHeight = random.Integer(0, 1) == 0 ? 0 : random.Real(-5, 2);
    const double endHeight = startHeight + random.Real(0.5, 20);
    const std::unique_ptr<QelBorderForPocketOffset> border(
        QelCreateBorderForPocketOffset(factory, config, curve, limits, startHeight, endHeight));
    ASSERT_TRUE(border);
    const QelSurface* wall = border->GetSurface();
    ASSERT_NE(wall, nullptr);
    QelCrvLimits contactLimits;
    EXPECT_EQ(border->GetContactCurve(contactLimits), curve);
    EXPECT_NEAR(contactLimits.GetLowValue(), limits.GetLowValue(), 1e-12);
    EXPECT_NEAR(contactLimits.GetHighValue(), limits.GetHighValue(), 1e-12);
    for (int k = 0; k <= 30; ++k) {
      const QelCrvParam t(k / 30.0, limits);
      const QelSurParam contact = border->GetSurParam(t);
      EXPECT_NEAR(contact.GetU(), k / 30.0, 1e-12);
      EXPECT_EQ(contact.GetV(), 0);
      const QelMathPoint foot = curve->EvalPoint(t);
      QelMathVector normal;
      QelUVDerivatives uv;
      curve->EvalUVDerivatives(t, 0, uv);
      ASSERT_TRUE(sheet->EvalNormal(QelSurParam(uv[0].GetX(), uv[0].GetY(), reference), normal));
      for (const double share : {0.0, 0.4, 1.0}) {
        const double height = startHeight + share * (endHeight - startHeight);
        const QelSurParam onWall(contact.GetU(), height, wall->GetParamReference());
        EXPECT_LT(wall->EvalPoint(onWall).DistanceTo(foot - normal * height), resolution / 100)
            << "at " << k << ", height " << height;
        // The tangent of the curve crossed with the normal of the wall is the sheet's normal on
        // the curve, and leans to its side above and below it.
        QelMathVector wallNormal;
        ASSERT_TRUE(wall->EvalNormal(onWall, wallNormal));
        const QelMathVector turned = UnitOf(curve->EvalFirstDeriv(t)).Cross(wallNormal);
        if (height == 0) {
          // Rims within a hundredth of the resolution, at least 0.5 apart, turn the wall by up to
          // 4e-5 across.
          EXPECT_LT((turned - normal).Norm(), 1e-4) << "at " << k;
        } else {
          EXPECT_GT(turned.Dot(normal), 0) << "at " << k << ", height " << height;
        }
      }
    }
    // Heights that do not rise are refused.
    EXPECT_THROW(std::unique_ptr<QelBorderForPocketOffset>(QelCreateBorderForPocketOffset(
                     factory, config, curve, limits, endHeight, startHeight)),
                 QelError);
  }
}

/// A bicubic of 5 x 4 poles some 40 x 30 scales wide, waved by up to 3 scales across, moved by
/// `away`; rational with inner weights of 0.7 to 1.4 if asked, on an uneven knot along u.
const QelNurbsSurface* WavedSheet(const QelGeoFactory& factory, test::Random& random, double scale,
                                  const QelMathVector& away, bool rational,
                                  std::array<double, 2> rangeV) {
  QelMathGridOfPoints poles(5, 4);
  std::vector<double> weights;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 4; ++j) {
      poles(i, j) = QelMathPoint(away.GetX() + scale * (10 * i + random.Real()),
                                 away.GetY() + scale * (8 * j + 0.7 * i),
                                 away.GetZ() + scale * random.Real(-3, 3));
      const bool inner = i > 0 && i < 4 && j > 0 && j < 3;
      weights.push_back(rational && inner ? random.Real(0.7, 1.4) : 1);
    }
  }
  return factory.CreateNurbsSurface(
      QelKnotVector::CreateClamped(3, std::vector<double>{0, random.Real(0.3, 0.7), 1}, 1),
      QelKnotVector::CreateClamped(3, std::vector<double>{rangeV[0], rangeV[1]}, 1), rational,
      poles, rational ? weights.data() : nullptr);
}

// Far from the origin the normal of a support is rounded at the size of its points, and a tall
// wall carries that rounding into its top rim, where it can lie far above a hundredth of the
// resolution and above the rounding of the rim's own values. Fitted finer than that noise, the rim
// took up to the cap of 10,000 arcs. Supports 1e2 to 1e5 model sizes away, rational or not, in
// factories of scale 1e-3 to 1e3, p-lines either way, heights of 1e6 to 8e11 scales.
TEST(GeneratedPocketWall, ATallWallFarFromTheOriginIsFittedNoFinerThanTheNoiseOfItsNormals) {
  for (unsigned seed = 1; seed <= kEdgeCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const double scale = std::array{1e-3, 1.0, 1e3}[random.Integer(0, 2)];
    const QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(scale)));
    const double away = std::pow(10.0, random.Real(2, 5)) * scale;
    const bool rational = random.Integer(0, 1) == 1;
    const QelNurbsSurface* sheet =
        WavedSheet(*factory, random, scale, QelMathVector(away, -away, away), rational, {-0.5, 2});
    QelSurParam from = sheet->CreateParam(random.Real(0.05, 0.3), random.Real(-0.3, 0.5));
    QelSurParam to = sheet->CreateParam(random.Real(0.7, 0.95), random.Real(1.2, 1.9));
    if (seed % 2 == 0) std::swap(from, to);
    const QelPCurve* curve = factory->CreatePLine(from, to, sheet);
    const QelCrvLimits limits = curve->GetLimits();
    const double top = std::pow(10.0, random.Real(6, 11.9)) * scale;
    const double bottom = random.Integer(0, 1) == 0 ? 0 : random.Real(-0.25, 0.25) * top;
    const std::unique_ptr<QelBorderForPocketOffset> border(QelCreateBorderForPocketOffset(
        factory.get(), GetVyrSoftwareConfiguration(GetKqfVyrLevel()), curve, limits, bottom, top));
    const auto* wall = dynamic_cast<const QelNurbsSurface*>(border->GetSurface());
    ASSERT_NE(wall, nullptr);
    EXPECT_LT(wall->GetControlPoints().GetNumberOfRows(), 1500);

    const test::WallReference rims(*curve, *sheet, limits);
    const double noise = std::max(rims.Noise(bottom), rims.Noise(top));
    const double size = std::max(rims.Size(bottom), rims.Size(top));
    // What no knot brings lower: a hundredth of the resolution, the rounding of the values or twice
    // their noise; the points measured against are themselves off by up to the noise.
    const double floor = std::max({factory->GetResolution() / 100,
                                   256 * std::numeric_limits<double>::epsilon() * size, 2 * noise});
    const double farthest = std::max(rims.Farthest(*border, *wall, bottom, 400),
                                     rims.Farthest(*border, *wall, top, 400));
    EXPECT_LE(farthest, floor + noise) << "noise " << noise << ", size " << size;
  }
}

// The rims' fit, once it stops gaining, reads the noise of their values beside its failing samples
// a knot's separation apart, which grows with the distance of the parameters from zero: on knots
// 1.5e8 from it, spans of about 1 apart, a wavy rim bends over it by up to some ten times a
// hundredth of the resolution where its values carry no such noise, and the wall must still meet
// that hundredth. Wavy p-curves on uneven knots at zero or 1.5e8 either side of it, reversed or
// not, on plain or rational sheets near the origin, in factories of scale 1e-3 to 1 (a hundredth of
// the resolution 1e-8 to 1e-5), at the newest level and the one before.
TEST(GeneratedPocketWall, AWavyWallOnKnotsFarFromZeroMeetsAHundredthOfTheResolution) {
  const short before = QelVyrVersionLevel_PocketWall_RimsJudgedAboveNoise - 1;
  for (int run = 0; run < 2 * kEdgeCases; ++run) {
    const unsigned seed = 1 + run / 2;
    const short level = run % 2 == 0 ? before : GetKqfVyrLevel();
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", level " << level);
    test::Random random(seed);
    const double scale = std::array{1e-3, 1e-2, 1.0}[random.Integer(0, 2)];
    const QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(scale)));
    const bool rational = random.Integer(0, 1) == 1;
    const QelNurbsSurface* sheet =
        WavedSheet(*factory, random, scale, QelMathVector(0, 0, 0), rational, {0, 1});
    // A path that crosses the sheet to and fro some six times, on uneven knots.
    const double origin = std::array{0.0, 1.5e8, -1.5e8}[seed % 3];
    std::vector<double> knots{origin};
    for (int k = 0; k < 8; ++k) knots.push_back(knots.back() + random.Real(0.5, 1.5));
    constexpr int kPathPoles = 11;
    std::vector<double> path;
    for (int i = 0; i < kPathPoles; ++i) {
      const double across = (i % 2 == 0 ? 0.15 : 0.85) + random.Real(-0.05, 0.05);
      path.insert(path.end(), {0.1 + 0.8 * i / (kPathPoles - 1), across});
    }
    if (seed % 2 == 0) {
      for (int i = 0; i < kPathPoles; ++i) std::swap(path[2 * i], path[2 * i + 1]);
    }
    const QelPCurve* curve = factory->CreatePNurbs(QelKnotVector::CreateClamped(3, knots, 1), false,
                                                   path.data(), nullptr, sheet);
    const QelCrvLimits limits = curve->GetLimits();
    const double bottom = random.Real(-2, 0) * scale;
    const double top = random.Real(5, 400) * scale;
    const std::unique_ptr<QelBorderForPocketOffset> border(QelCreateBorderForPocketOffset(
        factory.get(), GetVyrSoftwareConfiguration(level), curve, limits, bottom, top));
    const auto* wall = dynamic_cast<const QelNurbsSurface*>(border->GetSurface());
    ASSERT_NE(wall, nullptr);

    const test::WallReference rims(*curve, *sheet, limits);
    const double farthest = std::max(rims.Farthest(*border, *wall, bottom, 2000),
                                     rims.Farthest(*border, *wall, top, 2000));
    EXPECT_LE(farthest, factory->GetResolution() / 100)
        << wall->GetControlPoints().GetNumberOfRows() << " poles";
  }
}

}  // namespace
}  // namespace galvorn
