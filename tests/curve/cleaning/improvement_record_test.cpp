/*
 * Checks that a run of the curve improvement operator can be recorded, loaded back and run again
 * to the same result. The replaying tests build a slightly broken loop, run the operator between
 * the start and the stop of recording, load the record into a replayer and compare settings, poles
 * or both. Other tests leave the replayer out and drive the loader or the recorder directly on
 * streams. Recording is switched by static calls, so the operator has to run between them, and a
 * replayer has to load its record before it can run it.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "curve/cleaning/improvement/curves_improvement_operator.h"
#include "curve/cleaning/improvement/curves_improvement_recorder.h"
#include "galvorn/curve/cleaning/improvement/curves_improvement.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "support/geometry_fixture.h"

// This declaration must be kept equal to the definition by hand: C linkage leaves the parameter
// types out of the symbol, so a wrong type would still link and then misread the arguments. The
// result is a raw pointer, which the tests put into a unique_ptr at once.
extern "C" galvorn::QelVyrOperator* QelLoadQelCurvesImprovementCx2(galvorn::QelVyrStream& stream,
                                                                   short levelOfRuntime,
                                                                   short versionOfStream);

namespace galvorn {
namespace {

// Gives the tests one loop and one set of thresholds, so that a difference between two runs comes
// from recording or replaying and not from the input. A test then adds the settings that it is
// about.
class CurvesImprovementRecordTest : public GeometryTest {
 protected:
  /// Four cubics round a loop, the last three moved and kinked at their starts.
  QelListPtrQelCurve Loop() {
    auto point = [](double a) { return QelMathPoint(20 * std::cos(a), 15 * std::sin(a), 0.1 * a); };
    auto tangent = [](double a) { return QelMathVector(-20 * std::sin(a), 15 * std::cos(a), 0.1); };
    QelListPtrQelCurve curves;
    for (int i = 0; i < 4; ++i) {
      // Each cubic covers a quarter turn. The tangents are derivatives by the angle, and a cubic
      // arc starts with the derivative 3 * (P1 - P0), so the inner poles stand off the ends by the
      // tangent times a third of the span, h = (pi / 2) / 3, about 0.524.
      const double a = i * QelPIBY2, b = (i + 1) * QelPIBY2, h = QelPIBY2 / 3;
      QelMathPoint p0 = point(a);
      // The height grows with the angle, so point(2 * pi) would end about 0.628 above the start.
      // Taking point(0) for the last end closes the loop exactly.
      const QelMathPoint p3 = point(i == 3 ? 0 : b);
      QelMathVector t0 = tangent(a) * h;
      const QelMathVector t3 = tangent(b) * h;
      if (i > 0) {
        // The shift is about 0.0041 long, within the G0 threshold of 0.01 that Operator sets. The
        // end of the previous curve stays where it was, so a gap opens at the joint.
        p0 = p0 + QelMathVector(0.003, -0.002, 0.002);
        // Lifting the tangent by 0.004 of its own length turns it by about 0.004 radians, a small
        // kink against the end of the previous curve.
        t0 = t0 + QelMathVector(0, 0, 0.004 * t0.Norm());
      }
      const std::vector<QelMathPoint> poles = {p0, p0 + t0, p3 - t3, p3};
      curves.Append(
          factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(3, 0.0, 1.0), false, poles));
    }
    return curves;
  }

  // The operator is given the address of the list, so the callers keep the list in a local
  // declared before the operator, which then outlives it.
  std::unique_ptr<QelCurvesImprovementCx2> Operator(const QelListPtrQelCurve& curves) {
    auto op = std::make_unique<QelCurvesImprovementCx2>(config, factory, &curves, nullptr, nullptr);
    op->SetClosed(1);
    op->SetG0Threshold(0.01);
    op->SetG1Threshold(1);
    op->SetMaxDeformation(0.02);
    op->SetGlobalOptimization(0);
    return op;
  }

  /// The poles of every curve of a chain, in order.
  static std::vector<QelMathPoint> Poles(const QelFrFCompositeCurve& chain) {
    std::vector<QelMathPoint> poles;
    for (int i = 0; i < chain.GetNumberOfCurves(); ++i) {
      const auto* nurbs = dynamic_cast<const QelNurbsCurve*>(chain.GetCurve(i));
      // A curve of another type adds no poles. Callers therefore compare the numbers of poles
      // before they compare pole by pole.
      if (!nurbs) continue;
      const QelMathSetOfPoints& set = nurbs->GetControlPoints();
      for (int k = 0; k < set.GetNumberOfElements(); ++k) poles.push_back(set.GetPoint(k));
    }
    return poles;
  }
};

TEST_F(CurvesImprovementRecordTest, AClosedLoopWithAFixedCurveReplaysToTheSamePoles) {
  const QelListPtrQelCurve curves = Loop();
  QelListPtrQelCurve fixed{curves[2]};
  std::vector<QelMathPoint> recordedPoles;
  QelVyrReplayRecord::Start();
  {
    // The operator lives in a block of its own and is destroyed before the recording stops. Its
    // poles are copied out before that, since the result is reached through the operator.
    auto op = Operator(curves);
    op->SetFixedCurves(&fixed);
    // A relative small length replays as it was given.
    op->SetSmallLength(0.001, false);
    ASSERT_EQ(op->Run(), 0);
    ASSERT_NE(op->GetResultCCV(), nullptr);
    recordedPoles = Poles(*op->GetResultCCV());
  }
  std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].versionOfStream, 6);

  // The record is replayed from its bytes, as another process would.
  QelVyrReplayer replayer(QelVyrRecord::FromBytes(records[0].ToBytes()));
  auto* recorder = dynamic_cast<QelCurvesImprovementCx2Recorder*>(replayer.Load());
  ASSERT_NE(recorder, nullptr);
  QelCurvesImprovementCx2* replayed = recorder->GetImprovement();
  ASSERT_NE(replayed, nullptr);
  // Starts as the opposite of the expected answer, so that the check below fails if the getter
  // leaves it untouched.
  bool absolute = true;
  EXPECT_EQ(replayed->GetSmallLength(absolute), 0.001);
  EXPECT_FALSE(absolute);
  ASSERT_NE(replayed->GetFixedCurves(), nullptr);
  ASSERT_EQ(replayed->GetFixedCurves()->Size(), 1);
  // The list counts from 1 and the chain from 0: curves[2], the fixed one, is curve 1 of the
  // chain. Comparing pointers requires the fixed curve to be the chain's own object, not an equal
  // copy.
  EXPECT_EQ((*replayed->GetFixedCurves())[1], replayed->GetInputCCV()->GetCurve(1));
  EXPECT_EQ(replayed->GetClosed(), 1);
  EXPECT_EQ(replayed->GetG1Threshold(), 1.0);

  QelVyrOutput silent;
  replayer.Run(silent);
  EXPECT_EQ(replayer.GetValue(), 0);
  ASSERT_NE(replayed->GetResultCCV(), nullptr);
  const std::vector<QelMathPoint> poles = Poles(*replayed->GetResultCCV());
  ASSERT_EQ(poles.size(), recordedPoles.size());
  for (std::size_t k = 0; k < poles.size(); ++k) {
    EXPECT_LE((poles[k] - recordedPoles[k]).Norm(), 1e-12) << k;
  }
  // Validation comes after the run, because it is the replayed result that is held against the
  // recorded one.
  EXPECT_TRUE(replayer.Validate(silent));
}

TEST_F(CurvesImprovementRecordTest, AReplayAtAnotherScaleScalesTheLengthsAlone) {
  const QelListPtrQelCurve curves = Loop();
  QelVyrReplayRecord::Start();
  {
    auto op = Operator(curves);
    op->SetG0MinThreshold(0.001);
    op->SetSmallLength(0.05, true);
    ASSERT_EQ(op->Run(), 0);
  }
  std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  ASSERT_EQ(records.size(), 1u);
  // The ratio of 10 multiplies lengths: 0.01 becomes 0.1, 0.001 becomes 0.01 and 0.02 becomes 0.2.
  // The small length was set as absolute, so it scales too, from 0.05 to 0.5. Loading alone is
  // enough to see this, so nothing is run.
  QelVyrReplayer replayer(records[0], 10.0);
  auto* recorder = dynamic_cast<QelCurvesImprovementCx2Recorder*>(replayer.Load());
  ASSERT_NE(recorder, nullptr);
  const QelCurvesImprovementCx2& replayed = *recorder->GetImprovement();
  EXPECT_DOUBLE_EQ(replayed.GetG0Threshold(), 0.1);
  EXPECT_DOUBLE_EQ(replayed.GetG0MinThreshold(), 0.01);
  EXPECT_DOUBLE_EQ(replayed.GetMaxDeformationValue(), 0.2);
  bool absolute = false;
  EXPECT_DOUBLE_EQ(replayed.GetSmallLength(absolute), 0.5);
  EXPECT_TRUE(absolute);
  EXPECT_EQ(replayed.GetG1Threshold(), 1.0);
  // The loop's operator never sets the G2 threshold, so a fresh operator supplies the value
  // expected after the replay.
  EXPECT_EQ(replayed.GetG2Threshold(), Operator(curves)->GetG2Threshold());
}

TEST_F(CurvesImprovementRecordTest, AReplayAtAnyScaleDrawsTheJointToTheTargetAtThatScale) {
  const QelListPtrQelCurve curves = Loop();
  // The second joint is drawn to a point a little off both curve ends that meet there.
  const QelMathPoint joint = curves[3]->EvalPoint(curves[3]->GetLimits().GetLow());
  // The target is about 0.0023 from the start of the third curve and about 0.0032 from the end of
  // the second, which was not shifted. Both distances are within the G0 threshold, and neither end
  // already meets the target.
  const QelMathPoint target = joint + QelMathVector(-0.001, 0.002, 0.0005);
  QelGeometry* const point = factory->CreateCartesianPoint(target);
  // Four curves take five entries: the start, three joints and the end. Entry 3, counted from 1,
  // is the joint between curves 1 and 2 of the chain, counted from 0.
  QelListPtrQelGeometry targets{nullptr, nullptr, point, nullptr, nullptr};
  std::vector<QelMathPoint> directPoles;
  QelVyrReplayRecord::Start();
  {
    auto op = Operator(curves);
    ASSERT_EQ(op->SetG0Target(&targets), 0);
    ASSERT_EQ(op->Run(), 0);
    const QelFrFCompositeCurve& result = *op->GetResultCCV();
    ASSERT_EQ(result.GetNumberOfCurves(), 4);
    EXPECT_LE((result.GetEndPoint(1) - target).Norm(), 1e-9);
    EXPECT_LE((result.GetStartPoint(2) - target).Norm(), 1e-9);
    directPoles = Poles(result);
  }
  std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  ASSERT_EQ(records.size(), 1u);
  const QelBytes bytes = records[0].ToBytes();

  // The ratio of 1 checks the plain replay, the ratio of 10 the scaled one. Both replayers start
  // from the same bytes, so neither depends on what the other has loaded.
  for (const double ratio : {1.0, 10.0}) {
    QelVyrReplayer replayer(QelVyrRecord::FromBytes(bytes), ratio);
    auto* recorder = dynamic_cast<QelCurvesImprovementCx2Recorder*>(replayer.Load());
    ASSERT_NE(recorder, nullptr) << ratio;
    const QelCurvesImprovementCx2& replayed = *recorder->GetImprovement();
    const QelListPtrQelGeometry* read = replayed.GetG0Targets();
    ASSERT_NE(read, nullptr) << ratio;
    ASSERT_EQ(read->Size(), 5) << ratio;
    for (const int k : {1, 2, 4, 5}) EXPECT_EQ((*read)[k], nullptr) << ratio << " " << k;
    ASSERT_NE((*read)[3], nullptr) << ratio;
    // The target lies with the chain, in its factory.
    EXPECT_EQ((*read)[3]->GetFactory(), replayed.GetInputCCV()->GetCurve(0)->GetFactory()) << ratio;

    QelVyrOutput silent;
    replayer.Run(silent);
    ASSERT_EQ(replayer.GetValue(), 0) << ratio;
    const QelFrFCompositeCurve* result = replayed.GetResultCCV();
    ASSERT_NE(result, nullptr) << ratio;
    // Scaling is about the default point, so the expected target is the offset from it times the
    // ratio. The tolerances grow by the same ratio and stay equally strict relative to the
    // geometry.
    const QelMathPoint scaled = QelMathPoint() + (target - QelMathPoint()) * ratio;
    EXPECT_LE((result->GetEndPoint(1) - scaled).Norm(), ratio * 1e-9) << ratio;
    EXPECT_LE((result->GetStartPoint(2) - scaled).Norm(), ratio * 1e-9) << ratio;
    const std::vector<QelMathPoint> poles = Poles(*result);
    ASSERT_EQ(poles.size(), directPoles.size()) << ratio;
    double largest = 0;
    for (std::size_t k = 0; k < poles.size(); ++k) {
      largest = std::max(
          largest,
          (poles[k] - (QelMathPoint() + (directPoles[k] - QelMathPoint()) * ratio)).Norm());
    }
    EXPECT_LE(largest, ratio * 1e-9) << ratio;
  }
}

TEST_F(CurvesImprovementRecordTest, OnlyTheKeepNameOfThisOperatorOrPlainRecordingRecordsIt) {
  const QelListPtrQelCurve curves = Loop();
  struct Case {
    const char* keepName;
    bool record;
    std::size_t expected;
  };
  for (const Case& c :
       {Case{nullptr, false, 0}, Case{nullptr, true, 1}, Case{"QelCurvesImprovementCx2", true, 1},
        Case{"QelSmoothCurve", true, 0}}) {
    // A null name records any operator, a given name just the operator that bears it: the
    // operator's own name gives one record, another name gives none. Recording starts before the
    // operator is built and run.
    if (c.record) QelVyrReplayRecord::Start(c.keepName);
    auto op = Operator(curves);
    EXPECT_EQ(op->Run(), 0);
    const std::size_t count = c.record ? QelVyrReplayRecord::Stop().records.size() : 0;
    EXPECT_EQ(count, c.expected) << (c.keepName ? c.keepName : "-") << " " << c.record;
  }
}

// ---- Bad records ----

class CurvesImprovementLoaderTest : public CurvesImprovementRecordTest {
 protected:
  /// A record of version 3 up to its fixed data, whose counts and indices are given.
  QelBytes Record(int fixedCurveCount, const std::vector<int>& fixedCurves) {
    const QelListPtrQelCurve curves = Loop();
    QelChainRef chain = QelMakeForwardChain({curves[1], curves[2], curves[3], curves[4]}, config);
    QelVyrStream stream;
    const QelStreamHeader header = stream.OpenWriteStreamHeader(1);
    // The fields are written one by one in the order in which the loader takes them at version 3.
    // Changing a type or a repetition count here would shift what follows, and the loader would
    // find the fixed data in the wrong place.
    stream.WriteShort(6);
    stream.WriteShort(0);
    stream.WriteLong(0);
    stream.WriteShort(0);
    stream.WriteShort(1);
    chain->Stream(stream);
    for (int k = 0; k < 15; ++k) stream.WriteShort(1);
    for (int k = 0; k < 6; ++k) stream.WriteBoolean(false);
    for (int k = 0; k < 10; ++k) stream.WriteDouble(0.01);
    // The count and the indices are written independently, so a caller can make them disagree.
    stream.WriteShort(static_cast<short>(fixedCurveCount));
    for (const int index : fixedCurves) stream.WriteShort(static_cast<short>(index));
    stream.WriteShort(0);
    stream.CloseWriteStreamHeader(header);
    return stream.GetBytes();
  }
};

TEST_F(CurvesImprovementLoaderTest, CountsAndIndicesOutsideTheChainGiveNoOperator) {
  struct Case {
    int count;
    std::vector<int> indices;
    bool loads;
  };
  // The first case shows that the rest of the record loads, so the refusals come from the count or
  // the index. With four curves the valid indices are 1 to 4, hence 0 and 5 fail. The last case
  // announces two indices and supplies one.
  for (const Case& c : {Case{1, {2}, true}, Case{-1, {}, false}, Case{1, {0}, false},
                        Case{1, {5}, false}, Case{2, {1}, false}}) {
    // The stream holds the geometry that it read: it outlives the operator.
    QelVyrStream stream(Record(c.count, c.indices));
    const std::unique_ptr<QelVyrOperator> loaded(QelLoadQelCurvesImprovementCx2(stream, 1, 3));
    EXPECT_EQ(loaded != nullptr, c.loads) << c.count;
  }
}

TEST_F(CurvesImprovementLoaderTest, NullPlaneAndTangentTargetsReadBackAsNullEntries) {
  const QelListPtrQelCurve curves = Loop();
  auto op = Operator(curves);
  QelMathPlane plane(QelMathPoint(1, 2, 3), QelMathVector(0, 1, 0), QelMathVector(0, 0, 1));
  QelMathVector tangent(0, 1, 0.5);
  // Entry 2 is the joint between the first two curves. The lists hold pointers to the locals
  // above, which stay in scope until both runs are done.
  QelListPtrQelMathPlane planes{nullptr, &plane, nullptr, nullptr, nullptr};
  QelListPtrQelMathVector tangents{nullptr, &tangent, nullptr, nullptr, nullptr};
  ASSERT_EQ(op->SetG1Target(nullptr, &planes, &tangents), 0);
  QelCurvesImprovementCx2Recorder recorder(factory, op.get(), false, nullptr);
  QelVyrStream written;
  recorder.WriteInput(written);

  QelVyrStream stream(written.GetBytes());
  const std::unique_ptr<QelVyrOperator> loaded(QelLoadQelCurvesImprovementCx2(stream, 1, 6));
  ASSERT_NE(loaded, nullptr);
  // What is read is written again as it was.
  QelVyrStream rewritten;
  loaded->WriteInput(rewritten);
  const QelBytes& before = written.GetBytes();
  const QelBytes& after = rewritten.GetBytes();
  // This makes 5 * 12 * 9 + 64 = 604 bytes. Both ranges are counted back from the end, so the
  // comparison holds even if the streams differ in length, and the size checks keep the iterators
  // inside the buffers.
  const std::size_t tail = 5 * (9 + 3) * 9 + 64;
  ASSERT_GT(before.size(), tail);
  ASSERT_GT(after.size(), tail);
  EXPECT_TRUE(std::equal(before.end() - tail, before.end(), after.end() - tail));
  // And the loaded run draws only the joint that has targets, as the direct one does.
  auto* load = dynamic_cast<QelCurvesImprovementCx2Recorder*>(loaded.get());
  ASSERT_NE(load, nullptr);
  QelCurvesImprovementCx2* replayed = load->GetImprovement();
  ASSERT_NE(replayed, nullptr);
  // The direct operator runs only now, after its input was written and loaded, so both runs start
  // from the same settings.
  ASSERT_EQ(op->Run(), 0);
  ASSERT_EQ(replayed->Run(), 0);
  ASSERT_NE(op->GetResultCCV(), nullptr);
  ASSERT_NE(replayed->GetResultCCV(), nullptr);
  const std::vector<QelMathPoint> direct = Poles(*op->GetResultCCV());
  const std::vector<QelMathPoint> poles = Poles(*replayed->GetResultCCV());
  ASSERT_EQ(poles.size(), direct.size());
  for (std::size_t k = 0; k < poles.size(); ++k) {
    EXPECT_LE((poles[k] - direct[k]).Norm(), 1e-12) << k;
  }
}

TEST_F(CurvesImprovementRecordTest, AReferenceThatCannotBeReadDoesNotValidate) {
  const QelListPtrQelCurve curves = Loop();
  auto op = Operator(curves);
  ASSERT_EQ(op->Run(), 0);
  QelCurvesImprovementCx2Recorder recorder(factory, op.get(), false, nullptr);
  QelVyrOutput silent;
  struct Case {
    short announced;
    bool valid;
  };
  // Announcing no reference leaves nothing to compare, and validation succeeds. Announcing one
  // that the stream does not contain must fail instead of passing for a match.
  for (const Case& c : {Case{0, true}, Case{1, false}}) {
    QelVyrStream written;
    written.WriteShort(c.announced);
    QelVyrStream stream(written.GetBytes());
    EXPECT_EQ(recorder.ValidateOutput(stream, silent, 2), c.valid) << c.announced;
  }
  // The result written by the recorder validates the run that wrote it.
  QelVyrStream written;
  recorder.WriteOutput(written);
  QelVyrStream stream(written.GetBytes());
  EXPECT_TRUE(recorder.ValidateOutput(stream, silent, 2));
}

}  // namespace
}  // namespace galvorn
