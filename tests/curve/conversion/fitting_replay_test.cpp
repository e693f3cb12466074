/*
 * Records curve fits as they run, loads the records back as operators, and checks that options,
 * results, scaling and refusals come out as expected. Three of the tests take their records from
 * one shared fixture method; the forced-fit test makes its own. Recording has to start before an
 * operator is created and stop after it has run. Options are compared as dump text, taken from the
 * live operator before its run and from the loaded one straight after loading.
 */
#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/stream/math_stream.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using Fitting = std::unique_ptr<QelCrvFittingToNurbsCrv>;

/// The options that a dump prints, without the line that names the curve by its tag.
std::string DumpedOptions(QelVyrOperator& op) {
  std::ostringstream text;
  QelVyrOutput output(&text);
  op.Dump(output);
  std::string options;
  std::istringstream lines(text.str());
  for (std::string line; std::getline(lines, line);) {
    // Searching backwards from position 0 can match only at the start of the line, so a line that
    // merely contains these words is kept. The tag must not enter the comparison between a
    // recorded operator and a loaded one.
    if (line.rfind("Running fitting on curve", 0) != 0) options += line + "\n";
  }
  return options;
}

class FittingReplayTest : public GeometryTest {
 protected:
  /// Fits a quarter circle of radius 10 without weights, so that it is approximated.
  std::vector<QelVyrRecord> RecordFits() {
    QelCircle* const quarter = factory->CreateCircle(10, SkewPlane(), 0.2, 0.2 + QelPI / 2);
    QelHelix* const helix =
        factory->CreateHelix(QelMathLine(QelMathPoint(0, 0, 0), QelMathVector(0, 0, 1)),
                             QelMathPoint(10, 0, 0), 0, QelPI, 20, 1);
    // The input curves exist before recording starts. The loop order fixes the record order: 0 is
    // the circle, 1 the helix.
    QelVyrReplayRecord::Start();
    for (QelCurve* curve : std::initializer_list<QelCurve*>{quarter, helix}) {
      const Fitting fitting(QelCreateCrvFittingToNurbsCrv(
          factory, config, curve, curve->GetLimits(), 1e-3, 0, QelSkillAdvanced));
      fitting->SetDegree(4);
      fitting->SetSideContinuity(1);
      fitting->SetInternalContinuity(1);
      fitting->DisablePeriodicity();
      fitting->SetMaxDegreeWithoutMinimization(5);
      // Taken after the last setter and before the run, so the text shows the options the run
      // starts from.
      _Options.push_back(DumpedOptions(*fitting));
      fitting->Run();
      fitting->GetNurbsCurve();
    }
    return QelVyrReplayRecord::Stop().records;
  }

  // Entry i belongs to record i. Entries are appended, so a second recording in the same test
  // would leave its options at 2 and 3.
  std::vector<std::string> _Options;
};

TEST_F(FittingReplayTest, ReplayRebuildsTheOptionsAndTheResult) {
  const std::vector<QelVyrRecord> records = RecordFits();
  // Stops the test here on a wrong count, since the indexing below would run out of range.
  ASSERT_EQ(records.size(), 2u);
  QelVyrOutput silent;
  for (int i = 0; i < 2; ++i) {
    QelVyrReplayer replayer(records[i]);
    QelVyrOperator* const op = replayer.Load();
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(DumpedOptions(*op), _Options[i]);
    EXPECT_EQ(QelReplay(records[i], silent), QelReplayResult::Same);
  }
  // The circle's input paired with the helix's output: the replay must notice the mismatch, which
  // shows that Same is not simply the constant answer.
  QelVyrRecord swapped = records[0];
  swapped.output = records[1].output;
  EXPECT_EQ(QelReplay(swapped, silent), QelReplayResult::Different);
}

