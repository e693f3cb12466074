/*
 * Tests laws that give the distance from a line or p-line to a curve as a function of one
 * variable, against closed forms of simple figures. The fixture builds an arc and a segment whose
 * distances are known: sqrt(100 - (x - 1)^2) and 5 + 10x. A law chosen for recording logs its
 * evaluations and writes its record when it is destroyed, so the tests close the law's scope
 * before they stop the recording. The loader then rebuilds a law from that record or from a stream
 * written by hand. The configuration level decides edge behaviour, such as what follows a refused
 * variable.
 */
#include "galvorn/sweep/frame/distance_laws.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/frame/law_loaders.h"
#include "support/geometry_fixture.h"
#include "support/records.h"
#include "sweep/frame/law/law_recorder.h"

namespace galvorn {
namespace {

class DistanceLawTest : public GeometryTest {
 protected:
  /// The upper arc of the circle of radius 10 about the origin, over x in [-8, 8].
  QelCircle* UpperArc() {
    // acos(0.8) is the angle a where 10 cos a = 8, and pi minus it the one where 10 cos a = -8.
    // The arc therefore runs against the line of ArcLaw, from x = 8 down to x = -8.
    const double start = std::acos(0.8);
    return factory->CreateCircle(10, QelMathPlane(), start, M_PI - start);
  }

  /// The line along X from the origin, l = 1, over [-1, 6], against the upper arc.
  std::unique_ptr<QelLawEquationDistCrv> ArcLaw(QelCircle* arc, QelSoftwareConfiguration* level) {
    // The law's variable is 0 at the line's start, so x stands for the line parameter x - 1 and
    // the limits [-1, 6] become the domain [0, 7]. For example x = 4 is the point (3, 0, 0), and
    // the arc stands sqrt(91) above it.
    return std::make_unique<QelLawEquationDistCrv>(
        level, -1.0, 6.0, QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), 1.0, arc,
        arc->GetStartLimit(), arc->GetEndLimit(), QelGetDefaultTolerance());
  }

  /// The segment (0,5,0)-(100,15,0) and the X axis as p-lines on the plane z = 0.
  struct OnPlane {
    QelPLine* axis;
    QelPLine* segment;
  };
  OnPlane PLines() {
    QelPlane* plane = factory->CreatePlane(QelMathPlane());
    return {factory->CreatePLine(plane->CreateParam(0, 0), plane->CreateParam(100, 0), plane),
            factory->CreatePLine(plane->CreateParam(0, 5), plane->CreateParam(100, 15), plane)};
  }

