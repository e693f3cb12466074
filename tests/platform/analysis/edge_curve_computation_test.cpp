// The merge of a space curve with the p-curve of the same points on a surface, on generated
// ordinary inputs: a cubic on uneven knots far from the origin, the sheet it sweeps along a
// direction, and its p-curve on that sheet in a parameter that bends; curves beside such p-curves
// within the tolerance. Also a curve that rounds a corner, and the tolerances and curves that the
// computation refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "coinciding_curves.h"
#include "galvorn/platform/analysis/edge_curve_computation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

class EdgeCurveComputationTest : public testing::Test {
 protected:
  ~EdgeCurveComputationTest() override { QelCloseVyrContainer(factory); }

  test::CurveOnSheet Generated(test::Random& random) const {
    return test::GeneratedCurveOnSheet(*factory, random);
  }

  QelGeoFactory* const factory = VyrCreateRootContainer();
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const double resolution = factory->GetResolution();
};

TEST_F(EdgeCurveComputationTest, EachEndIsPairedWithItsFootAndNeighboursMeetOnTheSupport) {
  // The space curve stops three hundredths of the resolution inside the p-curve at each end, and
  // is cut in two parts: close enough to its ends that the former level took the p-curve's ends.
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const test::CurveOnSheet input = Generated(random);
    const QelCrvLimits whole = input.curve->GetLimits();
    const auto inside = [&](const QelCrvParam& end, double sense) {
      const double speed = input.curve->EvalFirstDeriv(end).Norm();
      return input.curve->CreateParam(end.GetParam() + sense * 0.03 * resolution / speed);
    };
    const QelCrvParam start = inside(whole.GetLow(), 1), cut(random.Real(0.3, 0.7), whole),
                      end = inside(whole.GetHigh(), -1);
    for (const short level :
         {kQelCurrentLevel, short(QelVyrVersionLevel_EdgeCurve_FootPairedEnds - 1)}) {
      SCOPED_TRACE(testing::Message() << "level " << level);
      std::vector<QelCrvParam> meeting;
      for (const QelCrvLimits& part : {QelCrvLimits(start, cut), QelCrvLimits(cut, end)}) {
        const std::unique_ptr<QelEdgeCurveComputation> computation(QelCreateEdgeCurveComputation(
            factory, GetVyrSoftwareConfiguration(level), input.curve, input.onSheet));
        computation->SetLimits(part, input.onSheet->GetLimits());
        computation->Run();
        const QelEdgeCurve* merged = computation->GetEdgeCurve();
        ASSERT_NE(merged, nullptr);
        const QelCrvLimits limits = merged->GetLimits();
        EXPECT_NEAR(limits.GetLowValue(), part.GetLowValue(), 1e-12);
        EXPECT_NEAR(limits.GetHighValue(), part.GetHighValue(), 1e-12);
        // The outer end, next to an end of the p-curve.
        const QelCrvParam outer = meeting.empty() ? limits.GetLow() : limits.GetHigh();
        const double along =
            std::abs(test::OffsetAlongAtEnd(*merged, *input.curve, *input.onSheet, outer));
        if (level >= QelVyrVersionLevel_EdgeCurve_FootPairedEnds) {
          EXPECT_LT(along, 1e-6 * resolution);
        } else {
          EXPECT_NEAR(along, 0.03 * resolution, 1e-3 * resolution);
        }
        meeting.push_back(merged->ConvertParam(meeting.empty() ? limits.GetHigh() : limits.GetLow(),
                                               merged, input.onSheet));
        for (int k = 0; k <= 40; ++k) {
          const QelCrvParam t(k / 40.0, limits);
          EXPECT_LT(input.onSheet->EvalPoint(merged->ConvertParam(t, merged, input.onSheet))
                        .DistanceTo(input.curve->EvalPoint(t)),
                    resolution / 10);
        }
      }
      EXPECT_LT(
          input.onSheet->EvalPoint(meeting[0]).DistanceTo(input.onSheet->EvalPoint(meeting[1])),
          1e-6 * resolution);
    }
  }
}

