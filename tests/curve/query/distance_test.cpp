#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"
#include "support/random.h"

namespace galvorn {
namespace {

using DistanceTest = GeometryTest;

/// The least distance between two segments, in closed form: the least over the interior critical
/// point and the four clamped end cases.
double SegmentDistance(const QelMathPoint& p0, const QelMathPoint& p1, const QelMathPoint& q0,
                       const QelMathPoint& q1) {
  auto pointToSegment = [](const QelMathPoint& x, const QelMathPoint& a, const QelMathPoint& b) {
    const QelMathVector ab = b - a;
    const double t = std::clamp((x - a).Dot(ab) / ab.SquareNorm(), 0.0, 1.0);
    return x.DistanceTo(a + ab * t);
  };
  double best = std::min({pointToSegment(p0, q0, q1), pointToSegment(p1, q0, q1),
                          pointToSegment(q0, p0, p1), pointToSegment(q1, p0, p1)});
  const QelMathVector d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
  const double a = d1.Dot(d1), e = d2.Dot(d2), b = d1.Dot(d2), c = d1.Dot(r), f = d2.Dot(r);
  const double denominator = a * e - b * b;
  if (denominator > 1e-12 * a * e) {
    const double s = (b * f - c * e) / denominator, t = (a * f - b * c) / denominator;
    if (s > 0 && s < 1 && t > 0 && t < 1) {
      best = std::min(best, (p0 + d1 * s).DistanceTo(q0 + d2 * t));
    }
  }
  return best;
}

const QelMathPoint kOffBend(10 + 4 * std::sqrt(2.0), 5 - 4 * std::sqrt(2.0), 0);

TEST_F(DistanceTest, APointNearTheArcOfTheBendAndAPointOnAJoint) {
  const QelChainRef bend = sample_chains::Bend(factory, config);
  std::unique_ptr<QelFrFDistanceMinPtCcv> distance(
      CreateDistanceMin(factory, kOffBend, bend.Get(), QelSkillBasic));
  EXPECT_NEAR(distance->GetDistance(), 3, 1e-6);
  EXPECT_EQ(distance->GetCCvParam().GetCurveIndex(), 1);
  EXPECT_THAT(bend->EvalPoint(distance->GetCCvParam()),
              IsNear(QelMathPoint(10 + 2.5 * std::sqrt(2.0), 5 - 2.5 * std::sqrt(2.0), 0), 1e-6));
  int count = -1;
  QelFrFCCvParam* onPoint = nullptr;
  distance->GetAllCCvParamsEqualToPoint(count, onPoint);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(onPoint, nullptr);

  distance->SetPoint(QelMathPoint(10, 0, 0));
  distance->GetAllCCvParamsEqualToPoint(count, onPoint);
  EXPECT_EQ(count, 0) << "nothing until the next run";
  for (int run = 0; run < 2; ++run) {  // a second run lists the joint afresh
    distance->Run();
    distance->GetAllCCvParamsEqualToPoint(count, onPoint);
    ASSERT_EQ(count, 2);
    const std::unique_ptr<QelFrFCCvParam[]> owned(onPoint);
    EXPECT_EQ(onPoint[0].GetCurveIndex(), 0);
    EXPECT_EQ(onPoint[1].GetCurveIndex(), 1);
    EXPECT_EQ(distance->GetCCvParam().GetCurveIndex(), 0) << "a tie goes to the lower index";
    EXPECT_NEAR(distance->GetDistance(), 0, 1e-9);
  }
  QelFrFDistanceMinPtCcv* released = distance.release();
  Remove(released);
  EXPECT_EQ(released, nullptr);
}

TEST_F(DistanceTest, TheOneCallProjectionGivesTheCurveAndParameter) {
  const QelChainRef bend = sample_chains::Bend(factory, config);
  int index = -1;
  QelCrvParam param;
  ComputeDistanceMinPtCcv(factory, bend.Get(), QelMathPoint(16, 12, 3), index, param);
  EXPECT_EQ(index, 2);
  EXPECT_THAT(bend->EvalPoint({index, param}), IsNear(QelMathPoint(15, 12, 0), 1e-6));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20003, [&] { CreateDistanceMin(factory, kOffBend, nullptr, QelSkillBasic); }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20003, [&] { CreateDistanceMin(nullptr, kOffBend, bend.Get(), QelSkillBasic); }));
}

