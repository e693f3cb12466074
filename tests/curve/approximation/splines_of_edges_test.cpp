#include "galvorn/curve/approximation/splines_of_edges.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "galvorn/platform/topology/cells.h"
#include "galvorn/platform/topology/domains.h"
#include "galvorn/platform/topology/top_data.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using Conversion = std::unique_ptr<QelFrFConversionServicesToSplines>;

constexpr double kRadius = 10;
constexpr double kLineLength = 20;
constexpr double kWireLength = kLineLength + kRadius * QelPIBY2;

class SplinesOfEdgesTest : public GeometryTest {
 protected:
  /// A quarter circle of radius 50 about (3, -4, 7), as the one edge of a wire.
  QelBody* QuarterCircleWire() {
    const QelMathPlane plane(QelMathPoint(3, -4, 7), QelMathI, QelMathJ);
    QelCircle* const circle = factory->CreateCircle(50, plane, 0.3, 0.3 + QelPIBY2);
    return QelCreateWireBody(factory, {circle}, {circle->GetLimits()}, {1}, false);
  }

  /// The segment (0, 0, 0)-(20, 0, 0) and the tangent arc of radius 10 to (30, 10, 0); either
  /// curve may be stored backwards, with the wire running against it.
  QelBody* LineAndArc(bool lineBackwards, bool arcBackwards) {
    QelLine* const line = lineBackwards
                              ? factory->CreateLine(QelMathPoint(20, 0, 0), QelMathPoint(0, 0, 0))
                              : factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(20, 0, 0));
    const QelMathPlane forward(QelMathPoint(20, 10, 0), -QelMathJ, QelMathI);
    const QelMathPlane backward(QelMathPoint(20, 10, 0), QelMathI, -QelMathJ);
    QelCircle* const arc =
        factory->CreateCircle(kRadius, arcBackwards ? backward : forward, 0, QelPIBY2);
    return QelCreateWireBody(factory, {line, arc}, {line->GetLimits(), arc->GetLimits()},
                             {short(lineBackwards ? -1 : 1), short(arcBackwards ? -1 : 1)}, false);
  }

  /// The distance of a point to the wire of `LineAndArc`, and its arc length along it.
  static void OnWire(const QelMathPoint& p, double& distance, double& abscissa) {
    const double onLine =
        std::hypot(p.GetY(), p.GetZ()) + std::max({0.0, -p.GetX(), p.GetX() - kLineLength});
    const QelMathVector fromCenter = p - QelMathPoint(20, 10, 0);
    const double angle = std::atan2(fromCenter.GetY(), fromCenter.GetX());  // -pi/2 to 0
    const double onArc = angle >= -QelPIBY2 - 1e-9 && angle <= 1e-9
                             ? std::abs(std::hypot(fromCenter.GetX(), fromCenter.GetY()) - kRadius)
                             : QeldoubleMax;
    distance = std::min(onLine, std::hypot(onArc, p.GetZ()));
    abscissa = onLine <= onArc ? std::clamp(p.GetX(), 0.0, kLineLength)
                               : kLineLength + kRadius * (angle + QelPIBY2);
  }

  /// Points within 0.02 of the wire, in order from one end to the other.
  static void ExpectAlongWire(const QelListValQelMathPoint& points) {
    ASSERT_GE(points.Size(), 2);
    double distance = 0, first = 0, last = 0;
    OnWire(points[1], distance, first);
    OnWire(points[points.Size()], distance, last);
    EXPECT_NEAR(std::abs(last - first), kWireLength, 0.02);
    const double sense = last > first ? 1 : -1;
    double previous = first;
    for (const QelMathPoint& point : points) {
      double abscissa = 0;
      OnWire(point, distance, abscissa);
      EXPECT_LE(distance, 0.02);
      EXPECT_GE(sense * (abscissa - previous), -1e-9);
      previous = abscissa;
    }
  }

  /// Converts the wire with the utility into `points` and with the operator, as a spline of at
  /// most 20 arcs of degree 5 within 0.01 and no sharp corners, and checks both lists by `expect`.
  void ConvertWireBothWays(QelBody* wire, const auto& expect, QelListValQelMathPoint& points) {
    ASSERT_EQ(QelFrFUtilitiesForConversion::ConvertWireToSpline(factory, &data, wire, 20, 5, 0.01,
                                                                0, points),
              0);
    expect(points);

    const Conversion conversion(QelCreateConversionServicesToSplines(factory, &data, wire));
    conversion->SetConversioParams(0.01, 20, 5);
    conversion->SetSharpnessAngle(0);
    ASSERT_EQ(conversion->Run(), 0);
    QelListValQelMathPoint operatorPoints;
    conversion->GetResult(operatorPoints);
    expect(operatorPoints);
    EXPECT_NE(conversion->GetBody(), nullptr);
  }

  QelTopData data{config};
};