TEST_F(EdgeCurveComputationTest, ACurveThatCutsACornerWithinTheToleranceMergesWithIt) {
  // Two segments that turn by 0.3 radians, and a quadratic that rounds their corner within three
  // resolutions. Inside the corner the foot on the segments jumps from one to the other: the
  // former level halved the stretch across the jump forty times and gave up.
  const auto [corner, rounded] = test::GeneratedRoundedCorner(*factory);
  for (const short level :
       {kQelCurrentLevel, short(QelVyrVersionLevel_EdgeCurve_FootPairedEnds - 1)}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    const std::unique_ptr<QelEdgeCurveComputation> computation(QelCreateEdgeCurveComputation(
        factory, GetVyrSoftwareConfiguration(level), rounded, corner));
    computation->Run();
    const QelEdgeCurve* merged = computation->GetEdgeCurve();
    if (level < QelVyrVersionLevel_EdgeCurve_FootPairedEnds) {
      EXPECT_EQ(merged, nullptr);
      continue;
    }
    ASSERT_NE(merged, nullptr);
    const QelCrvLimits limits = merged->GetLimits();
    EXPECT_EQ(limits.GetLowValue(), 0);
    EXPECT_EQ(limits.GetHighValue(), 1);
    for (int k = 0; k <= 2000; ++k) {
      const QelCrvParam t(k / 2000.0, limits);
      EXPECT_LT(corner->EvalPoint(merged->ConvertParam(t, merged, corner))
                    .DistanceTo(rounded->EvalPoint(t)),
                10 * resolution)
          << "at " << k;
    }
  }
}

TEST_F(EdgeCurveComputationTest, AToleranceOrACurveBeyondTheModelIsRefused) {
  test::Random random(3);
  const test::CurveOnSheet input = Generated(random);
  const std::unique_ptr<QelEdgeCurveComputation> computation(
      QelCreateEdgeCurveComputation(factory, config, input.curve, input.onSheet));
  test::ExpectTolerancesPastTheModelRefused(
      *factory, [&](double tolerance) { computation->SetTolerance(tolerance); });
  // The default is kept: the curves merge as they would have.
  computation->Run();
  EXPECT_NE(computation->GetEdgeCurve(), nullptr);
  computation->SetTolerance(factory->GetInfiniteLength());
  computation->SetTolerance(0);

  // A curve that reaches past the infinite length within its limits is refused by the run.
  const std::unique_ptr<QelEdgeCurveComputation> beyond(QelCreateEdgeCurveComputation(
      factory, config, input.curve, test::CurvePastTheModel(*factory)));
  test::ExpectRefusedPastTheModel("second curve", [&] { beyond->Run(); });
  EXPECT_EQ(beyond->GetEdgeCurve(), nullptr);
}

TEST_F(EdgeCurveComputationTest, ItsGapIsMeasuredBetweenTheSamplesOfItsMap) {
  // Curves that part most between the feet that the map samples, where the former level measured
  // them: a cubic that stands still over a segment, and a Bezier curve of degree 9 whose fourth
  // pole rises from a segment, so that it stands 0.8 tolerance off it at a third of its parameter.
  struct Case {
    const QelCurve* first;
    const QelCurve* second;
  };
  std::vector<Case> cases;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    test::Random random(seed);
    const auto [segment, still] = test::GeneratedStillOverSegment(*factory, random);
    cases.push_back({segment, still});
  }
  const QelMathPoint start(-40, 7, 3), end(-31, 11, 2);
  std::vector<QelMathPoint> poles;
  for (int i = 0; i <= 9; ++i) poles.push_back(start + (end - start) * (i / 9.0));
  const QelMathVector across(0, 0.25, 1);
  const double topOfItsBasis = 84 * std::pow(1 / 3.0, 3) * std::pow(2 / 3.0, 6);  // B(3, 9) at 1/3
  poles[3] = poles[3] + across * (0.8 * 10 * resolution / across.Norm() / topOfItsBasis);
  cases.push_back({factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(9, 0, 1), false, poles),
                   factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(1, 2, 3.5), false,
                                             std::vector<QelMathPoint>{start, end})});

  const short former = QelVyrVersionLevel_EdgeCurve_GapMeasuredBetweenSamples - 1;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "case " << k);
    for (const short level : {kQelCurrentLevel, former}) {
      SCOPED_TRACE(testing::Message() << "level " << level);
      const std::unique_ptr<QelEdgeCurveComputation> computation(QelCreateEdgeCurveComputation(
          factory, GetVyrSoftwareConfiguration(level), cases[k].first, cases[k].second));
      computation->Run();
      const QelEdgeCurve* merged = computation->GetEdgeCurve();
      ASSERT_NE(merged, nullptr);
      const double farthest = test::Farthest(*merged, *cases[k].first, *cases[k].second);
      EXPECT_GT(farthest, 0.02 * resolution);
      EXPECT_LT(farthest, 10 * resolution);
      // Its top is narrow: 2000 samples may see a little less of it than the gap answered.
      if (level == former) {
        EXPECT_LT(merged->GetGap(), farthest - 0.005 * resolution);
      } else {
        EXPECT_GE(merged->GetGap(), farthest);
        EXPECT_LT(merged->GetGap(), 1.25 * farthest);
      }
    }
  }
}