// A point that is not finite is refused by `SetPoint`, before or after a run, and the operator
// keeps its point, its minimum and its result: kept, the point reset the minimum, and the former
// result was read with the infinite length as its distance.
TEST_F(DistanceTest, APointThatIsNotFiniteIsRefusedAndTheFormerResultStays) {
  const QelChainRef bend = sample_chains::Bend(factory, config);
  for (const bool run : {false, true}) {
    for (const QelMathPoint& point :
         {QelMathPoint(std::nan(""), 0, 0), QelMathPoint(0, HUGE_VAL, 0)}) {
      SCOPED_TRACE(testing::Message() << "run " << run << " " << point[0] << " " << point[1]);
      std::unique_ptr<QelFrFDistanceMinPtCcv> distance(
          CreateDistanceMin(factory, kOffBend, bend.Get(), run ? QelSkillBasic : QelSkillAdvanced));
      EXPECT_TRUE(RaisesCode<QelMathInputError>(0x20008, [&] { distance->SetPoint(point); }));
      if (!run) distance->Run();
      EXPECT_NEAR(distance->GetDistance(), 3, 1e-6);
      EXPECT_EQ(distance->GetCCvParam().GetCurveIndex(), 1);
    }
  }
}

/// A cubic Bezier arc on [t0, t1], refined at the knots given, as a NURBS curve of the factory: its
/// pieces let a search skip what lies beyond a bound.
QelCurve* RefinedCubic(const QelGeoFactory* factory, QelSoftwareConfiguration* config,
                       const std::vector<QelMathPoint>& poles, double t0, double t1,
                       const std::vector<double>& knots) {
  const double ends[] = {t0, t1};
  const int multiplicities[] = {4, 4};
  const QelKnotVector bezier(3, 0, 2, ends, multiplicities);
  QelMathSetOfPoints points(4);
  for (int i = 0; i < 4; ++i) points[i] = poles[i];
  QelMathNurbsMultiForm form(config, points, 0, bezier, 3, 1);
  for (const double knot : knots) form.KnotInsertion(knot, 1);
  QelMathSetOfPoints refined(form.GetNumberOfCPsByForm());
  for (int i = 0; i < refined.GetNumberOfElements(); ++i) {
    refined[i] = form.GetOneControlPoint(i + 1, 1);
  }
  return factory->CreateNurbsCurve(*form.GetKnotVector(), false, refined);
}

/// The least distance from a point to a curve over its limits: 4000 samples, then golden sections
/// about the nearest. A true foot, found without the operator's search.
double SampledDistance(const QelCurve& curve, const QelMathPoint& point) {
  const QelCrvLimits limits = curve.GetLimits();
  const auto at = [&](double ratio) {
    return curve.EvalPoint(QelCrvParam(ratio, limits)).DistanceTo(point);
  };
  constexpr int kSamples = 4000;
  int nearest = 0;
  for (int k = 1; k <= kSamples; ++k) {
    if (at(double(k) / kSamples) < at(double(nearest) / kSamples)) nearest = k;
  }
  double low = std::max(0.0, (nearest - 1.0) / kSamples);
  double high = std::min(1.0, (nearest + 1.0) / kSamples);
  for (int step = 0; step < 80; ++step) {
    const double a = low + (high - low) * 0.382, b = high - (high - low) * 0.382;
    if (at(a) < at(b)) {
      high = b;
    } else {
      low = a;
    }
  }
  return std::min({at(low), at(high), at(double(nearest) / kSamples)});
}

