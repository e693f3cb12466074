/*
 * Records runs of a small operator, replays the records and checks the verdicts. Lift writes its
 * input and its result into a record; a replay finds QelLoadLift through the registered extension,
 * rebuilds the operator from the input, runs it and validates it against the recorded result. Two
 * globals connect the tests with the runs: one chooses what goes wrong, the other keeps the
 * evaluation level that the last run saw. The fixture resets the first after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <thread>

#include "galvorn/platform/base/dictionary.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/replay/geometry_pack.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/replay/scale_manager.h"
#include "galvorn/platform/stream/levels.h"
#include "sample_kinds.h"
#include "support/curves.h"
#include "support/evaluation_probe.h"

namespace galvorn {
namespace {

// A small library of operators, registered as any other would be.

class TestExtension : public QelExtVyrReplay {
  QEL_DECLARE_COMPONENT(TestExtension, QelExtVyrReplay);
  // The five characters are the four letters and the final zero. The array passes to the caller.
  // The name must match the library under which QelLoadLift is exported.
  void GetSharedlibOfOperator(const char*, char*& name) override { name = new char[5]{"Test"}; }
};

// Each call goes on to the extension, which therefore need not derive from the interface itself.
class TestExtensionTie : public QelTie<QelIVyrStreamFactory, TestExtension> {
 public:
  using QelTie::QelTie;
  const char* GetShortName() const override { return Target().GetShortName(); }
  bool GetRecording() const override { return Target().GetRecording(); }
  void SetRecording(bool on) override { Target().SetRecording(on); }
  bool GetReplaying() const override { return Target().GetReplaying(); }
  void SetReplaying(bool on) override { Target().SetReplaying(on); }
  const char* GetOperatorString() const override { return Target().GetOperatorString(); }
  void GetSharedlibOfOperator(const char* id, char*& name) override {
    Target().GetSharedlibOfOperator(id, name);
  }
  long GetAvailableOperators(QelListValQelString& ids) override {
    return Target().GetAvailableOperators(ids);
  }
  void WriteOperator(QelVyrOperator& op, short level, short version) override {
    Target().WriteOperator(op, level, version);
  }
  QelVyrOperator* ReadOperator(const QelVyrRecord& record) override {
    return Target().ReadOperator(record);
  }
  QelExtVyrReplay* GetVyrExtension() override { return Target().GetVyrExtension(); }
};

class TestExtensionCreator : public QelICreateInstance {
 public:
  // The cast comes before the address is stored as void*, because a receiver that reads it back as
  // QelBaseUnknown needs the address of that base.
  long CreateInstance(void** instance) override {
    *instance = static_cast<QelBaseUnknown*>(new TestExtension);
    return kQelSuccess;
  }
};

// These objects register by being constructed, which happens before the tests run. This entry
// makes a new creator, and the next one wraps the object it is given.
const QelFillDictionary kCreatorEntry(TestExtension::MetaObject(), QelICreateInstance::MetaObject(),
                                      [](QelBaseUnknown*, QelBaseUnknown*) -> QelBaseUnknown* {
                                        return new TestExtensionCreator;
                                      });
const QelFillDictionary kFactoryEntry(TestExtension::MetaObject(),
                                      QelIVyrStreamFactory::MetaObject(),
                                      [](QelBaseUnknown* object, QelBaseUnknown*) {
                                        return TestExtensionTie::Create<TestExtensionTie>(object);
                                      });

/// What goes wrong in a `Lift`.
enum class Fault { kNone, kRun, kWriteInput, kCheck };
// This is shared by live runs and replays, so a test can record with one fault and replay with
// another.
Fault fault = Fault::kNone;

/// What the last run of a `Lift` saw of the evaluations that have no level of their own.
using Seen = test::HeldEvaluations;
// A run that raises leaves the value of the run before it.
Seen seenInRun;

/// Raises the second pole of a curve, in place.
class Lift : public QelGeoOperator {
  QEL_DECLARE_CLASS(Lift, QelGeoOperator);

  Lift(QelSoftwareConfiguration* configuration, QelNurbsCurve* target, double height)
      : QelGeoOperator(target->GetFactory()), curve(target), _Height(height) {
    // A configuration is kept from level 100 on; below that the operator behaves as if it had
    // none.
    QelExtGeoOperator::SetConfig(this, configuration, 100);
  }

  int RunOperator() override {
    // The fault strikes before the curve is touched, so a raised run leaves the pole where it was.
    if (fault == Fault::kRun) throw QelGeoOpIntError(3, "Stuck", "Test");
    seenInRun = Seen::Here();
    curve->SetOneControlPoint(2, curve->GetOneControlPoint(2) + QelMathVector(0, 0, _Height));
    // Returning the level lets a test see from the value which configuration a run had: 120 for a
    // default record.
    return GetVyrLevel(GetSoftwareConfiguration());
  }
  QelExtVyrReplay* IsRecordable(short& level, short& version) override {
    level = 1;
    // ValidateOutput accepts this version alone.
    version = 4;
    return new TestExtension;
  }
  // The order has to match the reads in QelLoadLift: configuration, curve, height. The curve must
  // be written as it is before the lift, because the run moves its pole in place.
  void WriteInput(QelVyrStream& stream) override {
    if (fault == Fault::kWriteInput) QelVyrRaiseNull();
    QelExtVyrReplay::StreamConfig(GetSoftwareConfiguration(), stream);
    stream.WriteGeometry(curve);
    stream.WriteDouble(_Height);
  }
  void WriteOutput(QelVyrStream& stream) override { Result().Stream(stream); }
  // The recorded curve is compared with the present one under the built-in tolerances, given as
  // zeros.
  bool ValidateOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override {
    QelGeometryPack recorded;
    recorded.UnStream(stream, true);
    return version == 4 && recorded.Compare(Result(), output, 0, 0) == QelCheckOK;
  }
  QelCheckDiagnostic CheckOutput(QelVyrOutput&) override {
    return fault == Fault::kCheck ? QelCheckKO : QelCheckOK;
  }
  void Dump(QelVyrOutput& output) override { output << "height " << _Height << '\n'; }

  // Tests reach the curve through this to change it after a run, and LiftTwice passes it on.
  QelNurbsCurve* curve;

 private:
  // The pack is built from the curve at the time of the call, so a change made after the run
  // counts as part of the result.
  QelGeometryPack Result() const {
    QelGeometryPack pack;
    pack.AddCurve(curve);
    return pack;
  }

  double _Height;
};

// The loader is found by its name, which ends in that of the operator; C linkage keeps it
// unmangled. Curve and height both have to be scaled: at ratio 10 a lift of 3 becomes 30. The new
// operator works on the image of the curve, and the caller receives it.
extern "C" QelVyrOperator* QelLoadLift(QelVyrStream& stream, short, short) {
  QelSoftwareConfiguration* configuration = QelExtVyrReplay::UnStreamConfig(stream);
  const auto* curve = stream.ReadRequired<QelNurbsCurve>();
  QelGeoZmtScaleManager manager(curve->GetFactory());
  manager.ApplyScale();
  const double height = manager.ScaleDouble(stream.ReadDouble());
  return new Lift(configuration, QelCast<QelNurbsCurve>(manager.ReadImage(curve)), height);
}
QEL_EXPORT_FUNCTION_IN("Test", QelLoadLift);

/// Runs two lifts. It has no loader.
class LiftTwice : public Lift {
  QEL_DECLARE_CLASS(LiftTwice, Lift);
  using Lift::Lift;
  // The inner lifts have no configuration and can be recorded themselves, so one run offers three
  // candidates for a record.
  int RunOperator() override {
    return Lift(nullptr, curve, 0.1).Run() + Lift(nullptr, curve, 0.2).Run();
  }
};

class Replay : public testing::Test {
 protected:
  void TearDown() override { fault = Fault::kNone; }

  /// The record of one lift, as it comes from a file once its factory is gone.
  static QelVyrRecord RecordLift(short level = 120) {
    // The factory and the curve end with this function. The record goes through its bytes, so what
    // is returned cannot lean on either of them.
    const auto factory = replay_samples::NewFactory();
    Lift lift(GetVyrSoftwareConfiguration(level), MakeTwistedNurbs(factory.get()), 3);
    QelVyrReplayRecord::Start();
    if (fault == Fault::kRun) {
      EXPECT_THROW(lift.Run(), QelGeoOpIntError);
    } else {
      EXPECT_EQ(lift.Run(), level);
    }
    // With nothing recorded, at(0) throws instead of reading past the end.
    return QelVyrRecord::FromBytes(QelVyrReplayRecord::Stop().records.at(0).ToBytes());
  }

  // The output holds the address of the report, so the report is declared first and outlives it.
  std::ostringstream report;
  QelVyrOutput output{&report};
};

TEST_F(Replay, GivesTheSameResultAtAnyScale) {
  const QelVyrRecord record = RecordLift();
  // Recording is on during both replays, and the check after them shows that a replay leaves no
  // record of its own.
  QelVyrReplayRecord::Start();
  for (double ratio : {1.0, 10.0})
    EXPECT_EQ(QelReplay(record, output, ratio), QelReplayResult::Same);
  EXPECT_TRUE(QelVyrReplayRecord::Stop().records.empty());
  EXPECT_EQ(report.str(), "");
  // A ratio of zero is an error of the caller and is thrown, not returned as a verdict.
  EXPECT_THROW(QelReplay(record, output, 0), QelInputError);

  fault = Fault::kCheck;
  // The result still matches here; the operator's own check decides.
  EXPECT_EQ(QelReplay(record, output), QelReplayResult::CheckFailed);
}

TEST_F(Replay, NoticesAChangedResult) {
  QelVyrReplayer replayer(RecordLift(), 10);
  auto* lift = static_cast<Lift*>(replayer.Load());
  ASSERT_NE(lift, nullptr);
  EXPECT_EQ(lift->GetNumberOfReplay(), 1);
  EXPECT_TRUE(QelVyrIsUnderZmt::IsUnderZmt());
  replayer.Run(output);
  // The pole moves between the run and the validation, so this stands for a build that computes
  // another curve.
  lift->curve->SetOneControlPoint(4, lift->curve->GetOneControlPoint(4) + QelMathVector(1, 0, 0));
  EXPECT_FALSE(replayer.Validate(output));
}

// A record of an older level evaluates its splines and finds its feet as the build that wrote it
// did, live as in the replay, and only while it runs or replays. A record of this build's level
// does as live runs do.
TEST_F(Replay, EvaluatesSplinesAsTheBuildOfItsLevel) {
  const QelVyrRecord older = RecordLift();
  // This is the live run that made the record, before any replay.
  EXPECT_EQ(seenInRun, Seen::At(120));
  const QelVyrRecord newest = RecordLift(kQelCurrentLevel);
  EXPECT_EQ(seenInRun, Seen::At(kQelCurrentLevel));
  // The plus promotes the level to int, so both pairs have one type and can share a list.
  for (const auto& [record, level] :
       {std::pair{&older, 120}, std::pair{&newest, +kQelCurrentLevel}}) {
    QelVyrReplayer replayer(*record);
    ASSERT_NE(replayer.Load(), nullptr);
    replayer.Run(output);
    EXPECT_EQ(seenInRun, Seen::At(level));
    EXPECT_TRUE(replayer.Validate(output)) << report.str();
    // The replayer still exists here, so the level is given back when its work is done, not when
    // it is destroyed.
    EXPECT_EQ(Seen::Here(), Seen::At(kQelCurrentLevel));
  }
}

/// Runs another operator inside its own run.
class Around : public QelGeoOperator {
  QEL_DECLARE_CLASS(Around, QelGeoOperator);

  // The inner operator is held by reference and must outlive this one. A null configuration leaves
  // the choice of the level to the inner run.
  Around(QelSoftwareConfiguration* configuration, QelVyrOperator& inner)
      : QelGeoOperator(nullptr), _Inner(inner) {
    QelExtGeoOperator::SetConfig(this, configuration, 100);
  }
  int RunOperator() override { return _Inner.Run(); }

 private:
  QelVyrOperator& _Inner;
};

// The evaluations of an operator's run follow its configuration, live as in its replay, below the
// level of each; a run inside another follows the outer one, as the outer one's replay does, and a
// run without a configuration keeps what holds.
TEST_F(Replay, AnOperatorRunEvaluatesAtTheLevelOfTheOutermostConfiguredRun) {
  const auto factory = replay_samples::NewFactory();
  Lift oldest(GetVyrSoftwareConfiguration(5800), MakeTwistedNurbs(factory.get()), 1);
  Lift older(GetVyrSoftwareConfiguration(5900), MakeTwistedNurbs(factory.get()), 1);
  Lift old(GetVyrSoftwareConfiguration(6009), MakeTwistedNurbs(factory.get()), 1);
  Lift newest(GetVyrSoftwareConfiguration(kQelCurrentLevel), MakeTwistedNurbs(factory.get()), 1);
  Lift unconfigured(nullptr, MakeTwistedNurbs(factory.get()), 1);
  // In the first rows the outer run has no configuration and the inner one decides. Then an outer
  // level wins, whether it is older than the inner one or newer. Where neither has one, the
  // current level holds.
  const struct {
    QelSoftwareConfiguration* outer;
    Lift* inner;
    int level;
  } rows[] = {{nullptr, &oldest, 5800},
              {nullptr, &older, 5900},
              {nullptr, &old, 6009},
              {nullptr, &unconfigured, kQelCurrentLevel},
              {GetVyrSoftwareConfiguration(5800), &newest, 5800},
              {GetVyrSoftwareConfiguration(6009), &newest, 6009},
              {GetVyrSoftwareConfiguration(kQelCurrentLevel), &oldest, kQelCurrentLevel},
              {GetVyrSoftwareConfiguration(5900), &unconfigured, 5900}};
  for (const auto& row : rows) {
    Around around(row.outer, *row.inner);
    around.Run();
    EXPECT_EQ(seenInRun, Seen::At(row.level)) << GetVyrLevel(row.outer);
    EXPECT_EQ(Seen::Here(), Seen::At(kQelCurrentLevel));
  }
  fault = Fault::kRun;
  EXPECT_THROW(oldest.Run(), QelGeoOpIntError);
  // The level is restored on the way out of an exception as well.
  EXPECT_EQ(Seen::Here(), Seen::At(kQelCurrentLevel));
  fault = Fault::kNone;
  old.Run();  // a run that raised holds nothing over the next
  EXPECT_EQ(seenInRun, Seen::At(6009));
  {
    // The level holds until the end of the block and outranks the configurations of the runs
    // inside it.
    const QelEvaluationsAtLevel replaying(120);
    unconfigured.Run();
    EXPECT_EQ(seenInRun, Seen::At(120));
    oldest.Run();  // a configured run inside a replay keeps the replay's level
    EXPECT_EQ(seenInRun, Seen::At(120));
  }
  EXPECT_EQ(Seen::Here(), Seen::At(kQelCurrentLevel));
}

TEST_F(Replay, AnErrorIsAResultToo) {
  const QelVyrRecord succeeded = RecordLift();
  fault = Fault::kRun;
  const QelVyrRecord raised = RecordLift();
  // The same error on both sides counts as the same result.
  EXPECT_EQ(QelReplay(raised, output), QelReplayResult::Same);
  EXPECT_EQ(QelReplay(succeeded, output), QelReplayResult::Different);

  fault = Fault::kNone;
  // The previous replay differed and wrote to the report, which would spoil the comparison of the
  // text below.
  report.str("");
  EXPECT_EQ(QelReplay(raised, output), QelReplayResult::Different);
  EXPECT_EQ(report.str(),
            "The run returned 120, but the recorded one raised QelGeoOpIntError 3 Stuck\n"
            "Definition of Lift:\nheight 3\nRecorded result:\nResult of this run:\n");
}

TEST_F(Replay, RecordsWhatIsAskedForAndChangesNoResult) {
  struct Row {
    bool isOn;
    const char* keepName;
    Fault fault;
    const char* recorded;
    int failedCount;
  };
  // Without a name the outermost run is recorded; with one, the runs of that name are, even inside
  // another. Input that cannot be written costs the record and counts as one failure, but the run
  // still gives its result.
  const Row rows[] = {{false, nullptr, Fault::kNone, "", 0},
                      {true, nullptr, Fault::kNone, "LiftTwice ", 0},
                      {true, "Lift", Fault::kNone, "Lift Lift ", 0},
                      {true, "Other", Fault::kNone, "", 0},
                      {true, nullptr, Fault::kWriteInput, "", 1}};
  const auto factory = replay_samples::NewFactory();
  for (const Row& row : rows) {
    QelNurbsCurve* curve = MakeTwistedNurbs(factory.get());
    // The two heights are added one after the other, as on the curve, because the sum 0.1 + 0.2
    // taken first could differ in the last bit and the check below is exact.
    const double expectedHeight = curve->GetOneControlPoint(2).GetZ() + 0.1 + 0.2;
    fault = row.fault;
    if (row.isOn) QelVyrReplayRecord::Start(row.keepName);
    EXPECT_STREQ(QelVyrReplayRecord::GetKeepName(), row.keepName);
    // Recording belongs to the thread that started it, so a new thread sees it switched off.
    std::thread([] { EXPECT_EQ(QelVyrReplayRecord::GetRecordMode(), 0); }).join();
    LiftTwice(nullptr, curve, 0).Run();

    // Stop is also called where nothing was started, and then yields an empty recording.
    const QelVyrRecording recording = QelVyrReplayRecord::Stop();
    std::string recorded;
    for (const QelVyrRecord& record : recording.records) recorded += record.operatorId.str() + ' ';
    EXPECT_EQ(recorded, row.recorded);
    EXPECT_EQ(recording.failedCount, row.failedCount);
    EXPECT_EQ(curve->GetOneControlPoint(2).GetZ(), expectedHeight);
  }
}

TEST_F(Replay, RefusesDamagedAndUnknownRecords) {
  const QelVyrRecord record = RecordLift();
  const QelBytes bytes = record.ToBytes();
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    QelBytes changed = bytes;
    // One flipped bit anywhere must be noticed, and so must a cut at any place, including one that
    // leaves nothing.
    changed[at] ^= 1;
    EXPECT_THROW(QelVyrRecord::FromBytes(changed), QelStreamError) << at;
    EXPECT_THROW(QelVyrRecord::FromBytes({bytes.begin(), bytes.begin() + at}), QelStreamError)
        << at;
  }

  // These changes are made to a parsed record, so FromBytes does not see them and the replay has
  // to answer with a verdict instead of an exception. LiftTwice fails to load because it has no
  // loader.
  const std::pair<void (*)(QelVyrRecord&), QelReplayResult> rows[] = {
      {[](QelVyrRecord& r) { r.operatorId = "LiftTwice"; }, QelReplayResult::NotLoaded},
      {[](QelVyrRecord& r) { r.streamFactory = "Other"; }, QelReplayResult::NotLoaded},
      {[](QelVyrRecord& r) { r.input.pop_back(); }, QelReplayResult::BadRecord},
      {[](QelVyrRecord& r) { r.output.resize(40); }, QelReplayResult::BadRecord},
      {[](QelVyrRecord& r) { ++r.value; }, QelReplayResult::Different}};
  for (const auto& row : rows) {
    // Each row changes a fresh copy, so the damage does not add up.
    QelVyrRecord changed = record;
    row.first(changed);
    EXPECT_EQ(QelReplay(changed, output), row.second) << "row " << &row - rows;
  }
}

// The threshold itself is included: 99 is dropped without a trace on the operator, and 100 is
// kept.
TEST(Operator, KeepsAConfigurationOnlyFromItsThreshold) {
  QelGeoOperator op;
  QelExtGeoOperator::SetConfig(&op, GetVyrSoftwareConfiguration(99), 100);
  EXPECT_EQ(op.GetExtension(), nullptr);
  QelExtGeoOperator::SetConfig(&op, GetVyrSoftwareConfiguration(100), 100);
  EXPECT_EQ(GetVyrLevel(op.GetSoftwareConfiguration()), 100);
  // An operator that does not define its run raises an error instead of returning a value.
  EXPECT_THROW(op.Run(), QelVyrNullError);
}

}  // namespace
}  // namespace galvorn