TEST_F(EdgeCurveComputationTest, CurvesThatPartBeyondTheToleranceBetweenItsSamplesHaveNoResult) {
  // The copy of a segment whose parameter wobbles between the points where the map is checked:
  // the map pairs points two tolerances apart there, where its samples lie on the segment.
  const short former = QelVyrVersionLevel_EdgeCurve_GapMeasuredBetweenSamples - 1;
  const double tolerance = 10 * resolution;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const auto [segment, copy] = test::GeneratedWobblingCopy(*factory, random, 2 * tolerance);
    for (const short level : {kQelCurrentLevel, former}) {
      SCOPED_TRACE(testing::Message() << "level " << level);
      const std::unique_ptr<QelEdgeCurveComputation> computation(QelCreateEdgeCurveComputation(
          factory, GetVyrSoftwareConfiguration(level), segment, copy));
      computation->Run();
      const QelEdgeCurve* merged = computation->GetEdgeCurve();
      if (level != former) {
        EXPECT_EQ(merged, nullptr);
        continue;
      }
      ASSERT_NE(merged, nullptr);
      EXPECT_LT(merged->GetGap(), resolution);
      EXPECT_GT(test::Farthest(*merged, *segment, *copy), 1.9 * tolerance);
    }
  }
}

TEST_F(EdgeCurveComputationTest, CurvesApartWithinTheToleranceMergeOnTheirFeet) {
  // Curves beside the p-curves of their points moved on the sheets they sweep, up to 0.9 tolerance
  // apart in any direction, within tolerances of 1e-6 to 10: plain or rational, either way round,
  // either first, at the origin's size or a thousand times as large and far. The former level
  // took the ratio of the speeds for the slope of its map, which is not the slope of the feet
  // where the curves lie apart, so that its miss only halved with its intervals and it gave up
  // past 8192 pairs; and it ended a stretch that ends at an end of the second curve at the foot of
  // that end on the first, whose own foot lies short of it or, where the first curve overhangs the
  // second along the direction aside, past which the feet stand still at it, and the map turned
  // back.
  constexpr int kCases = 160;
  const short former = QelVyrVersionLevel_EdgeCurve_MapFollowsTheFeet - 1;
  for (const short level : {kQelCurrentLevel, former}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    int answered = 0, shortEnds = 0;
    double spent = 0;
    for (int seed = 1; seed <= kCases; ++seed) {
      SCOPED_TRACE(testing::Message() << "seed " << seed);
      const auto [input, tolerance] = test::GeneratedBesideCase(*factory, seed);
      const QelCurve* first = input.curve;
      const QelCurve* second = input.onSheet;
      if (seed / 8 % 2 == 1) std::swap(first, second);
      const std::clock_t start = std::clock();
      const std::unique_ptr<QelEdgeCurveComputation> computation(QelCreateEdgeCurveComputation(
          factory, GetVyrSoftwareConfiguration(level), first, second));
      computation->SetTolerance(tolerance);
      computation->Run();
      const QelEdgeCurve* merged = computation->GetEdgeCurve();
      spent += double(std::clock() - start) / CLOCKS_PER_SEC;
      if (level != former) {
        ASSERT_NE(merged, nullptr);
      }
      if (!merged) continue;
      ++answered;
      const test::MapMeasure measure = test::MeasuredMap(*merged, *first, *second);
      EXPECT_LE(measure.farthest, std::max(tolerance, resolution / 10) * (1 + 1e-9));
      EXPECT_LE(measure.offTheFeet, resolution / 10);
      // Each curve is the other moved: the stretch runs on until one of them ends. The former
      // level ended it at the foot on the first curve of the second's end, whose own foot may lie
      // short of that end.
      for (const QelCrvParam& end : {merged->GetStartLimit(), merged->GetEndLimit()}) {
        const bool atAnEnd = test::IsAnEndOfEither(*merged, *first, *second, end);
        if (level != former) {
          EXPECT_TRUE(atAnEnd) << end.GetParam();
        }
        shortEnds += !atAnEnd;
      }
    }
    std::printf("level %d: %d of %d merged in %.3f s, %d ends short of the curves' ends\n", level,
                answered, kCases, spent, shortEnds);
    if (level == former) {
      EXPECT_LT(answered, kCases);
    }
  }
}