  // The axis is both the first curve and the reference curve, and x in [0, 1] runs evenly along
  // it. At x = 0.25 the axis point is (25, 0) and the segment stands 5 + 2.5 = 7.5 above it.
  std::unique_ptr<QelLawEquationDistPCrvPCrv> AcrossAxis(const OnPlane& curves) {
    const auto limits = [](const QelCurve* c) { return c->GetLimits(); };
    return std::make_unique<QelLawEquationDistPCrvPCrv>(
        config, curves.axis, curves.segment, curves.axis, limits(curves.axis).GetLow(),
        limits(curves.axis).GetHigh(), limits(curves.segment).GetLow(),
        limits(curves.segment).GetHigh(), limits(curves.axis).GetLow(),
        limits(curves.axis).GetHigh(), 0.0, 1.0, short{1}, QelGetDefaultTolerance());
  }
};

TEST_F(DistanceLawTest, DistanceFromALineToAnArc) {
  const QelTraceCapture quiet;
  QelCircle* arc = UpperArc();
  const auto law = ArcLaw(arc, config);
  const auto f = [](double x) { return std::sqrt(100 - (x - 1) * (x - 1)); };
  // The first call is at the line parameter -1: it must be solved, not read from an empty cache.
  EXPECT_NEAR(law->Eval(0.0), f(0.0), 1e-8);
  for (const double x : {0.0, 3e-6, 0.5, 2.0, 3.7, 5.1, 7.0 - 3e-6, 7.0}) {
    double value = 0, first = 0, second = 0;
    // 7 is 1 + 2 + 4, which asks for the value and the first two derivatives in one call; the
    // recorder test below finds the single requests logged as 1, 2 and 4.
    law->Eval(x, 7, &value, &first, &second);
    EXPECT_NEAR(value, f(x), 1e-8) << x;
    // With u = x - 1 and f^2 = 100 - u^2, f' = -u / f and f'' = -(f^2 + u^2) / f^3 = -100 / f^3.
    // One more derivation gives the -300 u / f^5 used below, where u = 1 at x = 2.
    EXPECT_NEAR(first, -(x - 1) / f(x), 1e-6) << x;
    EXPECT_NEAR(second, -100 / std::pow(f(x), 3), 1e-6) << x;
    EXPECT_NEAR(law->EvalFirstDeriv(x), first, 1e-12);
  }
  EXPECT_NEAR(law->EvalThirdDeriv(2.0), -300 * 1.0 / std::pow(f(2.0), 5), 1e-5);
  // The signed law along +Y answers the same, and a duplicate is independent of its source.
  QelLawEquationDistCrv signed_(config, -1.0, 6.0, QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0),
                                1.0, QelMathVector(0, 2, 0), arc, arc->GetStartLimit(),
                                arc->GetEndLimit(), QelGetDefaultTolerance());
  EXPECT_NEAR(signed_.Eval(4.0), f(4.0), 1e-8);
  std::unique_ptr<QelMathFunctionX> copy(law->Duplicate());
  EXPECT_NEAR(copy->Eval(4.0), f(4.0), 1e-8);
}

TEST_F(DistanceLawTest, LineLimitsAndBadVariables) {
  QelCircle* arc = UpperArc();
  {
    // A line that passes the end of the arc by more than the margin is reported.
    const QelTraceCapture trace;
    // The line runs to x = 12 and the arc ends at x = 8. Construction still succeeds and the
    // working end keeps the 12 asked for: the gap is traced, not clipped.
    QelLawEquationDistCrv law(config, -1.0, 12.0, QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0),
                              1.0, arc, arc->GetStartLimit(), arc->GetEndLimit(),
                              QelGetDefaultTolerance());
    EXPECT_NE(trace.GetText().find("Domaine de la curve trop petit"), std::string::npos);
    EXPECT_EQ(law.GetWorkingEnd(), 12.0);
  }
  {
    // By a gap above the margin (the resolution over the line's length, 1e-4 in w) and below the
    // unit resolution, the newest level catches up.
    const QelTraceCapture trace;
    // A line point is x = 1 + 10w, so w = -0.9005 gives -8.005, which is 0.005 beyond the arc's
    // end at x = -8, or w = -0.9. The gap of 0.0005 lies between 1e-4 and 1e-3, so the working
    // start moves to -0.9 and the margin widens to the gap, which keeps the start asked for within
    // reach.
    QelLawEquationDistCrv law(config, -0.9005, 0.6, QelMathPoint(1, 0, 0), QelMathVector(1, 0, 0),
                              10.0, arc, arc->GetStartLimit(), arc->GetEndLimit(),
                              QelGetDefaultTolerance());
    EXPECT_NE(trace.GetText().find(" (OK: rattrapage)"), std::string::npos);
    EXPECT_NEAR(law.GetWorkingStart(), -0.9, 1e-12);
    EXPECT_NEAR(law.GetMargin(), 0.0005, 1e-12);
  }
  const auto law = ArcLaw(arc, config);
  // The domain is [0, 7]. Half a unit outside either end raises, while 1e-12 before the start is
  // accepted and gives the value there, sqrt(99) = 3 sqrt(11).
  EXPECT_TRUE(RaisesCode<QelGeoOpIntError>(0, [&] { law->Eval(7.5); }));
  EXPECT_TRUE(RaisesCode<QelGeoOpIntError>(0, [&] { law->Eval(-0.5); }));
  EXPECT_NEAR(law->Eval(-1e-12), 3 * std::sqrt(11.0), 1e-8);
  EXPECT_THROW(
      QelLawEquationDistCrv(config, 0, 1, QelMathPoint(), QelMathVector(1, 0, 0), 1, nullptr,
                            QelCrvParam(), QelCrvParam(), QelGetDefaultTolerance()),
      QelVyrNullError);
}

