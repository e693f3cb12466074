// The merged curves that the intersection of two edge curves answers for their overlaps: the ends
// of a stretch paired with their feet, a curve that rounds a corner, curves that part beyond the
// tolerance between the samples of the map, and the tolerances that the intersection refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "coinciding_curves.h"
#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

/// The vector scaled to length 1.
QelMathVector DirectionOf(QelMathVector vector) {
  vector.Normalize();
  return vector;
}

const short kFormer = QelVyrVersionLevel_CurveIntersection_MergeWithinTolerance - 1;

/// The one overlap of two edge curves within a tolerance, merged, with its limits on each.
struct Overlap {
  int count = 0;
  QelCrvLimits onFirst, onSecond;
  const QelEdgeCurve* merged = nullptr;
};

class EdgeCurveIntersectionTest : public testing::Test {
 protected:
  ~EdgeCurveIntersectionTest() override { QelCloseVyrContainer(factory); }

  Overlap Intersect(const QelCurve* first, const QelCurve* second, short level,
                    double tolerance = 0) const {
    const std::unique_ptr<QelIntersectionEdgeCrvEdgeCrv> intersection(
        QelCreateIntersection(factory, GetVyrSoftwareConfiguration(level),
                              factory->CreateSimCurve(first), factory->CreateSimCurve(second)));
    if (tolerance > 0) intersection->SetTolerance(tolerance);
    intersection->Run();
    Overlap overlap;
    overlap.count = intersection->GetNumberOfCurves();
    intersection->BeginCurves();
    if (overlap.count != 1 || !intersection->NextCurve()) return overlap;
    overlap.onFirst = intersection->GetCurveLimits(1);
    overlap.onSecond = intersection->GetCurveLimits(2);
    overlap.merged = intersection->GetEdgeCurve();
    return overlap;
  }

  QelGeoFactory* const factory = VyrCreateRootContainer();
  const double resolution = factory->GetResolution();
};

TEST_F(EdgeCurveIntersectionTest, EachEndOfAnOverlapIsPairedWithItsFoot) {
  // A cubic on uneven knots far from the origin, and its copy along an iso-curve of a sheet; the
  // cubic stops three hundredths of the resolution inside the copy at each end.
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const test::CurveOnSheet input = test::GeneratedCurveOnSheet(*factory, random);
    QelNurbsCurve* curve = input.curve;
    const QelPCurve* onSheet = input.onSheet;
    const QelCrvLimits whole = curve->GetLimits();
    const auto inside = [&](const QelCrvParam& end, double sense) {
      const double speed = curve->EvalFirstDeriv(end).Norm();
      return curve->CreateParam(end.GetParam() + sense * 0.03 * resolution / speed);
    };
    curve->SetLimits(QelCrvLimits(inside(whole.GetLow(), 1), inside(whole.GetHigh(), -1)));

    for (const short level : {kQelCurrentLevel, kFormer}) {
      SCOPED_TRACE(testing::Message() << "level " << level);
      const Overlap overlap = Intersect(curve, onSheet, level);
      ASSERT_EQ(overlap.count, 1);
      ASSERT_NE(overlap.merged, nullptr);
      const QelCrvLimits limits = overlap.merged->GetLimits();
      for (const QelCrvParam& end : {limits.GetLow(), limits.GetHigh()}) {
        const double off = std::abs(test::OffsetAlongAtEnd(*overlap.merged, *curve, *onSheet, end));
        if (level == kFormer) {
          EXPECT_NEAR(off, 0.03 * resolution, 1e-3 * resolution);
        } else {
          EXPECT_LT(off, 1e-6 * resolution);
        }
      }
      // The overlap's limits on the copy are those of the merged curve.
      const QelCrvLimits mapped(
          overlap.merged->ConvertParam(limits.GetLow(), overlap.merged, onSheet),
          overlap.merged->ConvertParam(limits.GetHigh(), overlap.merged, onSheet));
      if (level != kFormer) {
        EXPECT_NEAR(mapped.GetLowValue(), overlap.onSecond.GetLowValue(), 1e-12);
        EXPECT_NEAR(mapped.GetHighValue(), overlap.onSecond.GetHighValue(), 1e-12);
      }
      EXPECT_LT(test::Farthest(*overlap.merged, *curve, *onSheet), resolution);
    }
  }
}