TEST_F(SplinesOfEdgesTest, AnEdgeBecomesASplineEdgeAndAWire) {
  QelBody* const wire = QuarterCircleWire();
  QelEdge* const edge = wire->GetWire()->GetEdge(1);
  const Conversion conversion(QelCreateConversionServicesToSplines(factory, &data, edge));
  conversion->SetConversioParams(0.01, 20, 5);
  // Until it is set, the ends are held in position only.
  std::ostringstream dump;
  QelVyrOutput dumpOutput(&dump);
  conversion->Dump(dumpOutput);
  EXPECT_NE(dump.str().find("Extremities     :  QelFrFPointCont"), std::string::npos) << dump.str();
  ASSERT_EQ(conversion->Run(), 0);
  ASSERT_NE(conversion->GetBody(), nullptr);
  const QelWire* const body = conversion->GetBody()->GetWire();
  ASSERT_NE(body, nullptr);
  ASSERT_GE(body->GetNbEdges(), 1);
  // The wire holds curves of its own: the chain it was built from has left the factory.
  for (int rank = 1; rank <= body->GetNbEdges(); ++rank) {
    const QelEdge* const made = body->GetEdge(rank);
    const QelEdgeCurve* const edgeCurve = made->GetCurve(nullptr);
    ASSERT_NE(edgeCurve, nullptr);
    const QelCurve* const curve = edgeCurve->GetRefCurve();
    ASSERT_NE(curve, nullptr);
    const QelCrvLimits limits = made->GetLimits();
    for (const double ratio : {0.0, 0.37, 1.0}) {
      const double t =
          limits.GetLowValue() + ratio * (limits.GetHighValue() - limits.GetLowValue());
      const QelMathVector radial = curve->EvalPoint(curve->CreateParam(t)) - QelMathPoint(3, -4, 7);
      EXPECT_LE(std::hypot(std::hypot(radial.GetX(), radial.GetY()) - 50, radial.GetZ()), 0.02);
    }
  }

  QelFrFNurbsMultiForm* raw = nullptr;
  conversion->GetResult(raw);
  const std::unique_ptr<QelFrFNurbsMultiForm> spline(raw);
  ASSERT_TRUE(spline);
  EXPECT_LE(spline->GetDegree(), 5);
  EXPECT_LE(spline->GetKnotVector()->GetNumberOfArcs(), 20);
  double low = 0, high = 0;
  spline->GetLimits(low, high);
  for (int i = 0; i <= 200; ++i) {
    const QelMathPoint p = spline->EvalPoint(low + (high - low) * i / 200);
    const QelMathVector radial = p - QelMathPoint(3, -4, 7);
    EXPECT_LE(std::hypot(std::hypot(radial.GetX(), radial.GetY()) - 50, radial.GetZ()), 0.02);
  }
  // No end continuity is imposed on the spline of an edge: the approximation keeps its own ends,
  // which run along the circle's tangents.
  for (const double t : {low, high}) {
    QelMathPoint p;
    QelMathVector tangent;
    spline->EvalAtParameter(t, QelCrvEvalCommand::EvalUpToFirstDerivative, &p, &tangent);
    const QelMathVector radial = p - QelMathPoint(3, -4, 7);
    EXPECT_LT(std::abs(radial.Dot(tangent)) / (radial.Norm() * tangent.Norm()), 1e-9);
  }
  QelEdge* newEdge = nullptr;
  conversion->GetResult(newEdge);
  ASSERT_NE(newEdge, nullptr);
  QelListValQelMathPoint points;
  conversion->GetResult(points);
  EXPECT_EQ(points.Size(), spline->GetNumberOfCPsByForm());
}