TEST_F(DistanceLawTest, LawsAlongTheSegmentAboveTheAxis) {
  QelLine* segment = factory->CreateLine(QelMathPoint(0, 5, 0), QelMathPoint(100, 15, 0));
  struct Case {
    bool swapped;
    double start, slope;
  };
  // Swapping the curve's limits reverses the pairing of line and curve: x = 0 then goes with the
  // end (100, 15), and the law is 15 - 10x instead of 5 + 10x. At x = 0.3 that is 12 instead of 8.
  for (const Case c : {Case{false, 5, 10}, Case{true, 15, -10}}) {
    const QelCrvParam low = segment->GetStartLimit();
    const QelCrvParam high = segment->GetEndLimit();
    QelLawEquationDistLnCrvParamOnCrv law(config, 0.0, 1.0, QelMathPoint(0, 0, 0),
                                          QelMathVector(1, 0, 0), 100.0, QelMathVector(0, 1, 0),
                                          segment, c.swapped ? high : low, c.swapped ? low : high,
                                          QelGetDefaultTolerance());
    EXPECT_EQ(law.GetOrientation(), c.swapped ? -1 : 1);
    for (const double x : {0.0, 1e-6, 0.3, 0.77, 1.0}) {
      EXPECT_NEAR(law.Eval(x), c.start + c.slope * x, 1e-8) << x;
      EXPECT_NEAR(law.EvalFirstDeriv(x), c.slope, 1e-6) << x;
      EXPECT_NEAR(law.EvalSecondDeriv(x), 0.0, 1e-4) << x;
    }
    EXPECT_TRUE(RaisesCode<QelGeoOpIntError>(0, [&] { law.Eval(1.01); }));
  }
  // Without a normal, n is normal to the line towards the curve: +Y here.
  QelLawEquationDistLnCrvParamOnCrv computed(
      config, 0.0, 1.0, QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), 100.0, segment,
      segment->GetStartLimit(), segment->GetEndLimit(), QelGetDefaultTolerance());
  EXPECT_THAT(computed.GetNormal(), IsNear(QelMathVector(0, 1, 0), 1e-15));

  const OnPlane curves = PLines();
  const auto across = AcrossAxis(curves);
  for (const double x : {0.0, 1e-6, 0.3, 0.77, 1.0}) {
    EXPECT_NEAR(across->Eval(x), 5 + 10 * x, 1e-8) << x;
    EXPECT_NEAR(across->EvalFirstDeriv(x), 10, 1e-6) << x;
  }
  EXPECT_TRUE(RaisesCode<QelGeoOpIntError>(0, [&] { across->Eval(1.5); }));
  const auto limits = [](const QelCurve* c) { return c->GetLimits(); };
  // A last interval from 1 down to 0 is refused by the constructor itself, so there is no law left
  // to evaluate.
  EXPECT_TRUE(RaisesCode<QelGeoOpIntError>(0, [&] {
    QelLawEquationDistPCrvPCrv(config, curves.axis, curves.segment, curves.axis,
                               limits(curves.axis).GetLow(), limits(curves.axis).GetHigh(),
                               limits(curves.segment).GetLow(), limits(curves.segment).GetHigh(),
                               limits(curves.axis).GetLow(), limits(curves.axis).GetHigh(), 1.0,
                               0.0, short{1}, QelGetDefaultTolerance());
  }));
}