// Curves after the first are searched within the least distance found before them, and that bound
// stays on their operators when a later run finds the point on an earlier curve. A sequence of
// points on one operator, each run twice: one near the last curve (which bounds it closely), the
// crossing of the first and last curves, one near the middle curve, and one far away whose nearest
// curve lies beyond every bound handed out before. Each answer is the least of the true distances
// to the three curves, on the right curve, and the crossing is listed on both.
TEST_F(DistanceTest, ABoundHandedToACurveForOnePointDoesNotHideItsFootOfTheNext) {
  // A straight cubic of uneven speed, an arch, and a cubic that comes back across the first.
  QelCurve* const curves[] = {
      RefinedCubic(factory, config, {{0, 0, 0}, {2, 0, 0}, {7, 0, 0}, {10, 0, 0}}, 0, 3,
                   {0.4, 1.1, 2.7}),
      RefinedCubic(factory, config, {{10, 0, 0}, {14, 2, 1}, {13, 8, -1}, {10, 10, 0}}, -1, 0.5,
                   {-0.8, -0.1, 0.2}),
      RefinedCubic(factory, config, {{10, 10, 0}, {6, 9, 0}, {5, 2, 0}, {3, -4, 0}}, 2, 2.25,
                   {2.03, 2.1, 2.12, 2.2})};
  const QelChainRef chain = sample_chains::Of({curves[0], curves[1], curves[2]}, config);
  // Where the last curve, in the plane z = 0, crosses the first one: by bisection on its parameter.
  const QelCrvLimits last = curves[2]->GetLimits();
  double low = 0.5, high = 1;
  for (int step = 0; step < 100; ++step) {
    const double middle = (low + high) / 2;
    (curves[2]->EvalPoint(QelCrvParam(middle, last))[1] > 0 ? low : high) = middle;
  }
  const QelMathPoint crossing = curves[2]->EvalPoint(QelCrvParam(low, last));
  const QelMathPoint onFirst(crossing[0], 0, 0);

  const double resolution = factory->GetResolution(0);
  std::unique_ptr<QelFrFDistanceMinPtCcv> distance(
      CreateDistanceMin(factory, QelMathPoint(6, 5, 1.5), chain.Get(), QelSkillAdvanced));
  for (const QelMathPoint& point : {QelMathPoint(6, 5, 1.5), onFirst, QelMathPoint(14, 5, 0.5),
                                    QelMathPoint(-8, 20, 10), onFirst}) {
    SCOPED_TRACE(testing::Message() << point[0] << " " << point[1] << " " << point[2]);
    double truth[3];
    for (int i = 0; i < 3; ++i) truth[i] = SampledDistance(*curves[i], point);
    const int nearest = int(std::min_element(truth, truth + 3) - truth);
    distance->SetPoint(point);
    for (int run = 0; run < 2; ++run) {
      distance->Run();
      EXPECT_NEAR(distance->GetDistance(), truth[nearest], 1e-9 + 1e-9 * truth[nearest]) << run;
      const QelFrFCCvParam found = distance->GetCCvParam();
      EXPECT_EQ(found.GetCurveIndex(), nearest) << run;
      EXPECT_NEAR(chain->EvalPoint(found).DistanceTo(point), truth[nearest], 1e-9) << run;
      int count = -1;
      QelFrFCCvParam* onPoint = nullptr;
      distance->GetAllCCvParamsEqualToPoint(count, onPoint);
      const std::unique_ptr<QelFrFCCvParam[]> owned(onPoint);
      EXPECT_EQ(count,
                int(std::count_if(truth, truth + 3, [&](double d) { return d <= resolution; })))
          << run;
    }
  }
}

/// Runs the chain-to-chain distance at a level and keeps it for its getters.
std::unique_ptr<QelFrFDistanceMinCcvCcv> ChainDistance(QelGeoFactory* factory,
                                                       QelFrFCompositeCurve* first,
                                                       QelFrFCompositeCurve* second, int level,
                                                       double arcLengthTolerance = 0) {
  auto distance = std::make_unique<QelFrFDistanceMinCcvCcv>(factory, first, second,
                                                            GetVyrSoftwareConfiguration(level));
  if (arcLengthTolerance > 0) distance->SetArcLengthTolerance(arcLengthTolerance);
  distance->Run();
  return distance;
}

