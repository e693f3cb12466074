/*
 * Checks that a smoothing run can be recorded, loaded back from its bytes and run again with the
 * same options and curves. Recorded tests go through Record, which captures one run, and then a
 * QelVyrReplayer that loads, runs and validates it, in that order. Loader tests skip the replayer
 * and feed whole, cut or hand-written input bytes straight to the load function. Operators are
 * compared through their dump text or through the input bytes they write again. The last test
 * covers the scale ratio of a replay separately.
 */
#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

#include "curve/scan/operator/replay_scale.h"
#include "galvorn/curve/scan/smoothing_operator_cx2.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/cloud_scan.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/replay/scale_manager.h"
#include "support/geometry_fixture.h"

namespace galvorn {

// With C linkage the symbol doesn't encode the parameter types, so the linker won't notice if this
// declaration drifts from the definition. Keep the two in step by hand. The tests below take
// ownership of the returned operator.
extern "C" QelVyrOperator* QelLoadQelFrFSmoothingOperCx2(QelVyrStream& stream, short levelOfRuntime,
                                                         short versionOfStream);

namespace {

// Builds 60 points with x running from 0 to 29.5 in steps of 0.5. Only the second coordinate
// depends on the amplitude, so two scans of different amplitude still agree in count and spacing.
QelMathSetOfPointsND Scan(double amplitude) {
  QelMathSetOfPointsND points(3);
  for (int k = 0; k < 60; ++k) {
    const double x = 0.5 * k;
    points.AddPoint(QelMathPoint(x + 3, amplitude * std::sin(x / 4), 0.1 * x));
  }
  return points;
}

/// The operator with options other than the defaults.
void Configure(QelFrFSmoothingOperCx2& smoothing) {
  smoothing.SetMaxDegree(4);
  smoothing.SetMaxNumberOfArcs(8, 2);
  smoothing.SetTolerance(0.02, QelFrFTestMaxDeviation);
  smoothing.SetSlideIterations(3);
  smoothing.CuttingUntilReachTolerance(1);
  smoothing.FindCanonicalPrimitives(0.04, 2, 50);
  // The indices 20 and 41 have to stay within the 60 points of Scan; a shorter scan would need
  // other ones.
  smoothing.SetConstraint(20, 0, nullptr, 1.0);
  smoothing.SetTopConstraint(41, 0, nullptr, 1.0, nullptr, 0);
}

// Gives the options as text, so two operators can be compared with a plain string comparison. The
// string stream is declared first because the output writes through a pointer to it.
std::string DumpOf(QelVyrOperator& op) {
  std::ostringstream text;
  QelVyrOutput output(&text);
  op.Dump(output);
  return text.str();
}

QelBytes InputOf(QelVyrOperator& op) {
  QelVyrStream stream;
  op.WriteInput(stream);
  return stream.GetBytes();
}

class SmoothingReplayTest : public GeometryTest {
 protected:
  // Runs one smoothing between Start and Stop and returns the single record that this yields. The
  // optional pointers receive the dump taken before the run and the maximum deviation read after
  // it, while the operator still exists.
  QelVyrRecord Record(QelMathSetOfPointsND& points, std::string* dump = nullptr,
                      void (*configure)(QelFrFSmoothingOperCx2&) = Configure,
                      double* maxDeviation = nullptr) {
    QelVyrReplayRecord::Start("QelFrFSmoothingOperCx2");
    {
      auto* smoothing =
          static_cast<QelFrFSmoothingOperCx2*>(QelFrFCreateSmoothingOper(factory, config, &points));
      configure(*smoothing);
      if (dump) *dump = DumpOf(*smoothing);  // the run completes the cutting points
      EXPECT_EQ(smoothing->Run(), 0);
      if (maxDeviation) smoothing->GetIndexMaxDeviation(*maxDeviation);
      delete smoothing;
    }
    const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
    EXPECT_EQ(records.size(), 1u);
    // The size check above doesn't stop the function, so an empty list must not be indexed here.
    return records.empty() ? QelVyrRecord() : records[0];
  }
};

TEST_F(SmoothingReplayTest, AReplayKeepsTheOptionsAndValidatesItsOwnOutputOnly) {
  QelMathSetOfPointsND points = Scan(5);
  QelMathSetOfPointsND other = Scan(7);
  std::string original;
  const QelVyrRecord record = Record(points, &original);
  const QelVyrRecord otherRecord = Record(other);
  {
    QelVyrReplayer replayer(record);
    // The test doesn't delete this operator, whereas one obtained directly from the load function
    // is held in a unique_ptr.
    QelVyrOperator* loaded = replayer.Load();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(DumpOf(*loaded), original);
    QelVyrOutput silent;
    replayer.Run(silent);
    EXPECT_EQ(replayer.GetValue(), 0);
    EXPECT_TRUE(replayer.Validate(silent));
  }
  // Pairs the input of the amplitude 5 scan with the output of the amplitude 7 scan. It still
  // loads and runs, but the curves it produces can't match the stored ones, so validation must
  // fail.
  QelVyrRecord mixed = record;
  mixed.output = otherRecord.output;
  QelVyrReplayer replayer(mixed);
  ASSERT_NE(replayer.Load(), nullptr);
  QelVyrOutput silent;
  replayer.Run(silent);
  EXPECT_FALSE(replayer.Validate(silent));
}

// A run left with its defaults, but for the tolerance, replays to the same curves: every
// default the run reads is one the loaded operator has too.
TEST_F(SmoothingReplayTest, ARunWithTheDefaultOptionsReplaysToTheSameCurves) {
  QelMathSetOfPointsND points = Scan(5);
  std::string original;
  double recordedMax = 0;
  // The lambda captures nothing, which is what lets it convert to the plain function pointer that
  // Record takes.
  const QelVyrRecord record = Record(
      points, &original,
      [](QelFrFSmoothingOperCx2& s) { s.SetTolerance(0.01, QelFrFTestMaxDeviation); },
      &recordedMax);
  QelVyrReplayer replayer(record);
  auto* loaded = static_cast<QelFrFSmoothingOperCx2*>(replayer.Load());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(DumpOf(*loaded), original);
  EXPECT_EQ(InputOf(*loaded), record.input);  // recorded again, the same fields
  QelVyrOutput silent;
  replayer.Run(silent);
  EXPECT_EQ(replayer.GetValue(), 0);
  double replayedMax = 0;
  // Reads the deviation from the operator that Load returned, so the replayer must have run that
  // same object first.
  loaded->GetIndexMaxDeviation(replayedMax);
  EXPECT_NEAR(replayedMax, recordedMax, 1e-12);
  EXPECT_TRUE(replayer.Validate(silent));  // the curves' poles compared with no tolerance
}

TEST_F(SmoothingReplayTest, RefusesRecordsItCannotTrust) {
  QelMathSetOfPointsND points = Scan(5);
  const QelVyrRecord record = Record(points);
  {
    QelVyrStream stream(record.input);
    QelTraceCapture trace;
    EXPECT_EQ(QelLoadQelFrFSmoothingOperCx2(stream, 2, 1), nullptr);
    EXPECT_EQ(QelLoadQelFrFSmoothingOperCx2(stream, 1, 3), nullptr);
    // The capture spans both calls above, so the text is searched for the message rather than
    // compared whole.
    EXPECT_NE(
        trace.GetText().find("Error: LevelOfRuntime (1) and VersionOfStream (3) don't match.\n"),
        std::string::npos)
        << trace.GetText();
  }
  // Cut records: null or a platform error, never a crash.
  for (std::size_t keep :
       {record.input.size() / 2, record.input.size() * 3 / 4, record.input.size() - 8}) {
    QelBytes cut(record.input.begin(), record.input.begin() + keep);
    // Only a QelError is accepted as an exception; another type would escape the catch and fail
    // the test.
    try {
      QelVyrStream stream(cut);
      std::unique_ptr<QelVyrOperator> loaded(QelLoadQelFrFSmoothingOperCx2(stream, 1, 2));
      SUCCEED();
    } catch (const QelError&) {
      SUCCEED();
    }
  }
}

// A record of version 2 written field by field, so that its point count and the index of its one
// constraint can disagree with the 60 points of its scan, and its degree and limit of arcs can lie
// outside what the smoothing takes.
QelBytes RecordWith(QelGeoFactory* factory, QelSoftwareConfiguration* config, int count, int index,
                    int degree = 4, int arcs = 8) {
  QelMathSetOfPointsND points = Scan(5);
  QelCldScan* scan = factory->CreateCldScan();
  for (int k = 0; k < points.GetNumberOfPoints(); ++k) scan->AddPoint(points.GetPoint3D(k));
  QelVyrStream stream;
  stream.WriteLong(1, "TypeOfData");
  stream.WriteGeometry(scan, "ScanToSmooth");
  factory->Remove(scan);
  stream.WriteBoolean(true, "HasConfig");
  QelExtVyrReplay::StreamConfig(config, stream);
  stream.WriteLong(count, "NumberOfPts");
  stream.WriteBoolean(false, "FixedDegree");
  stream.WriteLong(degree, "Maxdegre");
  stream.WriteLong(arcs, "iMaxArcs");
  stream.WriteLong(2, "InternalContinuity");
  stream.WriteBoolean(false, "CuttingUntilReachTolerance");
  stream.WriteBoolean(false, "ImposedCuttingPoints");
  stream.WriteBoolean(false, "CuttingByCurvatureAnalysis");
  stream.WriteLong(3, "SlideIterations");
  stream.WriteDouble(0.02, "Tolerance");
  stream.WriteLong(2, "ConvergenceTest");
  stream.WriteBoolean(true, "ImposedParameters");
  // Sized by the declared count, not by the scan, so the record agrees with itself and differs
  // only from the 60 points. A count of 61 writes parameters up to 30.0, one step past the last
  // point.
  std::vector<double> parameters(count);
  for (int k = 0; k < count; ++k) parameters[k] = 0.5 * k;
  stream.WriteDouble(parameters.data(), count, "FixedParameters");
  const int zero = 0;
  stream.WriteLong(1, "SizeOfConstr");
  stream.WriteLong(&index, 1, "ImposedConstrIndex");
  stream.WriteLong(&zero, 1, "ImposedConstrContinuity");
  stream.WriteLong(0, "SizeOfTopoConstr");
  stream.WriteLong(0, "SizeOfParamCutting");
  stream.WriteShort(1, "ParamType");
  stream.WriteBoolean(false, "ReverseMode");
  // The record ends with this field, one short of what the operator writes itself.
  stream.WriteBoolean(false, "FindPrimitives");
  return stream.GetBytes();
}

TEST_F(SmoothingReplayTest, RefusesACountOrAnIndexThatIsNotTheScansOrADegreeOrArcsOutOfRange) {
  struct Case {
    int count;
    int index;
    int degree;
    int arcs;
    bool loads;
  };
  constexpr int kHuge = 1560281093;  // a degree that overflowed the count of poles
  // The cases start from 60, 20, 4, 8 and probe the limits. Indices count from 1, so 0 and 61 are
  // refused. Degrees 1 and 255 load while 0 and 256 don't, and 1000 arcs load while 0 don't.
  for (const Case& c :
       {Case{60, 20, 4, 8, true}, Case{61, 20, 4, 8, false}, Case{59, 20, 4, 8, false},
        Case{60, 0, 4, 8, false}, Case{60, 61, 4, 8, false}, Case{60, 20, 1, 8, true},
        Case{60, 20, 255, 1000, true}, Case{60, 20, 0, 8, false}, Case{60, 20, 256, 8, false},
        Case{60, 20, kHuge, 8, false}, Case{60, 20, -kHuge, 8, false}, Case{60, 20, 4, 0, false},
        Case{60, 20, 4, kHuge, false}}) {
    QelVyrStream stream(RecordWith(factory, config, c.count, c.index, c.degree, c.arcs));
    QelTraceCapture trace;
    std::unique_ptr<QelVyrOperator> loaded(QelLoadQelFrFSmoothingOperCx2(stream, 1, 2));
    EXPECT_EQ(loaded != nullptr, c.loads)
        << c.count << " " << c.index << " " << c.degree << " " << c.arcs;
    // Only cases that change the degree or the arcs must explain a refusal as out of range: degree
    // 256 has to report it, degree 1 must not. A wrong count or index is checked for refusal
    // alone.
    if (c.degree != 4 || c.arcs != 8) {
      EXPECT_EQ(trace.GetText().find("out of range") != std::string::npos, !c.loads);
    }
    // Written without the last field, as older records are: the arcs stay limited.
    if (loaded) {
      EXPECT_EQ(InputOf(*loaded).back(), 1);
    }
  }
}

// The scale of a replay comes from a scale manager; without one the record's lengths stay as they
// are, after a null report, and neither the factory nor the scan is touched.
TEST_F(SmoothingReplayTest, AReplayWithoutAScaleManagerReportsAndKeepsTheRecordsLengths) {
  QelCldScan* const scan = factory->CreateCldScan();
  const std::unique_ptr<QelVyrZmtScaleManager> manager(QelPGMCreateZmtScaleManager());
  // The cast gives both list elements the same type; a bare nullptr would keep the list type from
  // being deduced.
  for (QelVyrZmtScaleManager* scale :
       {manager.get(), static_cast<QelVyrZmtScaleManager*>(nullptr)}) {
    // Passing copies lets the comparisons below reveal a replaced pointer, and the second round
    // starts again from the originals.
    QelGeoFactory* replayFactory = factory;
    QelCldScan* replayScan = scan;
    const QelReportCounter reports;
    EXPECT_EQ(ScanReplayScaleRatio(scale, replayFactory, replayScan), 1.0);
    EXPECT_EQ(reports.GetCount(QelReportKind::kNull), scale ? 0 : 1);
    EXPECT_EQ(replayFactory, factory);
    EXPECT_EQ(replayScan, scan);
  }
}

}  // namespace
}  // namespace galvorn