TEST_F(DistanceLawTest, RecordsAndReplaysOutermostEvaluations) {
  QelCircle* arc = UpperArc();
  QelVyrReplayRecord::Start("LawEquation");
  double values[3];
  const QelLawEquationDistCrv* address = nullptr;
  {
    const auto law = ArcLaw(arc, config);
    // The address is kept outside the scope to look the recorder up once more after the law is
    // gone, when none may be found.
    address = law.get();
    ASSERT_NE(FindLawRecorder(address), nullptr);
    values[0] = law->Eval(0.5);
    values[1] = law->EvalFirstDeriv(0.7);
    values[2] = law->EvalSecondDeriv(1.2);
    // A raised evaluation leaves the nesting count as it was: the next one is logged again.
    EXPECT_THROW(law->Eval(9.0), QelGeoOpIntError);
    EXPECT_EQ(FindLawRecorder(address)->GetNesting(), 0);
  }
  EXPECT_EQ(FindLawRecorder(address), nullptr);
  const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  ASSERT_EQ(records.size(), 1u);

  QelVyrStream reader(records[0].input);
  const QelTraceCapture trace;
  std::unique_ptr<QelVyrOperator> loaded(QelLoadQelLawEquationDistCrvRecorder(
      reader, records[0].levelOfRuntime, records[0].versionOfStream));
  auto* recorder = dynamic_cast<QelLawEquationDistCrvRecorder*>(loaded.get());
  ASSERT_NE(recorder, nullptr);
  ASSERT_EQ(recorder->GetLoggedOptions().Size(), 4);
  // A call is logged even when it raises: the list holds the three evaluations that succeeded and
  // then the one at 9.0, past the domain's end at 7. The logged arrays count from 1 and the
  // expected ones from 0, hence i - 1.
  const int options[4] = {1, 2, 4, 1};
  const double variables[4] = {0.5, 0.7, 1.2, 9.0};
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(recorder->GetLoggedOptions()[i], options[i - 1]);
    EXPECT_EQ(recorder->GetLoggedVariables()[i], variables[i - 1]);
  }
  sample_records::ExpectCutRecordsToRaise(records[0], 0, 5);
  QelVyrOutput silent;
  // The log includes the evaluation that raises, and the replay must still answer Same.
  EXPECT_EQ(QelReplay(records[0], silent), QelReplayResult::Same);
  const QelMathFunctionX* rebuilt = recorder->GetLaw();
  EXPECT_NEAR(rebuilt->Eval(0.5), values[0], 1e-12);
  EXPECT_NEAR(rebuilt->EvalFirstDeriv(0.7), values[1], 1e-12);
  EXPECT_NEAR(rebuilt->EvalSecondDeriv(1.2), values[2], 1e-12);
}

TEST_F(DistanceLawTest, TheKeepNameChoosesTheLawsThatRecord) {
  QelCircle* arc = UpperArc();
  const OnPlane curves = PLines();
  {
    const auto law = ArcLaw(arc, config);
    EXPECT_EQ(FindLawRecorder(law.get()), nullptr);
  }
  // The name kept here is that of one class, so the line law gets no recorder although recording
  // is on. The shorter name LawEquation, used in other tests, takes in the three kinds of law.
  QelVyrReplayRecord::Start("QelLawEquationDistPCrvPCrv");
  {
    const auto line = ArcLaw(arc, config);
    const auto across = AcrossAxis(curves);
    EXPECT_EQ(FindLawRecorder(line.get()), nullptr);
    ASSERT_NE(FindLawRecorder(across.get()), nullptr);
    across->Eval(0.25);
    across->EvalFirstDeriv(0.5);
    // The copy gets a recorder of its own and, being declared last, is destroyed first. Its record
    // comes first, so back() is that of the law with the two evaluations.
    std::unique_ptr<QelMathFunctionX> copy(across->Duplicate());
    EXPECT_NE(FindLawRecorder(copy.get()), nullptr);
  }
  const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  ASSERT_EQ(records.size(), 2u);
  QelVyrStream reader(records.back().input);
  const QelTraceCapture trace;
  std::unique_ptr<QelVyrOperator> loaded(QelLoadQelLawEquationDistCrvRecorder(
      reader, records.back().levelOfRuntime, records.back().versionOfStream));
  auto* recorder = dynamic_cast<QelLawEquationDistCrvRecorder*>(loaded.get());
  ASSERT_NE(recorder, nullptr);
  EXPECT_EQ(recorder->GetLoggedOptions().Size(), 2);
  EXPECT_NEAR(recorder->GetLaw()->Eval(0.25), 7.5, 1e-8);
  EXPECT_EQ(recorder->Run(), 0);
  EXPECT_NE(trace.GetText().find(" QelLawEquationDistCrvRecorder Eval 2 ( 0.5 ) "),
            std::string::npos);
  std::ostringstream text;
  QelVyrOutput dump(&text);
  recorder->Dump(dump);
  EXPECT_NE(text.str().find("Type                2 : QelLawEquationDistPCrvPCrv"),
            std::string::npos);
  // The reference curve is the axis again, and the dump shows it as #0 with no start parameter of
  // its own.
  EXPECT_NE(text.str().find("_PCrv3             #0"), std::string::npos);
  EXPECT_EQ(text.str().find("_PCrv3Start"), std::string::npos);
}