TEST_F(DistanceTest, SegmentsAgainstTheBendAtTheirTrueDistance) {
  const QelChainRef bend = sample_chains::Bend(factory, config);
  const QelChainRef across = QelChainRef::Adopt(CreateCompositeCurve(
      factory->CreateLine(kOffBend - QelMathVector(0, 0, 1), kOffBend + QelMathVector(0, 0, 1))));
  const QelChainRef crossing = QelChainRef::Adopt(CreateCompositeCurve(
      factory->CreateLine(QelMathPoint(12.5, 3, 0), QelMathPoint(12.5, -1, 0))));
  const QelChainRef beforeStart = QelChainRef::Adopt(
      CreateCompositeCurve(factory->CreateLine(QelMathPoint(-2, -1, 0), QelMathPoint(-2, 1, 0))));
  for (const int level : {QelVyrVersionLevel_Sweep_DistanceMinCcvCcvBooster - 1,
                          static_cast<int>(GetKqfVyrLevel())}) {
    SCOPED_TRACE(level);
    auto distance = ChainDistance(factory, bend.Get(), across.Get(), level);
    EXPECT_NEAR(distance->GetMinDist(), 3, 1e-6);
    EXPECT_EQ(distance->GetResultingCCVParam(1)->GetCurveIndex(), 1);

    distance = ChainDistance(factory, bend.Get(), crossing.Get(), level);
    EXPECT_NEAR(distance->GetMinDist(), 0, 1e-9);
    EXPECT_THAT(bend->EvalPoint(*distance->GetResultingCCVParam(1)),
                IsNear(QelMathPoint(12.5, 5 - std::sqrt(18.75), 0), 1e-6));

    distance = ChainDistance(factory, bend.Get(), beforeStart.Get(), level);
    EXPECT_NEAR(distance->GetMinDist(), 2, 1e-6);
    EXPECT_EQ(distance->Min1IsTheStart(), 0) << "no flag without an arc-length tolerance";
    distance = ChainDistance(factory, bend.Get(), beforeStart.Get(), level, 1e-6);
    EXPECT_EQ(distance->Min1IsTheStart(), 1);
    EXPECT_EQ(distance->Min1IsTheEnd(), 0);
    EXPECT_EQ(distance->Min2IsTheStart() + distance->Min2IsTheEnd(), 0);
    EXPECT_THAT(beforeStart->EvalPoint(*distance->GetResultingCCVParam(2)),
                IsNear(QelMathPoint(-2, 0, 0), 1e-6));
  }
}

TEST_F(DistanceTest, AFullCircleAndAHelixOnTheAxisOfALine) {
  const QelMathPlane plane(QelMathPoint(3, -2, 7), QelMathVector(1, 1, 0), QelMathVector(0, 1, 2));
  const QelChainRef circle =
      QelChainRef::Adopt(CreateCompositeCurve(factory->CreateCircle(4, plane)));
  const QelMathVector normal = QelMathVector(1, 1, 0).Cross(QelMathVector(0, 1, 2)).Normalized();
  const QelMathPoint outside = plane.GetOrigin() + normal * 3;
  const QelChainRef point = QelChainRef::Adopt(
      CreateCompositeCurve(factory->CreateLine(outside, outside + normal * 0.5)));
  auto distance = ChainDistance(factory, circle.Get(), point.Get(), GetKqfVyrLevel());
  // From the near end of a segment on the axis of the circle: sqrt(3^2 + 4^2).
  EXPECT_NEAR(distance->GetMinDist(), 5, 1e-6);

  const QelMathLine axis(QelMathPoint(1, 2, 3), QelMathVector(0.3, -0.2, 1));
  const QelMathPoint onAxis = axis.EvalPoint(2);
  const QelMathVector radial = QelMathVector(axis.GetDirection()).Cross(QelMathVector(1, 0, 0));
  const QelHelix* helix =
      factory->CreateHelix(axis, onAxis + radial.Normalized() * 6, 0, 3 * QelPI, 2.5, 1);
  const QelChainRef coil = QelChainRef::Adopt(CreateCompositeCurve(const_cast<QelHelix*>(helix)));
  const QelChainRef shaft = QelChainRef::Adopt(
      CreateCompositeCurve(factory->CreateLine(axis.EvalPoint(-5), axis.EvalPoint(9))));
  for (const bool lineFirst : {false, true}) {
    distance = lineFirst ? ChainDistance(factory, shaft.Get(), coil.Get(), GetKqfVyrLevel())
                         : ChainDistance(factory, coil.Get(), shaft.Get(), GetKqfVyrLevel());
    EXPECT_NEAR(distance->GetMinDist(), 6, 1e-6);
    const QelFrFCCvParam& onHelix = *distance->GetResultingCCVParam(lineFirst ? 2 : 1);
    EXPECT_NEAR(onHelix.GetCrvParam().GetParam(), QelCrvParam(0.5, helix->GetLimits()).GetParam(),
                1e-9)
        << "the middle of the helix";
  }
}

