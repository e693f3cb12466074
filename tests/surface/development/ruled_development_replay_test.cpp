/*
 * Records single runs of the ruled surface development and replays them, expecting the same
 * output. Record captures a run, and the tests hand it to QelReplay or step through QelVyrReplayer
 * by Load, Run and Validate.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/surface/development/ruled_development.h"
#include "support/geometry_fixture.h"
#include "surface/development/development_fixtures.h"

namespace galvorn {
namespace {

using namespace development_fixtures;

class RuledDevelopmentReplayTest : public GeometryTest {
 protected:
  QelVyrRecord Record(QelSurface* surface, short method) {
    QelDevelopRuledSurface* development = CreateDevelopRuledSurface(
        factory, config, surface, surface->GetLimits(), plane, QelSkillAdvanced);
    development->SetMethod(method);
    // Recording starts once the operator is created and its method set, so that only Run falls
    // between Start and Stop.
    QelVyrReplayRecord::Start();
    development->Run();
    std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
    Remove(development);
    EXPECT_EQ(records.size(), 1u);
    // The check above does not stop the function, so an empty list must be caught before front()
    // is called.
    return records.empty() ? QelVyrRecord() : records.front();
  }

  QelPlane* const plane = TargetPlane(*factory);
};

// The recorded method is replayed, whatever it is, and the replay meets the recorded output; a
// replay that makes another surface does not.
TEST_F(RuledDevelopmentReplayTest, ReplaysTheRecordedMethod) {
  const QelVyrRecord record = Record(QuarterRevolution(*factory, 10, 0, 20, 30, false), 2);
  QelVyrOutput silent;
  EXPECT_EQ(QelReplay(record, silent), QelReplayResult::Same);

  QelVyrReplayer replayer(record);
  auto* loaded = dynamic_cast<QelDevelopRuledSurface*>(replayer.Load());
  ASSERT_NE(loaded, nullptr);
  std::ostringstream text;
  QelVyrOutput dump(&text);
  loaded->Dump(dump);
  EXPECT_NE(text.str().find(" method = 2"), std::string::npos) << text.str();
  // Changed between Load and Run, so that the replay makes a scaled surface and Validate has a
  // real difference to find.
  loaded->SetScaleRatio(1.5);
  replayer.Run(silent);
  EXPECT_FALSE(replayer.Validate(silent));
}

TEST_F(RuledDevelopmentReplayTest, PlaneShortcutReplays) {
  QelSurface* input = sample_surfaces::Plane(*factory);
  QelVyrOutput silentOutput;
  EXPECT_EQ(QelReplay(Record(input, 0), silentOutput), QelReplayResult::Same);
}

}  // namespace
}  // namespace galvorn