TEST_F(SplinesOfEdgesTest, AWireIsChainedFromEndToEndWhicheverWayItsEdgesRun) {
  for (const bool lineBackwards : {false, true}) {
    for (const bool arcBackwards : {false, true}) {
      SCOPED_TRACE(testing::Message() << "line " << lineBackwards << ", arc " << arcBackwards);
      QelBody* const wire = LineAndArc(lineBackwards, arcBackwards);
      QelListValQelMathPoint points;
      ASSERT_NO_FATAL_FAILURE(ConvertWireBothWays(wire, ExpectAlongWire, points));

      QelListValQelMathPoint ends;
      ASSERT_EQ(QelFrFUtilitiesForConversion::ConvertWireToSpline(factory, &data, wire, 20, 5, 0.01,
                                                                  0, 100.0, ends),
                0);
      ASSERT_EQ(ends.Size(), 2);
      EXPECT_EQ(ends[1], points[1]);
      EXPECT_EQ(ends[2], points[points.Size()]);
    }
  }
}

TEST_F(SplinesOfEdgesTest, AnAcuteWireIsChainedAtItsJointWhicheverWayItsEdgesRun) {
  // Two sides of 10 from the joint J at 20 degrees: their free ends are nearer to each other
  // than to J, so the pieces must be joined by their nearest pair of ends, J with J.
  const QelMathPoint joint(2, 1, -3);
  const QelMathVector firstSide(10, 0, 0);
  const QelMathVector secondSide(10 * std::cos(0.35), 10 * std::sin(0.35), 0);
  const QelMathPoint start = joint + firstSide, end = joint + secondSide;
  // The arc length along start - joint - end of a point near the wire, and its distance to it.
  const auto along = [&](const QelMathPoint& p, double& distance) {
    const double onFirst = std::clamp((p - joint).Dot(firstSide) / 100, 0.0, 1.0);
    const double onSecond = std::clamp((p - joint).Dot(secondSide) / 100, 0.0, 1.0);
    const double toFirst = p.DistanceTo(joint + onFirst * firstSide);
    const double toSecond = p.DistanceTo(joint + onSecond * secondSide);
    distance = std::min(toFirst, toSecond);
    return toFirst <= toSecond ? 10 * (1 - onFirst) : 10 + 10 * onSecond;
  };
  const auto expectAlong = [&](const QelListValQelMathPoint& points) {
    ASSERT_GE(points.Size(), 3);
    EXPECT_LT(points[1].DistanceTo(start), 0.02);
    EXPECT_LT(points[points.Size()].DistanceTo(end), 0.02);
    double previous = 0;
    for (const QelMathPoint& point : points) {
      double distance = 0;
      const double abscissa = along(point, distance);
      EXPECT_LT(distance, 0.02);
      EXPECT_GT(abscissa, previous - 0.02);
      previous = abscissa;
    }
  };
  struct Case {
    bool firstStoredFromJoint;
    bool secondStoredToJoint;
  };
  for (const Case& test : {Case{true, false}, Case{true, true}, Case{false, true}}) {
    SCOPED_TRACE(testing::Message() << "first from the joint " << test.firstStoredFromJoint
                                    << ", second to the joint " << test.secondStoredToJoint);
    QelLine* const first = test.firstStoredFromJoint ? factory->CreateLine(joint, start)
                                                     : factory->CreateLine(start, joint);
    QelLine* const second = test.secondStoredToJoint ? factory->CreateLine(end, joint)
                                                     : factory->CreateLine(joint, end);
    QelBody* const wire = QelCreateWireBody(
        factory, {first, second}, {first->GetLimits(), second->GetLimits()},
        {short(test.firstStoredFromJoint ? -1 : 1), short(test.secondStoredToJoint ? -1 : 1)},
        false);
    QelListValQelMathPoint points;
    ConvertWireBothWays(wire, expectAlong, points);
  }
}