TEST_F(EdgeCurveIntersectionTest, ACurveThatRoundsACornerWithinTheToleranceMergesWithIt) {
  const auto [corner, rounded] = test::GeneratedRoundedCorner(*factory);
  for (const short level : {kQelCurrentLevel, kFormer}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    const Overlap overlap = Intersect(rounded, corner, level, 10 * resolution);
    ASSERT_EQ(overlap.count, 1);
    if (level == kFormer) {
      EXPECT_EQ(overlap.merged, nullptr);
      continue;
    }
    ASSERT_NE(overlap.merged, nullptr);
    EXPECT_LT(test::Farthest(*overlap.merged, *rounded, *corner), 10 * resolution);
  }
}

TEST_F(EdgeCurveIntersectionTest, AMergedCurveAnswersHowFarItsCurvesPartBetweenTheSamplesOfItsMap) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const auto [segment, still] = test::GeneratedStillOverSegment(*factory, random);
    for (const short level : {kQelCurrentLevel, kFormer}) {
      SCOPED_TRACE(testing::Message() << "level " << level);
      const Overlap overlap = Intersect(segment, still, level);
      ASSERT_EQ(overlap.count, 1);
      ASSERT_NE(overlap.merged, nullptr);
      const double farthest = test::Farthest(*overlap.merged, *segment, *still);
      EXPECT_GT(farthest, 0.02 * resolution);
      EXPECT_LT(farthest, resolution);
      // Its top is narrow: 2000 samples may see a little less of it than the gap answered.
      if (level == kFormer) {
        EXPECT_LT(overlap.merged->GetGap(), farthest - 0.005 * resolution);
      } else {
        EXPECT_GE(overlap.merged->GetGap(), farthest);
        EXPECT_LT(overlap.merged->GetGap(), 1.25 * farthest);
      }
    }
  }
}

TEST_F(EdgeCurveIntersectionTest,
       AnOverlapWhoseCurvesPartBeyondTheToleranceBetweenTheSamplesIsNotMerged) {
  // The copy of a segment whose parameter wobbles between the points where the map is checked:
  // the map pairs points two tolerances apart there, where its samples lie on the segment.
  const double tolerance = 10 * resolution;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const auto [segment, copy] = test::GeneratedWobblingCopy(*factory, random, 2 * tolerance);
    for (const short level : {kQelCurrentLevel, kFormer}) {
      SCOPED_TRACE(testing::Message() << "level " << level);
      const Overlap overlap = Intersect(segment, copy, level, tolerance);
      ASSERT_EQ(overlap.count, 1);
      if (level != kFormer) {
        EXPECT_EQ(overlap.merged, nullptr);
        continue;
      }
      ASSERT_NE(overlap.merged, nullptr);
      EXPECT_LT(overlap.merged->GetGap(), resolution);
      EXPECT_GT(test::Farthest(*overlap.merged, *segment, *copy), 1.9 * tolerance);
    }
  }
}

TEST_F(EdgeCurveIntersectionTest, ATolerancePastTheModelOrACurveBeyondItIsRefused) {
  const QelNurbsCurve* line = factory->CreateNurbsCurve(
      QelKnotVector::CreateOneArc(1, 0, 1), false,
      std::vector<QelMathPoint>{QelMathPoint(1, 2, 3), QelMathPoint(4, 6, 3)});
  const std::unique_ptr<QelIntersectionEdgeCrvEdgeCrv> intersection(
      QelCreateIntersection(factory, GetVyrSoftwareConfiguration(kFormer),
                            factory->CreateSimCurve(line), factory->CreateSimCurve(line)));
  test::ExpectTolerancesPastTheModelRefused(
      *factory, [&](double tolerance) { intersection->SetTolerance(tolerance); });
  // The default is kept: the line overlaps itself within the resolution.
  intersection->Run();
  EXPECT_EQ(intersection->GetNumberOfCurves(), 1);
  intersection->SetTolerance(factory->GetInfiniteLength());
  intersection->SetTolerance(0);

  // A curve that reaches past the infinite length within its limits is refused by the run, as the
  // edge curve computation refuses it, and has no solutions.
  const QelNurbsCurve* far = test::CurvePastTheModel(*factory);
  // Run at creation by default; a later run of an operator made without it raises and keeps no
  // solutions.
  for (const auto& [firstCurve, secondCurve, named] :
       {std::tuple{far, line, "first curve"}, std::tuple{line, far, "second curve"}}) {
    // Named again: a lambda may not capture a structured binding in every compiler we build with.
    const QelNurbsCurve* first = firstCurve;
    const QelNurbsCurve* second = secondCurve;
    const auto create = [&](QelSkillValue skill) {
      return std::unique_ptr<QelIntersectionEdgeCrvEdgeCrv>(QelCreateIntersection(
          factory, GetVyrSoftwareConfiguration(kQelCurrentLevel), factory->CreateSimCurve(first),
          factory->CreateSimCurve(second), skill));
    };
    test::ExpectRefusedPastTheModel(named, [&] { create(QelSkillBasic); });
    const auto beyond = create(QelSkillAdvanced);
    test::ExpectRefusedPastTheModel(named, [&] { beyond->Run(); });
    EXPECT_EQ(beyond->GetNumberOfPoints(), 0);
    EXPECT_EQ(beyond->GetNumberOfCurves(), 0);
  }
}