TEST_F(DistanceLawTest, BeforeTheRailRoadLevelARefusedVariableKeepsTheFormerValue) {
  const OnPlane curves = PLines();
  const auto limits = [](const QelCurve* c) { return c->GetLimits(); };
  // R's domain ends at x = 80 of the segment's 100: beyond, no reference point is found.
  QelPLine* shortAxis = factory->CreatePLine(curves.axis->GetSupport()->CreateParam(0, 0),
                                             curves.axis->GetSupport()->CreateParam(80, 0),
                                             curves.axis->GetSupport());
  struct Case {
    int level;
    bool keepsFormer;
  };
  for (const Case c : {Case{QelVyrVersionLevel_LawEqDistCrv_RailRoadV2 - 1, true},
                       Case{GetKqfVyrLevel(), false}}) {
    QelLawEquationDistPCrvPCrv law(GetVyrSoftwareConfiguration(c.level), curves.axis,
                                   curves.segment, shortAxis, limits(curves.axis).GetLow(),
                                   limits(curves.axis).GetHigh(), limits(curves.segment).GetLow(),
                                   limits(curves.segment).GetHigh(), limits(shortAxis).GetLow(),
                                   limits(shortAxis).GetHigh(), 0.0, 1.0, short{1},
                                   QelGetDefaultTolerance());
    // The order of the calls matters: 0.5 first puts 10 in the cache, then 0.95 asks for x = 95,
    // past the reference's end at 80, and raises. At the former level the failed variable is
    // remembered beside the older value, so asking again answers 10; at the newest level it is
    // refused again.
    EXPECT_NEAR(law.Eval(0.5), 10.0, 1e-8);
    EXPECT_TRUE(RaisesCode<QelGeoOpIntError>(0, [&] { law.Eval(0.95); }));
    if (c.keepsFormer) {
      EXPECT_NEAR(law.Eval(0.95), 10.0, 1e-8) << "the former value, cached before the failure";
    } else {
      EXPECT_TRUE(RaisesCode<QelGeoOpIntError>(0, [&] { law.Eval(0.95); }));
    }
  }
}