TEST_F(SplinesOfEdgesTest, MissingInputsAndShortEdgesFail) {
  QelBody* const wire = QuarterCircleWire();
  QelEdge* const edge = wire->GetWire()->GetEdge(1);
  QelTopData bare;
  QelFrFNurbsMultiForm* spline = nullptr;
  QelListValQelMathPoint points;
  EXPECT_EQ(QelFrFUtilitiesForConversion::ConvertEdgeCurveToSpline(nullptr, &data, edge, 20, 5,
                                                                   0.01, spline, points),
            1);
  EXPECT_EQ(QelFrFUtilitiesForConversion::ConvertEdgeCurveToSpline(factory, &bare, edge, 20, 5,
                                                                   0.01, spline, points),
            1);
  EXPECT_EQ(QelFrFUtilitiesForConversion::ConvertEdgeCurveToSpline(factory, &data, nullptr, 20, 5,
                                                                   0.01, spline, points),
            1);
  EXPECT_EQ(QelFrFUtilitiesForConversion::ConvertWireToSpline(factory, nullptr, wire, 20, 5, 0.01,
                                                              0, points),
            1);

  QelLine* const tiny = factory->CreateLine(QelMathPoint(1, 1, 1), QelMathPoint(1.0005, 1, 1));
  QelBody* const shortWire = QelCreateWireBody(factory, {tiny}, {tiny->GetLimits()}, {1}, false);
  QelEdge* newEdge = nullptr;
  double deviation = -1;
  QelTraceCapture capture;
  EXPECT_EQ(
      QelFrFUtilitiesForConversion::FittingEdge(factory, &data, shortWire->GetWire()->GetEdge(1),
                                                20, 5, 0.01, newEdge, deviation, 0),
      1);
  EXPECT_EQ(newEdge, nullptr);
  EXPECT_NE(capture.GetText().find(" Courbe plus petite que la resolution Lg = "),
            std::string::npos);
  const Conversion conversion(QelCreateConversionServicesToSplines(factory, &data, shortWire));
  EXPECT_EQ(conversion->Run(), 1);
  // A short edge among others fails the whole wire.
  QelLine* const line = factory->CreateLine(QelMathPoint(1.0005, 1, 1), QelMathPoint(9, 1, 1));
  QelLine* const shortEdge = factory->CreateLine(QelMathPoint(1, 1, 1), QelMathPoint(1.0005, 1, 1));
  QelBody* const mixed = QelCreateWireBody(
      factory, {shortEdge, line}, {shortEdge->GetLimits(), line->GetLimits()}, {1, 1}, false);
  EXPECT_EQ(QelFrFUtilitiesForConversion::ConvertWireToSpline(factory, &data, mixed, 20, 5, 0.01, 0,
                                                              points),
            1);
  EXPECT_TRUE(points.IsEmpty());
  const Conversion mixedConversion(QelCreateConversionServicesToSplines(factory, &data, mixed));
  EXPECT_EQ(mixedConversion->Run(), 1);
  EXPECT_EQ(mixedConversion->GetBody(), nullptr);
  const Conversion orphan(QelCreateConversionServicesToSplines(factory, nullptr, wire));
  EXPECT_EQ(orphan->Run(), 1);
}