// A fit forced by its kind keeps the input's parametrisation free, also after its kind changed.
TEST_F(FittingReplayTest, ForcedFitReplaysWithItsParametrizationFree) {
  QelHelix* const helix =
      factory->CreateHelix(QelMathLine(QelMathPoint(1, 2, 3), QelMathVector(0, 0, 1)),
                           QelMathPoint(11, 2, 3), 0, QelPI, 20, 1);
  // With 6 the second call repeats the forced kind; with 4 it replaces it after it was set.
  for (const int laterKind : {6, 4}) {
    QelVyrReplayRecord::Start();
    const Fitting fitting(QelCreateCrvFittingToNurbsCrv(factory, config, helix, helix->GetLimits(),
                                                        1e-3, 0, QelSkillAdvanced));
    fitting->SetKindOfFit(6);
    fitting->SetKindOfFit(laterKind);
    const std::string options = DumpedOptions(*fitting);
    fitting->Run();
    const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
    ASSERT_EQ(records.size(), 1u);
    QelVyrReplayer replayer(records[0]);
    QelVyrOperator* const op = replayer.Load();
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(DumpedOptions(*op), options) << laterKind;
  }
}

TEST_F(FittingReplayTest, ScaledReplayFollowsTheScaledCircle) {
  const std::vector<QelVyrRecord> records = RecordFits();
  ASSERT_EQ(records.size(), 2u);
  QelVyrReplayer replayer(records[0], 2.0);
  // The cast gives null both for a failed load and for an operator of another type, so one
  // assertion covers both.
  auto* const op = dynamic_cast<QelCrvFittingToNurbsCrv*>(replayer.Load());
  ASSERT_NE(op, nullptr);
  QelVyrOutput silent;
  replayer.Run(silent);
  ASSERT_EQ(replayer.GetError(), nullptr);
  const QelNurbsCurve* const result = op->GetNurbsCurve();
  // Scaling acts about the model's origin, so the centre moves too: a plane origin at (1, 2, 3)
  // would go to (2, 4, 6).
  const QelMathPlane plane = SkewPlane();
  const QelMathPoint center =
      QelMathPoint(0, 0, 0) + (plane.GetOrigin() - QelMathPoint(0, 0, 0)) * 2;
  const QelCrvLimits limits = result->GetLimits();
  for (int i = 0; i <= 100; ++i) {
    const QelMathPoint p = result->EvalPoint(QelCrvParam(i / 100.0, limits));
    // Both numbers are doubled: radius 10 becomes 20, and the fitting tolerance 1e-3 becomes 2e-3.
    EXPECT_LT(std::abs((p - center).Norm() - 20), 2e-3);
  }
  EXPECT_TRUE(replayer.Validate(silent));
}

TEST_F(FittingReplayTest, LoaderRefusesOtherVersionsAndMissingCurves) {
  const std::vector<QelVyrRecord> records = RecordFits();
  ASSERT_EQ(records.size(), 2u);
  QelVyrStream stream(records[0].input);
  std::ostringstream text;
  QelVyrOutput output(&text);
  // Must exist before the loader calls whose messages it collects. It serves both refusals, hence
  // the searches for a substring.
  const QelTraceCapture capture;
  EXPECT_EQ(QelLoadQelCrvFittingToNurbsCrvCx2(stream, 1, 3), nullptr);
  EXPECT_NE(
      capture.GetText().find("Error: LevelOfRuntime (1) and VersionOfStream (3) don't match."),
      std::string::npos);

  QelVyrStream noCurve;
  // A null curve with the matching version pair 1 and 2, so that loading gets past the version
  // check and fails on the curve.
  noCurve.WriteGeometry(nullptr, "CurveToConvert");
  QelVyrStream reader(noCurve.GetBytes());
  EXPECT_EQ(QelLoadQelCrvFittingToNurbsCrvCx2(reader, 1, 2), nullptr);
  EXPECT_NE(capture.GetText().find("Error: failed to load curve."), std::string::npos);

  // A record cut anywhere gives null or a platform error, never a crash.
  for (std::size_t length = 0; length < records[0].input.size(); length += 7) {
    // Lengths run 0, 7, 14 and so on below the full size, so the empty record is tried and the
    // whole one is not.
    QelBytes cut(records[0].input.begin(), records[0].input.begin() + length);
    try {
      QelVyrStream truncated(cut);
      // Deleting null does nothing, so a refused load and a successful one are handled alike.
      delete QelLoadQelCrvFittingToNurbsCrvCx2(truncated, 1, 2);
    } catch (const QelError&) {
    }
  }
}

}  // namespace
}  // namespace galvorn
