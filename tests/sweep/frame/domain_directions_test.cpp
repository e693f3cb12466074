#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/frame/smooth_spine_loaders.h"
#include "galvorn/sweep/frame/spine_utilities.h"
#include "support/curves.h"
#include "sweep/frame/frame_fixture.h"

namespace galvorn {
namespace {

using namespace frame_tests;

class DomainDirectionTest : public GeometryTest {
 protected:
  QelFrFObject model{factory, config};

  // Three arcs, each tangent to the one before it, the second and third planes turned by 40 and
  // -25 degrees about the common tangent.
  QelChainRef TwistedArcs(QelMathVector& firstNormal) {
    std::vector<QelCurve*> arcs;
    QelMathPoint start(0, 0, 0);
    QelMathVector tangent(1, 0, 0), inward(0, 1, 0);
    firstNormal = tangent.Cross(inward);
    const double radii[3] = {30, 45, 25};
    const double turns[3] = {0, 40, -25};
    const double sweeps[3] = {1.1, 0.9, 1.3};
    for (int k = 0; k < 3; ++k) {
      const QelMathTransformation turn(turns[k] * QelPI / 180, QelMathLine(start, tangent));
      inward = turn * inward;
      const QelMathPoint center = start + inward * radii[k];
      arcs.push_back(
          factory->CreateCircle(radii[k], QelMathPlane(center, -inward, tangent), 0, sweeps[k]));
      const QelMathVector u = -inward;
      start = center + (u * std::cos(sweeps[k]) + tangent * std::sin(sweeps[k])) * radii[k];
      const QelMathVector newTangent = tangent * std::cos(sweeps[k]) - u * std::sin(sweeps[k]);
      inward = (center - start).Normalized();
      tangent = newTangent;
    }
    return sample_chains::Of(arcs, config);
  }