// A quarter circle 1e12 radians along its parameter: the rounding of the parameter moves its points
// by far more than the resolution, so no fit of them can keep a tolerance, and the fit fails at
// once. The same quarter near its origin converts.
TEST_F(SplinesOfEdgesTest, AnEdgeWhosePointsAreRoundingFails) {
  const QelMathPlane plane(QelMathPoint(3, -4, 7), QelMathI, QelMathJ);
  for (const double start : {0.3, 1e12}) {
    SCOPED_TRACE(start);
    QelCircle* const circle = factory->CreateCircle(50, plane, start, start + QelPIBY2);
    QelBody* const wire = QelCreateWireBody(factory, {circle}, {circle->GetLimits()}, {1}, false);
    QelEdge* newEdge = nullptr;
    double deviation = -1;
    QelTraceCapture quiet;
    const int code = QelFrFUtilitiesForConversion::FittingEdge(
        factory, &data, wire->GetWire()->GetEdge(1), 20, 5, 0.01, newEdge, deviation, 0);
    EXPECT_EQ(code, start > 1 ? 1 : 0);
    EXPECT_EQ(newEdge == nullptr, start > 1);
  }
}

// An edge that goes twice round its circle overlaps itself, and a fit of it within a tolerance
// would take arcs by the turn: it fails at once. The edge once round converts.
TEST_F(SplinesOfEdgesTest, AnEdgeRoundItsCircleMoreThanOnceFails) {
  const QelMathPlane plane(QelMathPoint(3, -4, 7), QelMathI, QelMathJ);
  for (const int turns : {1, 2}) {
    SCOPED_TRACE(turns);
    QelCircle* const circle = factory->CreateCircle(50, plane, 0.3, 0.3 + Qel2PI);
    const QelCrvLimits once = circle->GetLimits();
    const QelCrvLimits limits(once.GetLowValue(), once.GetLowValue() + turns * once.GetLength());
    QelBody* const wire = QelCreateWireBody(factory, {circle}, {limits}, {1}, false);
    QelEdge* newEdge = nullptr;
    double deviation = -1;
    QelTraceCapture quiet;
    const int code = QelFrFUtilitiesForConversion::FittingEdge(
        factory, &data, wire->GetWire()->GetEdge(1), 20, 5, 0.01, newEdge, deviation, 0);
    EXPECT_EQ(code, turns > 1 ? 1 : 0);
    EXPECT_EQ(newEdge == nullptr, turns > 1);
  }
}

// An edge of a curve that is not periodic, with limits past the curve's, would have its fit run
// where the curve has no points: it fails at once, as the edge that goes round its circle twice
// does. Limits within the curve's convert.
TEST_F(SplinesOfEdgesTest, AnEdgePastTheEndsOfItsCurveFails) {
  const std::vector<QelMathPoint> poles = {
      {40, -25, 17}, {52, -18, 19}, {61, -27, 22}, {75, -20, 18}};
  const double ends[] = {0.5, 3};
  const int multiplicities[] = {4, 4};
  const QelKnotVector knots(3, 0, 2, ends, multiplicities);
  struct Case {
    double low, high;
    bool past;
  };
  for (const Case& c :
       {Case{0.5, 3, false}, Case{1, 2.5, false}, Case{0.5, 3.4, true}, Case{-0.2, 3, true}}) {
    SCOPED_TRACE(c.low);
    SCOPED_TRACE(c.high);
    QelNurbsCurve* const curve =
        factory->CreateNurbsCurve(knots, false, std::span<const QelMathPoint>(poles), nullptr);
    ASSERT_FALSE(curve->IsPeriodic());
    QelBody* const wire =
        QelCreateWireBody(factory, {curve}, {QelCrvLimits(c.low, c.high)}, {1}, false);
    QelEdge* newEdge = nullptr;
    double deviation = -1;
    QelTraceCapture quiet;
    const int code = QelFrFUtilitiesForConversion::FittingEdge(
        factory, &data, wire->GetWire()->GetEdge(1), 20, 5, 0.01, newEdge, deviation, 0);
    EXPECT_EQ(code, c.past ? 1 : 0);
    EXPECT_EQ(newEdge == nullptr, c.past);
  }
}