TEST_F(DistanceLawTest, TheLoaderReadsFirstAndSecondVersionRecords) {
  // Version 1: one object without its count; versions 1 and 2: the configuration in the stream's
  // own form.
  QelCircle* arc = UpperArc();
  for (const short version : {short{1}, short{2}}) {
    QelVyrStream writer;
    const QelGeometry* curve = arc;
    if (version == 2) writer.WriteLong(1, "NbGeom");
    writer.WriteGeometryBlock(std::span<const QelGeometry* const>(&curve, 1), "Curve");
    writer.WriteBoolean(true, "HasConfig");
    writer.WriteConfig(config);
    // Type 1 is the law from a line to a curve; the dump in the keep-name test shows 2 for the one
    // between p-lines. One evaluation follows: option 2, the first derivative, at 0.5.
    writer.WriteShort(1, "Type");
    writer.WriteLong(1, "NbEval");
    writer.WriteShort(2, "Option");
    writer.WriteDouble(0.5, "Param");
    // In order: the direction (1, 0, 0), the origin (0, 0, 0), the length 1, then the line's
    // limits -1 and 6. These are the values of ArcLaw, so x = 3 means the line parameter 2 and a
    // distance of sqrt(100 - 4) = sqrt(96).
    for (const double value : {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, -1.0, 6.0}) {
      writer.WriteDouble(value, "");
    }
    writer.WriteCrvParam(arc->GetStartLimit(), "ParamStartCurve");
    writer.WriteCrvParam(arc->GetEndLimit(), "ParamEndCurve");
    writer.WriteBoolean(false, "HasNormalLine");
    QelVyrStream reader(writer.GetBytes());
    const QelTraceCapture quiet;
    std::unique_ptr<QelVyrOperator> loaded(
        QelLoadQelLawEquationDistCrvRecorder(reader, 1, version));
    auto* recorder = dynamic_cast<QelLawEquationDistCrvRecorder*>(loaded.get());
    ASSERT_NE(recorder, nullptr) << version;
    EXPECT_EQ(recorder->GetLoggedOptions().Size(), 1);
    EXPECT_NEAR(recorder->GetLaw()->Eval(3.0), std::sqrt(96.0), 1e-8);
    EXPECT_EQ(recorder->Run(), 0);
  }
}

TEST_F(DistanceLawTest, TheBorderLineSampleRescuesAValueAtTheEnd) {
  // The arc of radius 10 from -0.1 to pi/2 rad: at the line's end x = 10 cos 0.1 the normal plane
  // meets it twice (at both -0.1 and 0.1), one step h2 inside only once.
  QelCircle* arc = factory->CreateCircle(10, QelMathPlane(), -0.1, M_PI / 2);
  const double end = 10 * std::cos(0.1);
  // A little less in x means an angle a little larger than 0.1 in size. On the negative side that
  // lies before the arc's start at -0.1, so the meeting point near 0.1 is the one left.
  const double sample = end - QelMathh2;
  struct Case {
    int level;
    bool rescued;  ///< from the border-line level the sample is the variable past the start
  };
  const QelTraceCapture quiet;
  for (const Case c : {Case{QelVyrVersionLevel_Loi2DistanceBorderLineAOrbaix2Mes2 - 1, false},
                       Case{QelVyrVersionLevel_LawEqDistCrv_RailRoadV2 - 1, false},
                       Case{GetKqfVyrLevel(), true}}) {
    QelLawEquationDistCrv law(GetVyrSoftwareConfiguration(c.level), 1.0, end, QelMathPoint(0, 0, 0),
                              QelMathVector(1, 0, 0), 1.0, arc, arc->GetStartLimit(),
                              arc->GetEndLimit(), QelGetDefaultTolerance());
    // The line starts at 1, so x = 5 is the line parameter 6 and the distance sqrt(100 - 36) = 8.
    // The law works at the three levels away from its end, so what differs below is the end alone.
    EXPECT_NEAR(law.Eval(5.0), std::sqrt(64.0), 1e-8) << c.level;
    if (c.rescued) {
      // The variable end - 1 is the line's end. The rescued answer is the distance at the sample,
      // h2 before that end, so the expected value is computed from sample and not from end.
      EXPECT_NEAR(law.Eval(end - 1.0), std::sqrt(100 - sample * sample), 1e-8);
    } else {
      EXPECT_TRUE(RaisesCode<QelGeoOpIntError>(0, [&] { law.Eval(end - 1.0); })) << c.level;
    }
    // Only a value is rescued.
    EXPECT_TRUE(RaisesCode<QelGeoOpIntError>(0, [&] { law.EvalFirstDeriv(end - 1.0); }));
  }
}

