/*
 * Checks that a surface fitting, once recorded, can be rebuilt from its record with the same
 * options and, when run again, the same result. One fixture method makes the record, and each test
 * feeds it to its own replayer or to the loader directly. Options are compared as text lines of
 * the operator's dump, so an expected line must match its wording and number format exactly. A
 * replayer is used in the order load, run, validate.
 */
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/editing/surface_fitting.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

/// The lines of a dump that tell the options, without the one that names the surface by its tag.
std::vector<std::string> DumpedOptions(QelVyrOperator& op) {
  std::ostringstream text;
  QelVyrOutput output(&text);
  op.Dump(output);
  std::vector<std::string> options;
  std::istringstream lines(text.str());
  for (std::string line; std::getline(lines, line);) {
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test.
    if (line.rfind("Running fitting on surface", 0) != 0) options.push_back(line);
  }
  return options;
}

// Compares whole lines, so "Max degree U: 4" is not satisfied by "Max degree U: 40".
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class FittingReplayTest : public GeometryTest {
 protected:
  /// A sampled fit whose degree is imposed in both directions before V is lowered.
  QelVyrRecord RecordSampledFit() {
    QelNurbsSurface* input = sample_surfaces::Nurbs(*factory);
    QelVyrReplayRecord::Start();
    std::unique_ptr<QelSurFittingToNurbsSur> fitter(QelCreateSurFittingToNurbsSur(
        factory, config, input, input->GetLimits(), 1e-3, 0, QelSkillAdvanced));
    fitter->ForceFitting();
    fitter->SetKindOfFit(1);
    // The order matters: this sets both directions to 4, so only a later call can leave V at 3.
    fitter->ImposeDegree(4);
    fitter->SetMaxDegreeV(3);
    fitter->SetMaxUsefulDeviation(2e-4);
    fitter->Run();
    std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
    // A fatal assertion cannot be used in a function that returns a value, so an empty list is
    // reported here and then answered with a default record.
    EXPECT_EQ(records.size(), 1u);
    return records.empty() ? QelVyrRecord() : records.front();
  }
};

TEST_F(FittingReplayTest, ReplayRebuildsTheDegreesAndTheResult) {
  const QelVyrRecord record = RecordSampledFit();
  QelVyrOutput silent;
  {
    QelVyrReplayer replayer(record);
    QelVyrOperator* op = replayer.Load();
    ASSERT_NE(op, nullptr);
    const std::vector<std::string> options = DumpedOptions(*op);
    EXPECT_TRUE(Has(options, "Max degree U: 4"));
    EXPECT_TRUE(Has(options, "Max degree V: 3"));
    EXPECT_TRUE(Has(options, "Minimize number of arcs: False"));
    EXPECT_TRUE(Has(options, "Kind of fit: 1"));
    replayer.Run(silent);
    ASSERT_EQ(replayer.GetError(), nullptr);
    EXPECT_TRUE(replayer.Validate(silent));
  }
  {
    // A result one unit off is not the recorded one.
    QelVyrReplayer replayer(record);
    // Null means either that loading failed or that the operator has another type.
    auto* fitter = dynamic_cast<QelSurFittingToNurbsSur*>(replayer.Load());
    ASSERT_NE(fitter, nullptr);
    replayer.Run(silent);
    QelNurbsSurface* result = fitter->GetNurbsSurface();
    EXPECT_EQ(result->GetKnotVectorU()->GetDegree(), 4);
    EXPECT_EQ(result->GetKnotVectorV()->GetDegree(), 3);
    // Degrees 4 and 3 give at least 5 x 4 poles, so (2, 2), counted from 1, is not on the border
    // of the net.
    result->SetOneControlPoint(2, 2, result->GetOneControlPoint(2, 2) + QelMathVector(0, 0, 1));
    EXPECT_FALSE(replayer.Validate(silent));
  }
}

TEST_F(FittingReplayTest, ScaledReplayScalesTheLengths) {
  const QelVyrRecord record = RecordSampledFit();
  QelVyrReplayer replayer(record, 10.0);
  QelVyrOperator* op = replayer.Load();
  ASSERT_NE(op, nullptr);
  const std::vector<std::string> options = DumpedOptions(*op);
  // Lengths are multiplied by 10: 1e-3 becomes 0.01 and 2e-4 becomes 0.002, while the degree stays
  // 4.
  EXPECT_TRUE(Has(options, "Max deviation: 0.01"));
  EXPECT_TRUE(Has(options, "Internal min length: 0.01"));
  EXPECT_TRUE(Has(options, "Max useful deviation: 0.002"));
  EXPECT_TRUE(Has(options, "Max degree U: 4"));
  // sample_surfaces::Nurbs spans [2, 42] x [-5, 20].
  EXPECT_TRUE(Has(options, "Limits to fit: u = [20, 420], v = [-50, 200]"));
}

TEST_F(FittingReplayTest, LoaderRefusesOtherVersionsAndMissingSurfaces) {
  const QelVyrRecord record = RecordSampledFit();
  // Must exist before the loads whose messages it collects.
  const QelTraceCapture capture;
  QelVyrStream stream(record.input);
  EXPECT_EQ(QelLoadQelSurFittingToNurbsSurCx2(stream, 1, 3), nullptr);
  EXPECT_NE(
      capture.GetText().find("Error: LevelOfRuntime (1) and VersionOfStream (3) don't match."),
      std::string::npos);
  QelVyrStream noSurface;
  noSurface.WriteGeometry(nullptr, "SurfaceToConvert");
  QelVyrStream reader(noSurface.GetBytes());
  // The expected message concerns the surface, so versions 1 and 2 must pass the check that
  // refused 1 and 3.
  EXPECT_EQ(QelLoadQelSurFittingToNurbsSurCx2(reader, 1, 2), nullptr);
  EXPECT_NE(capture.GetText().find("Error: failed to load surface."), std::string::npos);
}

}  // namespace
}  // namespace galvorn