// A deviation below the rounding of an edge's points, some 3e-12 on a circle 50 from the origin,
// can be neither met nor seen: it is refused before any fit, naming the deviation and that
// rounding. Before, the approximation worked down to the rounding, in lines toward millions of
// arcs, and a quintic answered success for a spline that missed the deviation. Just above the
// rounding the edge converts, and the former level still answers as it did.
TEST_F(SplinesOfEdgesTest, ADeviationBelowTheRoundingOfTheEdgesPointsIsRefused) {
  QelEdge* const edge = QuarterCircleWire()->GetWire()->GetEdge(1);
  QelTopData former{
      GetVyrSoftwareConfiguration(QelVyrVersionLevel_EdgeSplines_DeviationAboveRounding - 1)};
  struct Case {
    int degree;
    double deviation;
    QelTopData* data;
    bool refused;
  };
  for (const Case& c :
       {Case{5, 1e-84, &data, true}, Case{1, 1e-84, &data, true}, Case{5, 2e-12, &data, true},
        Case{5, 1e-10, &data, false}, Case{5, 1e-84, &former, false}}) {
    SCOPED_TRACE(c.degree);
    SCOPED_TRACE(c.deviation);
    QelEdge* newEdge = nullptr;
    double deviation = -1;
    QelTraceCapture quiet;
    const auto fit = [&] {
      return QelFrFUtilitiesForConversion::FittingEdge(factory, c.data, edge, 4194324, c.degree,
                                                       c.deviation, newEdge, deviation, 0);
    };
    if (!c.refused) {
      EXPECT_EQ(fit(), 0);
      EXPECT_NE(newEdge, nullptr);
      continue;
    }
    try {
      fit();
      ADD_FAILURE() << "answered " << deviation;
    } catch (const QelError& error) {
      EXPECT_EQ(error.GetId(), 0x20008u) << error.what();
      ASSERT_EQ(error.GetNbParameters(), 2);
      EXPECT_STREQ(error.GetParameter(1), "deviation");
      const std::string detail = error.GetParameter(2);
      EXPECT_NE(detail.find("is below"), std::string::npos) << detail;
      EXPECT_NE(detail.find("the rounding of the edge's points"), std::string::npos) << detail;
    }
    EXPECT_EQ(newEdge, nullptr);
    // The operator refuses it alike, leaving no body.
    const Conversion conversion(QelCreateConversionServicesToSplines(factory, c.data, edge));
    conversion->SetConversioParams(c.deviation, 4194324, c.degree);
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { conversion->Run(); }));
    EXPECT_EQ(conversion->GetBody(), nullptr);
  }
}

TEST_F(SplinesOfEdgesTest, ARecordedConversionReplaysToTheSameSpline) {
  QelBody* const wire = QuarterCircleWire();
  QelEdge* const edge = wire->GetWire()->GetEdge(1);
  QelVyrReplayRecord::Start();
  {
    const Conversion conversion(QelCreateConversionServicesToSplines(factory, &data, edge));
    conversion->SetConversioParams(0.01, 20, 5);
    conversion->ConstraintsExtremities(QelFrFTangentCont);
    conversion->Run();
  }
  const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  ASSERT_EQ(records.size(), 1u);

  const Conversion again(QelCreateConversionServicesToSplines(factory, &data, edge));
  again->SetConversioParams(0.01, 20, 5);
  again->ConstraintsExtremities(QelFrFTangentCont);
  ASSERT_EQ(again->Run(), 0);
  QelListValQelMathPoint expected;
  again->GetResult(expected);

  QelVyrReplayer replayer(records[0]);
  auto* const loaded = dynamic_cast<QelFrFConversionServicesToSplines*>(replayer.Load());
  ASSERT_NE(loaded, nullptr);
  QelVyrOutput silent;
  replayer.Run(silent);
  EXPECT_EQ(replayer.GetValue(), 0);
  QelListValQelMathPoint replayed;
  loaded->GetResult(replayed);
  ASSERT_EQ(replayed.Size(), expected.Size());
  for (int i = 1; i <= expected.Size(); ++i) EXPECT_LT(replayed[i].DistanceTo(expected[i]), 1e-9);
  EXPECT_TRUE(replayer.Validate(silent));
}

}  // namespace
}  // namespace galvorn