/// A NURBS curve as drawn: its degree, breakpoints, poles and weights (none when polynomial).
struct Drawn {
  int degree;
  std::vector<double> breaks;
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
};

/// A cubic or quintic on uneven knots, rational for odd seeds, far from the origin for seeds
/// divisible by 3.
Drawn DrawnCurve(unsigned seed, test::Random& random) {
  Drawn drawn{random.Integer(0, 1) == 0 ? 3 : 5, {random.Real(-20, 20)}, {}, {}};
  const int arcs = random.Integer(2, 4);
  for (int k = 0; k < arcs; ++k) drawn.breaks.push_back(drawn.breaks.back() + random.Real(0.3, 4));
  drawn.poles = {random.Point(seed % 3 == 0 ? 1e5 : 300)};
  for (int i = 0; i < drawn.degree + arcs - 1; ++i)
    drawn.poles.push_back(drawn.poles.back() + random.Vector(12));
  if (seed % 2 == 1)
    for (std::size_t i = 0; i < drawn.poles.size(); ++i)
      drawn.weights.push_back(random.Real(0.6, 1.7));
  return drawn;
}

/// The same points over the breakpoints a b + c (c may be negative, reversing the curve).
Drawn OverAffineBreaks(Drawn drawn, double scale, double shift) {
  for (double& knot : drawn.breaks) knot = scale * knot + shift;
  if (scale < 0) {
    std::reverse(drawn.breaks.begin(), drawn.breaks.end());
    std::reverse(drawn.poles.begin(), drawn.poles.end());
    std::reverse(drawn.weights.begin(), drawn.weights.end());
  }
  return drawn;
}

/// How the second curve of a generated pair meets the first.
enum class Meeting {
  kOverlap,    ///< a copy of a stretch, moved aside within the tolerance
  kExcursion,  ///< a copy with one inner pole pushed out by several tolerances
  kCrossing,   ///< a segment across the first curve at one of its points
  kEndToEnd,   ///< a segment that starts at the end of the first and leaves it at an angle
};

/// What a generated family gave at one level.
struct FamilyCounts {
  int merged = 0;          ///< merged curves answered
  int refused = 0;         ///< overlaps without a merged curve
  int beyond = 0;          ///< merged curves whose curves part beyond the tolerance somewhere
  int gapUnderstated = 0;  ///< merged curves whose curves part by more than the gap they answer
  int offTheirFeet = 0;    ///< ends of merged curves a thousandth of the resolution off a foot
  int pointsBeyond = 0;    ///< points whose curves lie farther apart than the tolerance
  int points = 0;
};