TEST_F(DistanceLawTest, AReplayAtTwiceTheScaleAnswersTwiceTheDistances) {
  // Points, lengths, normals and the (u, v) of curves on surfaces follow the ratio; directions,
  // line parameters and lambdas do not, so every distance doubles at the same variable.
  QelCircle* arc = UpperArc();
  QelLine* segment = factory->CreateLine(QelMathPoint(0, 5, 0), QelMathPoint(100, 15, 0));
  const OnPlane curves = PLines();
  QelVyrReplayRecord::Start("LawEquation");
  {
    const auto onArc = ArcLaw(arc, config);
    QelLawEquationDistLnCrvParamOnCrv alongSegment(
        config, 0.0, 1.0, QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), 100.0,
        QelMathVector(0, 1, 0), segment, segment->GetEndLimit(), segment->GetStartLimit(),
        QelGetDefaultTolerance());
    const auto across = AcrossAxis(curves);
  }
  const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  ASSERT_EQ(records.size(), 3u);
  const auto arcDistance = [](double x) { return std::sqrt(100 - (x - 1) * (x - 1)); };
  // The laws record as they are destroyed: the last made first.
  const std::function<double(double)> expected[3] = {
      [](double x) { return 5 + 10 * x; }, [](double x) { return 15 - 10 * x; }, arcDistance};
  const QelTraceCapture quiet;
  for (int i = 0; i < 3; ++i) {
    // At ratio 2 the arc's radius is 20 and the line's unit length 2, with the line parameters
    // unchanged: x = 0 is the point at -2 and the distance is sqrt(400 - 4) = 2 sqrt(99). The
    // variables used below lie in [0, 1], which the domains of the three laws share.
    QelVyrReplayer replayer(records[i], 2.0);
    auto* recorder = dynamic_cast<QelLawEquationDistCrvRecorder*>(replayer.Load());
    ASSERT_NE(recorder, nullptr) << i;
    ASSERT_NE(recorder->GetLaw(), nullptr) << i;
    for (const double x : {0.0, 0.3, 0.9}) {
      EXPECT_NEAR(recorder->GetLaw()->Eval(x), 2 * expected[i](x), 1e-7) << i << " " << x;
    }
  }
}

TEST_F(DistanceLawTest, TheLoaderRefusesWhatItCannotRebuild) {
  const QelTraceCapture trace;
  QelVyrStream empty;
  // Refusals come back as null with a traced reason, not as an exception. The stream is empty
  // here, so the pair of level and version must be judged before anything is read.
  EXPECT_EQ(QelLoadQelLawEquationDistCrvRecorder(empty, 2, 3), nullptr);
  EXPECT_NE(trace.GetText().find("Error: LevelOfRuntime (2) and VersionOfStream (3) don't match."),
            std::string::npos);

  QelVyrStream many;
  // Nothing follows the count, so 6 has to be refused before a geometry is read.
  many.WriteLong(6, "NbGeom");
  QelVyrStream manyReader(many.GetBytes());
  EXPECT_EQ(QelLoadQelLawEquationDistCrvRecorder(manyReader, 1, 3), nullptr);
  EXPECT_NE(trace.GetText().find("Error: too much objects to read 6 max being 5"),
            std::string::npos);

  // A first object that is not a curve is refused as a missing one.
  QelVyrStream notCurve;
  const QelGeometry* point = factory->CreateCartesianPoint(1, 2, 3);
  notCurve.WriteLong(1, "NbGeom");
  notCurve.WriteGeometryBlock(std::span<const QelGeometry* const>(&point, 1), "Curve");
  notCurve.WriteBoolean(false, "HasConfig");
  notCurve.WriteShort(1, "Type");
  QelVyrStream notCurveReader(notCurve.GetBytes());
  EXPECT_EQ(QelLoadQelLawEquationDistCrvRecorder(notCurveReader, 1, 3), nullptr);
  EXPECT_NE(trace.GetText().find("Error: failed to load curve."), std::string::npos);
}

}  // namespace
}  // namespace galvorn