TEST_F(DistanceTest, RandomPolylinesAgreeWithTheLeastDistanceOfAllPairs) {
  test::Random random(7);
  for (int trial = 0; trial < 6; ++trial) {
    std::vector<QelMathPoint> first, second;
    for (int k = 0; k <= 20; ++k) {
      first.push_back(QelMathPoint(k, 0, 0) + random.Vector(2));
      second.push_back(QelMathPoint(k * 0.8, 3, 1.5) + random.Vector(2));
    }
    const QelChainRef a = sample_chains::Polyline(factory, config, first);
    const QelChainRef b = sample_chains::Polyline(factory, config, second);
    double truth = QelMathInfinite;
    for (int i = 0; i < 20; ++i) {
      for (int j = 0; j < 20; ++j) {
        truth = std::min(truth, SegmentDistance(first[i], first[i + 1], second[j], second[j + 1]));
      }
    }
    // Before the true box distance, a box inside another on one axis still counted a gap there,
    // so the search could stop short of the minimum.
    for (const int level : {static_cast<int>(QelVyrVersionLevel_Sweep_DistanceMinCcvCcvDebugBoxes),
                            static_cast<int>(GetKqfVyrLevel())}) {
      auto distance = ChainDistance(factory, a.Get(), b.Get(), level);
      const double contact = factory->GetTolerance()->GetNoiseLength();
      EXPECT_NEAR(distance->GetMinDist(), truth, contact + 1e-9)
          << "trial " << trial << " level " << level;
      const QelMathPoint p = a->EvalPoint(*distance->GetResultingCCVParam(1));
      const QelMathPoint q = b->EvalPoint(*distance->GetResultingCCVParam(2));
      EXPECT_NEAR(p.DistanceTo(q), distance->GetMinDist(), 1e-9);
    }
  }
}

TEST_F(DistanceTest, PiecesOfOneCurveAreMeasuredAtOnceAndTheRightPieceIsNamed) {
  QelCurve* line = factory->CreateLine(QelMathPoint(1, 2, 3), QelMathPoint(11, 2, 3));
  QelCurve* curves[3] = {line, line, line};
  const QelCrvLimits limits[3] = {{0.0, 4.0}, {4.0, 6.5}, {6.5, 10.0}};
  const int orientations[3] = {1, 1, 1};
  const QelChainRef pieces = QelChainRef::Adopt(
      CreateCompositeCurve(3, curves, limits, orientations, static_cast<const int*>(nullptr)));
  const QelChainRef near = QelChainRef::Adopt(
      CreateCompositeCurve(factory->CreateLine(QelMathPoint(6, 5, 3), QelMathPoint(6, 5, 9))));
  auto distance = ChainDistance(factory, pieces.Get(), near.Get(), GetKqfVyrLevel());
  EXPECT_NEAR(distance->GetMinDist(), 3, 1e-9);
  const QelFrFCCvParam& onPieces = *distance->GetResultingCCVParam(1);
  EXPECT_EQ(onPieces.GetCurveIndex(), 1);
  EXPECT_NEAR(onPieces.GetCrvParam().GetParam(), 5, 1e-9);

  // The former box distance counts the gap of a bound to an interval that another box holds, so
  // both pieces seem 3.16 away and the search keeps the first one it measured.
  distance = ChainDistance(factory, pieces.Get(), near.Get(),
                           QelVyrVersionLevel_Sweep_DistanceMinCcvCcvBooster - 1);
  EXPECT_NEAR(distance->GetMinDist(), std::sqrt(10.0), 1e-9);
}

TEST_F(DistanceTest, ChainsOfDegenerateCurvesHaveNoPair) {
  QelCurve* segment = factory->CreateLine(QelMathPoint(1, 2, 3), QelMathPoint(4, 2, 3));
  const QelCrvLimits point(1.0, 1.0);
  const int orientation = 1;
  const QelChainRef degenerate = QelChainRef::Adopt(
      CreateCompositeCurve(1, &segment, &point, &orientation, static_cast<const int*>(nullptr)));
  const QelChainRef bend = sample_chains::Bend(factory, config);
  ASSERT_TRUE(degenerate->IsCrvDegenerate(0));
  QelFrFDistanceMinCcvCcv distance(factory, bend.Get(), degenerate.Get(), config);
  try {
    distance.Run();
    ADD_FAILURE() << "no error";
  } catch (const QelGeoOpInError& error) {
    EXPECT_STREQ(error.GetMsgId(), "GeoOpIntSweepInvalidError_ERR_3500");
  }
}

}  // namespace
}  // namespace galvorn