TEST_F(EdgeCurveIntersectionTest, GeneratedPairsMeetWithinTheTolerance) {
  constexpr unsigned kCases = 48;
  const Meeting meetings[] = {Meeting::kOverlap, Meeting::kExcursion, Meeting::kCrossing,
                              Meeting::kEndToEnd};
  for (const short level : {kQelCurrentLevel, kFormer}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    FamilyCounts counts;
    for (unsigned seed = 1; seed <= kCases; ++seed) {
      const Meeting meeting = meetings[seed % 4];
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", meeting " << int(meeting));
      test::Random random(seed);
      const double tolerance = random.Real(1, 20) * resolution;
      const Drawn drawn = DrawnCurve(seed, random);
      const auto make = [&](const Drawn& curve) {
        return factory->CreateNurbsCurve(
            QelKnotVector::CreateClamped(curve.degree, curve.breaks, 1), !curve.weights.empty(),
            std::span<const QelMathPoint>(curve.poles),
            curve.weights.empty() ? nullptr : curve.weights.data());
      };
      QelNurbsCurve* first = make(drawn);
      const QelCrvLimits whole = first->GetLimits();
      QelNurbsCurve* second = nullptr;
      if (meeting == Meeting::kOverlap || meeting == Meeting::kExcursion) {
        Drawn copy = OverAffineBreaks(drawn, (seed % 8 < 4 ? 1 : -1) * random.Real(0.3, 3),
                                      random.Real(-30, 30));
        // Aside within the tolerance; not where the copy must go on past the ends of the first.
        const double share = seed % 3 == 1 ? 0 : random.Real(0, 0.8);
        const QelMathVector aside = DirectionOf(random.Vector()) * (share * tolerance);
        for (QelMathPoint& pole : copy.poles) pole = pole + aside;
        if (meeting == Meeting::kExcursion) {
          QelMathPoint& pushed = copy.poles[random.Integer(2, int(copy.poles.size()) - 3)];
          pushed = pushed + DirectionOf(random.Vector()) * (random.Real(3, 8) * tolerance);
        }
        second = make(copy);
        // A stretch of the first curve, or the whole of it but for three hundredths of the
        // resolution at each end, where the copy goes on.
        const auto inside = [&](const QelCrvParam& end, double sense) {
          const double speed = first->EvalFirstDeriv(end).Norm();
          return first->CreateParam(end.GetParam() + sense * 0.03 * resolution / speed);
        };
        first->SetLimits(seed % 3 == 1
                             ? QelCrvLimits(inside(whole.GetLow(), 1), inside(whole.GetHigh(), -1))
                             : QelCrvLimits(QelCrvParam(random.Real(0, 0.3), whole),
                                            QelCrvParam(random.Real(0.7, 1), whole)));
      } else {
        const QelCrvParam at(meeting == Meeting::kCrossing ? random.Real(0.1, 0.9) : 1, whole);
        const QelMathPoint from = first->EvalPoint(at);
        QelMathVector across = DirectionOf(first->EvalFirstDeriv(at));
        across = meeting == Meeting::kCrossing ? DirectionOf(across + random.Vector(2))
                                               : DirectionOf(across * 0.3 + random.Vector());
        const double reach = random.Real(2, 15);
        const QelMathPoint start = meeting == Meeting::kCrossing ? from - across * reach : from;
        second =
            factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(1, 0, random.Real(1, 9)), false,
                                      std::vector<QelMathPoint>{start, from + across * reach});
      }
      const std::unique_ptr<QelIntersectionEdgeCrvEdgeCrv> intersection(
          QelCreateIntersection(factory, GetVyrSoftwareConfiguration(level),
                                factory->CreateSimCurve(first), factory->CreateSimCurve(second)));
      intersection->SetTolerance(tolerance);
      intersection->Run();
      if (meeting == Meeting::kOverlap) {
        EXPECT_EQ(intersection->GetNumberOfCurves(), 1);
      }
      if (meeting == Meeting::kCrossing || meeting == Meeting::kEndToEnd) {
        EXPECT_EQ(intersection->GetNumberOfCurves(), 0);
        EXPECT_GE(intersection->GetNumberOfPoints(), 1);
      }
      intersection->BeginPoints();
      while (intersection->NextPoint()) {
        ++counts.points;
        const double apart = first->EvalPoint(intersection->GetCrvParam(1))
                                 .DistanceTo(second->EvalPoint(intersection->GetCrvParam(2)));
        if (apart > tolerance) ++counts.pointsBeyond;
      }
      intersection->BeginCurves();
      while (intersection->NextCurve()) {
        const QelEdgeCurve* merged = intersection->GetEdgeCurve();
        if (!merged) {
          ++counts.refused;
          continue;
        }
        ++counts.merged;
        const double farthest = test::Farthest(*merged, *first, *second);
        if (farthest > tolerance) ++counts.beyond;
        if (farthest > merged->GetGap() + 1e-3 * resolution) ++counts.gapUnderstated;
        const QelCrvLimits limits = merged->GetLimits();
        for (const QelCrvParam& end : {limits.GetLow(), limits.GetHigh()}) {
          // At an end of the second curve a point of the first beyond it has that end for foot.
          const double on = merged->ConvertParam(end, merged, second).GetParam();
          const double off = test::OffsetAlongAtEnd(*merged, *first, *second, end);
          const bool beyondEnd = (on == second->GetLimits().GetLowValue() && off < 0) ||
                                 (on == second->GetLimits().GetHighValue() && off > 0);
          if (!beyondEnd && std::abs(off) > 1e-3 * resolution) ++counts.offTheirFeet;
        }
      }
    }
    std::cout << "level " << level << ": " << counts.merged << " merged, " << counts.refused
              << " refused, " << counts.beyond << " beyond the tolerance, " << counts.gapUnderstated
              << " beyond their gap, " << counts.offTheirFeet << " ends off their feet; "
              << counts.points << " points, " << counts.pointsBeyond << " beyond\n";
    EXPECT_EQ(counts.pointsBeyond, 0);
    EXPECT_GE(counts.merged, 16);
    if (level == kFormer) {
      // The ends that the search snapped to those of the copy, and gaps measured at the samples.
      EXPECT_GT(counts.offTheirFeet, 0);
      EXPECT_GT(counts.gapUnderstated, 0);
    } else {
      EXPECT_EQ(counts.beyond, 0);
      EXPECT_EQ(counts.gapUnderstated, 0);
      EXPECT_EQ(counts.offTheirFeet, 0);
    }
  }
}