TEST_F(EdgeCurveComputationTest, FarBeyondTheModelSizeTheMapIsHeldToTheRoundingOfThePoints) {
  // Curves beside p-curves some 3e5 from the origin in a factory of scale 1e-6, whose resolution of
  // 1e-9 lies within some 20 roundings of their coordinates: the feet are known no closer than
  // their rounding, and a map held to a twentieth of the resolution splits the intervals where
  // their noise misses it, pass after pass, up to its cap of pairs. The former level refused them
  // all for its slopes.
  QelGeoFactoryPtr tiny(VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(1e-6)));
  const double tolerance = 1000 * tiny->GetResolution();
  const short former = QelVyrVersionLevel_EdgeCurve_MapFollowsTheFeet - 1;
  for (const short level : {kQelCurrentLevel, former}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    int answered = 0;
    const std::clock_t start = std::clock();
    for (int seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(testing::Message() << "seed " << seed);
      test::Random random(seed);
      const test::CurveBeside input = test::GeneratedCurveBeside(
          *tiny, random, {seed % 2 == 1, seed / 2 % 2 == 1, 1e3}, random.Real(0, 0.9) * tolerance);
      const std::unique_ptr<QelEdgeCurveComputation> computation(QelCreateEdgeCurveComputation(
          tiny.get(), GetVyrSoftwareConfiguration(level), input.curve, input.onSheet));
      computation->SetTolerance(tolerance);
      computation->Run();
      const QelEdgeCurve* merged = computation->GetEdgeCurve();
      if (level == former) {
        EXPECT_EQ(merged, nullptr);
        continue;
      }
      ASSERT_NE(merged, nullptr);
      ++answered;
      // The rounding of the largest coordinate: 64 times the spacing of doubles there.
      double magnitude = 0;
      for (int k = 0; k <= 400; ++k) {
        const QelMathPoint point =
            input.curve->EvalPoint(QelCrvParam(k / 400.0, merged->GetLimits()));
        for (const double x : {point.GetX(), point.GetY(), point.GetZ()})
          magnitude = std::max(magnitude, std::abs(x));
      }
      const double rounding = 64 * std::numeric_limits<double>::epsilon() * magnitude;
      const test::MapMeasure measure = test::MeasuredMap(*merged, *input.curve, *input.onSheet);
      EXPECT_LE(measure.farthest, tolerance);
      EXPECT_LE(measure.offTheFeet, 4 * rounding);
    }
    std::printf("level %d: %d of 12 merged in %.3f s\n", level, answered,
                double(std::clock() - start) / CLOCKS_PER_SEC);
  }
}

}  // namespace
}  // namespace galvorn