  // Two rational cubics on uneven knots, the second drawn backwards against the chain: NURBS
  // curves whose point and tangent the frame takes without asking the higher orders.
  QelChainRef RationalCubics() {
    const std::vector<double> knots = {0, 0.7, 2.6, 3.1};
    const std::vector<QelMathPoint> first = {{2, 1, -3},  {14, 9, -1}, {27, 3, 6},
                                             {41, 12, 2}, {52, 4, 9},  {60, 15, 4}};
    const std::vector<QelMathPoint> second = {{95, -20, 30}, {88, 2, 21}, {80, 8, 25},
                                              {71, 25, 12},  {64, 19, 7}, {60, 15, 4}};
    const double weights[6] = {1, 0.8, 1.3, 0.9, 1.2, 1};
    const QelKnotVector vector = QelKnotVector::CreateClamped(3, knots, 1);
    return sample_chains::Of({factory->CreateNurbsCurve(vector, true, first, weights),
                              factory->CreateNurbsCurve(vector, true, second, weights)},
                             config);
  }
};

// The axis alone, the plane with its axis and the axis with its derivatives are three paths
// through the frame: their values must be the same to the bit, the domain's turn included. The
// axis alone comes first, so that the derivative evaluation that follows finds no spine values
// left of all its orders: on NURBS curves the axis asks the spine for its point and tangent only.
TEST_F(DomainDirectionTest, AxisValuesAreThoseOfTheDerivativeEvaluation) {
  QelMathVector firstNormal;
  const QelChainRef spines[] = {TwistedArcs(firstNormal), RationalCubics()};
  for (const QelChainRef& spine : spines) {
    QelMovingFrameStruct description;
    description.type = QelMovingFrameOrtho;
    description.domainDirections = 1;
    FrameHolder frame(CreateMovingFrame(model, spine.Get(), description));
    int count = 0;
    std::unique_ptr<double[]> breaks(frame->GetSpineMapping()->GetBreakParams(count));
    ASSERT_EQ(count, spine->GetNumberOfCurves() + 1);
    SetDomainPerCurve(*frame.frame, std::vector<double>(breaks.get(), breaks.get() + count));
    auto same = [](const QelMathVector& a, const QelMathVector& b) {
      return a.GetX() == b.GetX() && a.GetY() == b.GetY() && a.GetZ() == b.GetZ();
    };
    for (int i = 0; i < 37; ++i) {
      const double w = (i + 0.3) / 37;
      frame->SetCurrentDomain(static_cast<int>(
          std::upper_bound(breaks.get() + 1, breaks.get() + count - 1, w) - breaks.get() - 1));
      QelMathPoint origin;
      QelMathVector e1, e2, e3;
      frame->ComputeAxisSystem(w, origin, e1, e2, e3);
      QelMathAxis full, first;
      ASSERT_TRUE(frame->GetAxisSystemDerivatives(w, full, &first, nullptr));
      EXPECT_TRUE(same(origin - QelMathO, full.GetOrigin() - QelMathO)) << w;
      EXPECT_TRUE(same(e1, full.GetFirstDirection().Normalized())) << w;
      EXPECT_TRUE(same(e2, full.GetSecondDirection().Normalized())) << w;
      EXPECT_TRUE(same(e3, full.GetThirdDirection().Normalized())) << w;

      QelMathAxis alone, withPlane;
      frame->GetAxisSystem(w, alone);
      const std::unique_ptr<QelMathPlane> created(frame->CreatePlane(w));
      QelMathPlane plane;
      ASSERT_TRUE(frame->GetPlaneWithAxis(w, plane, withPlane));
      EXPECT_TRUE(same(plane.GetOrigin() - QelMathO, created->GetOrigin() - QelMathO)) << w;
      EXPECT_TRUE(same(plane.GetFirstDirection(), created->GetFirstDirection())) << w;
      EXPECT_TRUE(same(plane.GetSecondDirection(), created->GetSecondDirection())) << w;
      EXPECT_TRUE(same(withPlane.GetFirstDirection(), alone.GetFirstDirection())) << w;
      EXPECT_TRUE(same(withPlane.GetSecondDirection(), alone.GetSecondDirection())) << w;
      EXPECT_TRUE(same(withPlane.GetThirdDirection(), alone.GetThirdDirection())) << w;
    }
  }
}

// A p-curve crossing a break of its support: its tangent right at the break depends on how many
// orders are asked with it, so the axis there asks the spine for all of them, as the derivative
// evaluation does, and the two agree to the bit.
TEST_F(DomainDirectionTest, AxisOnAPCurveAcrossASupportBreakIsThatOfTheDerivativeEvaluation) {
  // Bilinear in u and v, folded along u = 0.5.
  QelMathGridOfPoints poles(3, 2);
  const QelMathPoint corners[3][2] = {
      {{0, 0, 0}, {0, 30, 2}}, {{20, 1, 9}, {21, 29, 12}}, {{41, -2, 3}, {40, 31, 1}}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) poles(i, j) = corners[i][j];
  const std::vector<double> knotsU = {0, 0.5, 1}, knotsV = {0, 1};
  const QelNurbsSurface* support =
      factory->CreateNurbsSurface(QelKnotVector::CreateClamped(1, knotsU, 1),
                                  QelKnotVector::CreateClamped(1, knotsV, 1), false, poles);
  QelPLine* line = factory->CreatePLine(QelSurParam(0.1, 0.2), QelSurParam(0.9, 0.7), support);
  QelChainRef spine = sample_chains::Of({line}, config);
  QelMovingFrameStruct description;
  description.type = QelMovingFrameOrtho;
  description.domainDirections = 1;
  FrameHolder frame(CreateMovingFrame(model, spine.Get(), description));
  SetDomainPerCurve(*frame.frame, {0, 1});
  frame->SetCurrentDomain(0);
  // Where the line crosses u = 0.5, halfway along it.
  const QelCrvLimits limits = line->GetLimits();
  const double crossing = 0.5 * (limits.GetLowValue() + limits.GetHighValue());
  const double w = frame->GetSpineMapping()->GetGlobalParam(0, crossing);
  QelMathPoint origin;
  QelMathVector e1, e2, e3;
  frame->ComputeAxisSystem(w, origin, e1, e2, e3);
  QelMathAxis full;
  ASSERT_TRUE(frame->GetAxisSystemDerivatives(w, full, nullptr, nullptr));
  const QelMathVector third = full.GetThirdDirection().Normalized();
  EXPECT_EQ(e3.GetX(), third.GetX());
  EXPECT_EQ(e3.GetY(), third.GetY());
  EXPECT_EQ(e3.GetZ(), third.GetZ());
}

TEST_F(DomainDirectionTest, AnExtrapolatedSpineKeepsTheFramesOfItsFormerCurves) {
  QelMathVector firstNormal;
  QelChainRef spine = TwistedArcs(firstNormal);
  QelMovingFrameStruct description;
  description.type = QelMovingFrameOrtho;
  description.domainDirections = 1;
  FrameHolder frame(CreateMovingFrame(model, spine.Get(), description));
  // The point of the second arc where the frame is compared, before and after.
  const QelCrvLimits second = spine->GetCurveLimits(1);
  const QelFrFCCvParam onSecond(1, QelCrvParam(0.5 * (second.GetLowValue() + second.GetHighValue()),
                                               spine->GetCurve(1)->GetParamReference()));
  auto axisAt = [&](const QelFrFCCvParam& position) {
    double w = 0;
    frame->GetFrameParam(position, w);
    int count = 0;
    std::unique_ptr<double[]> breaks(frame->GetSpineMapping()->GetBreakParams(count));
    std::vector<double> bounds(breaks.get(), breaks.get() + count);
    SetDomainPerCurve(*frame.frame, bounds);
    frame->SetCurrentDomain(position.GetCurveIndex());
    QelMathAxis axis;
    frame->GetAxisSystem(w, axis);
    return axis;
  };
  const QelMathAxis before = axisAt(onSecond);
  // A segment in front, tangent to the first arc.
  std::vector<QelCurve*> curves = {
      factory->CreateLine(QelMathPoint(-20, 0, 0), QelMathPoint(0, 0, 0))};
  for (int i = 0; i < 3; ++i) curves.push_back(spine->GetCurve(i));
  QelChainRef longer = sample_chains::Of(curves, config);
  frame->SetCcvMasterGuide(longer.Get());
  const QelMathAxis after = axisAt(QelFrFCCvParam(2, onSecond.GetCrvParam()));
  EXPECT_LT(before.GetOrigin().DistanceTo(after.GetOrigin()), 1e-6);
  EXPECT_LT((before.GetFirstDirection() - after.GetFirstDirection()).Norm(), 1e-8);
}

// One twisted curve, then the same curve behind a tangent segment: the domain that continues the
// former curve is the last one, and its angle is the one shifted back. The level before the second
// generation of that shift is a column: there too the last entry serves.
TEST_F(DomainDirectionTest, ASegmentInFrontOfOneCurveKeepsItsFrame) {
  for (const int level : {QelVyrVersionLevel_Sweep_MVDKeepAfterExtrapolationV2 - 1,
                          static_cast<int>(GetKqfVyrLevel())}) {
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
    QelFrFObject atLevel(factory, configuration);
    QelCurve* twisted = MakeNurbs(factory, 3, {{0, 0, 0}, {10, 5, 2}, {20, -3, 8}, {30, 4, 1}});
    QelChainRef spine = sample_chains::Of({twisted}, configuration);
    QelMovingFrameStruct description;
    description.type = QelMovingFrameOrtho;
    description.domainDirections = 1;
    FrameHolder frame(CreateMovingFrame(atLevel, spine.Get(), description));
    const QelCrvLimits limits = spine->GetCurveLimits(0);
    const QelCrvParam middle(0.5 * (limits.GetLowValue() + limits.GetHighValue()),
                             twisted->GetParamReference());
    auto axisAt = [&](const QelFrFCCvParam& position) {
      double w = 0;
      frame->GetFrameParam(position, w);
      frame->SetCurrentDomain(position.GetCurveIndex());
      QelMathAxis axis;
      frame->GetAxisSystem(w, axis);
      return axis;
    };
    const QelMathAxis before = axisAt(QelFrFCCvParam(0, middle));
    QelChainRef longer = sample_chains::Of(
        {factory->CreateLine(QelMathPoint(-20, -10, -4), QelMathPoint(0, 0, 0)), twisted},
        configuration);
    frame->SetCcvMasterGuide(longer.Get());
    const QelMathAxis after = axisAt(QelFrFCCvParam(1, middle));
    EXPECT_LT(before.GetOrigin().DistanceTo(after.GetOrigin()), 1e-9) << level;
    EXPECT_LT((before.GetFirstDirection() - after.GetFirstDirection()).Norm(), 1e-8) << level;
  }
}

TEST_F(DomainDirectionTest, MoreDomainsThanTablesAreNotReadPast) {
  QelMathVector firstNormal;
  QelChainRef spine = TwistedArcs(firstNormal);
  QelMovingFrameStruct description;
  description.type = QelMovingFrameOrtho;
  description.domainDirections = 1;
  FrameHolder frame(CreateMovingFrame(model, spine.Get(), description));
  int count = 0;
  std::unique_ptr<double[]> breaks(frame->GetSpineMapping()->GetBreakParams(count));
  SetDomainPerCurve(*frame.frame, {breaks[0], breaks[2], breaks[3]});
  frame->SetCurrentDomain(1);
  QelMathAxis axis;
  frame->GetAxisSystem(0.9, axis);
  SetDomainPerCurve(*frame.frame, {breaks[0], breaks[1], breaks[2], breaks[3]});
  frame->SetCurrentDomain(2);
  frame->GetAxisSystem(0.95, axis);
  EXPECT_NEAR(axis.GetThirdDirection().Norm(), 1.0, 1e-12);
}

TEST_F(DomainDirectionTest, ViewingDirectionBreaksInsideOneCurve) {
  QelChainRef straight = sample_chains::Polyline(factory, config, {{0, 0, 0}, {10, 0, 0}});
  QelRawColldouble breaks;
  ComputeMVDBreaks(factory, config, straight.Get(), breaks);
  EXPECT_TRUE(breaks.IsEmpty());

  // Two arcs of one curve: the first in the plane z = 0, the second in y = 0.
  QelNurbsCurve* turning = MakeNurbs(factory, 2, {{0, 10, 0}, {0, 0, 0}, {10, 0, 0}, {20, 0, 10}});
  QelChainRef spine = sample_chains::Of({turning}, config);
  ComputeMVDBreaks(factory, config, spine.Get(), breaks);
  ASSERT_EQ(breaks.Size(), 1);
  QelMappingPtr mapping(CreatePreciseCompositeCurveMapping(spine.Get()));
  const double knot = turning->GetArcLimits(1).GetHighValue();
  EXPECT_NEAR(breaks[1], mapping->GetGlobalParam(0, knot), 1e-9);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

using namespace frame_tests;

TEST_F(DomainDirectionTest, SmoothedSpineTurnsGentlyAcrossAKink) {
  const double kink = 0.3 * QelPI / 180;
  const QelMathPoint vertex(100, 0, 0);
  const QelMathVector second(std::cos(kink), std::sin(kink), 0);
  QelChainRef spine =
      sample_chains::Polyline(factory, config, {{0, 0, 0}, vertex, vertex + second * 100});
  FrameHolder frame(CreateOrthoMovingFrame(model, spine.Get(), 1));
  frame->SetViewingDirection(QelMathK);
  SetDomainPerCurve(*frame.frame, {0.0, 0.5, 1.0});
  frame->SetSmoothingMode(1);
  frame->SetSmoothingValue(QelPI / 180);
  QelMathAxis before, after;
  frame->SetCurrentDomain(0);
  frame->GetAxisSystem(0.5, before);
  frame->SetCurrentDomain(1);
  frame->GetAxisSystem(0.5, after);
  EXPECT_LT(before.GetThirdDirection().GetAngleTo(after.GetThirdDirection()), 1e-4);
  for (int i = 0; i <= 20; ++i) {
    const double w = i / 20.0;
    frame->SetCurrentDomain(w < 0.5 ? 0 : 1);
    QelMathAxis axis;
    frame->GetAxisSystem(w, axis);
    const QelMathVector segment = w < 0.5 ? QelMathVector(QelMathI) : second;
    EXPECT_LT(axis.GetThirdDirection().GetAngleTo(segment), QelPI / 180) << w;
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

using namespace frame_tests;

TEST_F(DomainDirectionTest, SpineSmoothingIsRecordedAndReplayed) {
  const double kink = 0.3 * QelPI / 180;
  const QelMathPoint vertex(100, 0, 0);
  const QelMathVector second(std::cos(kink), std::sin(kink), 0);
  QelChainRef spine =
      sample_chains::Polyline(factory, config, {{0, 0, 0}, vertex, vertex + second * 100});
  FrameHolder frame(CreateOrthoMovingFrame(model, spine.Get(), 1));
  frame->SetViewingDirection(QelMathK);
  SetDomainPerCurve(*frame.frame, {0.0, 0.5, 1.0});
  frame->SetSmoothingMode(1);
  frame->SetSmoothingValue(QelPI / 180);
  frame->SetCurrentDomain(0);
  QelVyrReplayRecord::Start();
  QelMathAxis axis;
  frame->GetAxisSystem(0.25, axis);
  const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  ASSERT_EQ(records.size(), 1u);
  QelVyrOutput silent;
  EXPECT_EQ(QelReplay(records[0], silent), QelReplayResult::Same);
}

// Before the comb method, the spine and its tangent curve are smoothed as functions, one per spine
// curve. One domain over two curves gives the second curve no domain to take its limits from:
// such functions do not follow each other and nothing is smoothed; the record holds that one
// domain and replays alike.
TEST_F(DomainDirectionTest, FunctionSmoothingWithFewerDomainsThanCurves) {
  QelSoftwareConfiguration* older =
      GetVyrSoftwareConfiguration(QelVyrVersionLevel_Sweep_CombCleaner2 - 1);
  QelFrFObject olderModel(factory, older);
  const QelMathVector second(std::cos(0.005), std::sin(0.005), 0);
  QelChainRef spine = sample_chains::Polyline(
      factory, older, {{0, 0, 0}, {100, 0, 0}, QelMathPoint(100, 0, 0) + second * 100});
  FrameHolder frame(CreateOrthoMovingFrame(olderModel, spine.Get(), 1));
  frame->SetViewingDirection(QelMathK);
  const QelMathInterval whole(0.0, 1.0);
  const int low = 0, high = 1;
  frame->SetDomains(&whole, 1, &low, &high);
  frame->SetCurrentDomain(0);
  frame->SetSmoothingMode(1);
  frame->SetSmoothingValue(0.02);
  QelVyrReplayRecord::Start();
  QelMathAxis axis;
  frame->GetAxisSystem(0.75, axis);
  const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(QelReplay(records[0], QelVyrOutput::GetOut()), QelReplayResult::Same);
  EXPECT_LT((axis.GetThirdDirection() - second).Norm(), 1e-12);  // the spine's own tangent
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

// A record of the first generation on a one-curve spine, with its vertices, index-low entries and
// domains as given.
struct SmoothingRecord {
  std::vector<int> vertices;
  std::vector<int> indexLow;
  int domainCount = 0;
};

TEST_F(DomainDirectionTest, SmoothingLoaderRefusesIndicesThatDoNotFit) {
  const struct {
    SmoothingRecord record;
    bool loads;
  } cases[] = {
      {{{1, 2}, {0}, 1}, true}, {{{}, {0, 0}, 1}, false},  // two index-low entries for one domain
      {{{}, {1}, 1}, false},                               // a domain that is not there
      {{{}, {-1}, 1}, false},   {{{0}, {}, 0}, false},     // vertices count from 1
      {{{3}, {}, 0}, false},                               // one curve has two vertices
  };
  for (const auto& [record, loads] : cases) {
    QelVyrStream writer;
    QelExtVyrReplay::StreamConfig(config, writer);
    writer.WriteLong(0);
    writer.WriteLong(1);
    const QelCurve* line = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(10, 0, 0));
    writer.WriteGeometryBlock(std::vector<const QelGeometry*>{line}, "InputGeometry");
    writer.WriteLong(1);
    writer.WriteDouble(0.01);
    writer.WriteShort(0);
    writer.WriteShort(2);
    writer.WriteBoolean(false);
    writer.WriteLong(1);
    writer.WriteLong(0);
    writer.WriteShort(3);
    writer.WriteShort(static_cast<short>(record.vertices.size()));
    for (const int vertex : record.vertices) writer.WriteShort(static_cast<short>(vertex));
    writer.WriteShort(static_cast<short>(record.indexLow.size()));
    for (const int index : record.indexLow) writer.WriteShort(static_cast<short>(index));
    writer.WriteShort(static_cast<short>(record.domainCount));
    for (int k = 0; k < record.domainCount; ++k) {
      writer.WriteDouble(0.0);
      writer.WriteDouble(1.0);
    }
    writer.WriteShort(0);
    QelVyrStream reader(writer.GetBytes());
    std::unique_ptr<QelVyrOperator> loaded(QelLoadQelFrFSmoothSpine(reader, 1, 4));
    EXPECT_EQ(loaded != nullptr, loads) << record.vertices.size() << " " << record.indexLow.size();
  }
}

}  // namespace
}  // namespace galvorn