TEST_F(EdgeCurveIntersectionTest, CurvesApartWithinTheToleranceMergeTheirOverlapOnTheirFeet) {
  // Curves beside the p-curves of their points, as for the edge curve computation: the former
  // level refused to merge some overlaps, for want of pairs or for feet that stood still past the
  // end of the second curve. Where the search finds no overlap (one no longer than ten
  // tolerances is a point), it finds none at either level.
  constexpr int kCases = 80;
  const short former = QelVyrVersionLevel_EdgeCurve_MapFollowsTheFeet - 1;
  for (const short level : {kQelCurrentLevel, former}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    int overlaps = 0, merged = 0;
    for (int seed = 1; seed <= kCases; ++seed) {
      SCOPED_TRACE(testing::Message() << "seed " << seed);
      const auto [input, tolerance] = test::GeneratedBesideCase(*factory, seed);
      const Overlap overlap = Intersect(input.curve, input.onSheet, level, tolerance);
      if (overlap.count == 0) continue;
      ASSERT_EQ(overlap.count, 1);
      ++overlaps;
      if (level != former) {
        ASSERT_NE(overlap.merged, nullptr);
      }
      if (!overlap.merged) continue;
      ++merged;
      const test::MapMeasure measure =
          test::MeasuredMap(*overlap.merged, *input.curve, *input.onSheet);
      EXPECT_LE(measure.farthest, std::max(tolerance, resolution / 10) * (1 + 1e-9));
      EXPECT_LE(measure.offTheFeet, resolution / 10);
      const QelCrvLimits limits = overlap.merged->GetLimits();
      EXPECT_EQ(limits.GetLowValue(), overlap.onFirst.GetLowValue());
      EXPECT_EQ(limits.GetHighValue(), overlap.onFirst.GetHighValue());
      for (const QelCrvParam& end : {limits.GetLow(), limits.GetHigh()}) {
        if (level != former) {
          EXPECT_TRUE(test::IsAnEndOfEither(*overlap.merged, *input.curve, *input.onSheet, end))
              << end.GetParam();
        }
      }
    }
    std::printf("level %d: %d of %d overlaps merged\n", level, merged, overlaps);
    EXPECT_GT(overlaps, kCases / 2);
    if (level == former) {
      EXPECT_LT(merged, overlaps);
    }
  }
}

}  // namespace
}  // namespace galvorn
