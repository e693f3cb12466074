/*
 * Records a small operator, loads it back from the record and checks that its inputs, settings and
 * result survive, also at another scale. Rewire is the operator, Extension names the library of
 * its loader, and QelLoadRewire rebuilds it from the stream. Record comes first, then Load, whose
 * operator RunsAsRecorded and ReadJournal then use. The last test runs Rewire directly, for its
 * warnings and input bodies.
 */
#include "galvorn/platform/topology/top_operator.h"

#include <cstring>

#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/replay/scale_manager.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "galvorn/platform/topology/check_journal.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// Extension answers with this name and the loader is exported under it, so the two must agree.
constexpr char kLibrary[] = "TopologyTests";

class Extension : public QelExtVyrReplay {
 public:
  void GetSharedlibOfOperator(const char* /*identifier*/, char*& name) override {
    // The size includes the terminating null: 14 bytes for 13 letters.
    name = std::strcpy(new char[sizeof kLibrary], kLibrary);
  }
};

/// Makes the wire of its first input, when that is an edge.
class Rewire : public QelTopOperator {
 public:
  Rewire(QelGeoFactory* factory, const QelTopData& data, QelListPtrQelGeometry inputs)
      : QelTopOperator(factory, data, /*freezeMode=*/0), _Inputs(std::move(inputs)) {
    SetOperatorId("Rewire");
  }

  // Makes the next run differ from the record, to show that validation notices.
  void Reverse() { _Orientation = -1; }

  QelExtVyrReplay* IsRecordable(short& level, short& version) override {
    level = version = 1;
    return new Extension;
  }
  // Nulls and repeats are passed on as they come; the replay test expects {edge, null, body, edge}
  // to end up as two inputs.
  void RequireDefinitionOfInputAndOutputObjects() override {
    for (const QelGeometry* input : _Inputs) AddInputObject(input);
  }
  int RunOperator() override {
    // Without inputs the result stays null and the run still returns 0, which the test of an empty
    // record relies on.
    if (_Inputs.IsEmpty()) return 0;
    const QelEdge* edge = QelCast<QelEdge>(_Inputs[1]);
    _Result = QelCreateWireBody(GetFactory(), {edge->GetCurve()}, {edge->GetLimits()},
                                {_Orientation}, false);
    return 0;
  }
  using QelTopOperator::GetResult;
  // The using declaration above keeps the base class's overloads of this name visible, which the
  // override alone would hide.
  QelBody* GetResult() override { return _Result; }

 private:
  QelListPtrQelGeometry _Inputs;
  short _Orientation = 1;
  QelBody* _Result = nullptr;
};

QelVyrOperator* QelLoadRewire(QelVyrStream& stream, short /*level*/, short /*version*/) {
  QelGeoFactory* factory = nullptr;
  QelTopData data;
  // Starts at a value the constructor never passes, so the check for 0 below proves that it was
  // read from the stream.
  int freezeMode = -1;
  QelListPtrQelGeometry inputs, outputs;
  QelBody* result = nullptr;
  auto manager = std::make_unique<QelVyrZmtScaleManager>();
  QelTopOperator::LoadInOutput(stream, factory, data, freezeMode, inputs, outputs, result,
                               manager.get());
  EXPECT_EQ(freezeMode, 0);
  auto* loaded = new Rewire(factory, data, inputs);
  // The manager stays in the unique_ptr while loading, so that an exception there does not leak
  // it, and is released only here.
  loaded->SetVyrZmtScaleManager(manager.release());
  return loaded;
}
QEL_EXPORT_FUNCTION_IN(kLibrary, QelLoadRewire);

class TopOperator : public GeometryTest {
 protected:
  QelVyrRecord Record(const QelTopData& data, const QelListPtrQelGeometry& inputs) {
    QelVyrReplayRecord::Start();
    // The operator is a temporary, gone before recording stops, so the record must hold all that a
    // replay needs. With nothing recorded, at(0) throws.
    Rewire(factory, data, inputs).Run();
    return QelVyrReplayRecord::Stop().records.at(0);
  }

  Rewire& Load(const QelVyrRecord& record, double ratio) {
    // The old operator goes before the extension that read it is replaced. The members are
    // declared in the order that gives the same sequence at destruction. A reference from an
    // earlier Load is invalid from here on.
    _Loaded.reset();
    _Extension = QelRef<Extension>::Adopt(new Extension);
    // Set before reading, since the inputs are scaled as they are loaded.
    _Extension->SetScaleRatio(ratio);
    _Loaded.reset(static_cast<Rewire*>(_Extension->ReadOperator(record)));
    return *_Loaded;
  }

  /// The journal that the loaded operator reads from the record's topological output.
  std::unique_ptr<QelTopCheckJournal> ReadJournal(const QelVyrRecord& record) {
    QelVyrStream stream(record.topOutput, _Extension.Get());
    QelVyrCheckJournal* journal = _Loaded->ReadTopOutput(stream);
    auto* topJournal = dynamic_cast<QelTopCheckJournal*>(journal);
    // A journal of another type is deleted and null returned, so the caller's check fails without
    // a leak.
    if (topJournal == nullptr) delete journal;
    return std::unique_ptr<QelTopCheckJournal>(topJournal);
  }

  // Needs a Load first: it runs that operator, then compares its result with the one in the
  // record.
  bool RunsAsRecorded() {
    _Loaded->Run();
    QelVyrOutput output;
    return _Extension->ValidateReference(*_Loaded, output);
  }

 private:
  QelRef<Extension> _Extension;
  std::unique_ptr<Rewire> _Loaded;
};

TEST_F(TopOperator, ReplaysWithItsInputsInOrderAtAnyScale) {
  // The points differ by (3, 4, 0), so the edge is 5 long, and 50 at ratio 10.
  QelCurve* line = factory->CreateLine(QelMathPoint(1, 2, 3), QelMathPoint(4, 6, 3));
  QelBody* body = QelCreateWireBody(factory, {line}, {{}}, {1}, false);
  QelEdge* edge = body->GetWire()->GetEdge(1);
  QelVyrJournalList journal(config);
  const QelVyrRecord record = Record(QelTopData(config, &journal), {edge, nullptr, body, edge});

  for (const double ratio : {1.0, 10.0}) {
    Rewire& loaded = Load(record, ratio);
    loaded.DefineInputAndOutputObjects();
    const QelListPtrQelGeometry& inputs = loaded.GetInputObjects();
    ASSERT_EQ(inputs.Size(), 2);
    EXPECT_EQ(inputs[1]->GetPersistentTag(), edge->GetPersistentTag());
    // The edge in the loaded body is the very object loaded as the first input, not a second copy.
    EXPECT_EQ(QelCast<QelBody>(inputs[2])->GetWire()->GetEdge(1), inputs[1]);
    EXPECT_NEAR(QelCast<QelEdge>(inputs[1])->GetLength(), 5 * ratio, 1e-11);
    EXPECT_EQ(GetVyrLevel(loaded.GetSoftwareConfiguration()), GetKqfVyrLevel());
    EXPECT_NE(loaded.GetJournal(), nullptr);
    EXPECT_TRUE(RunsAsRecorded());

    const std::unique_ptr<QelTopCheckJournal> checked = ReadJournal(record);
    ASSERT_NE(checked, nullptr);
    EXPECT_EQ(checked->GetOperator(), &loaded);
    EXPECT_EQ(checked->GetFactory(), loaded.GetFactory());
    EXPECT_EQ(checked->GetTopData()->GetJournal(), loaded.GetJournal());
    ASSERT_NE(checked->GetBody(), nullptr);
    // The journal's body is read from the record, apart from the one just computed, yet must
    // compare equal.
    EXPECT_NE(checked->GetBody(), loaded.GetResult());
    EXPECT_NEAR(checked->GetBody()->GetWire()->GetEdge(1)->GetLength(), 5 * ratio, 1e-11);
    EXPECT_EQ(QelCompareBodies(checked->GetBody(), loaded.GetResult()), 0);

    // Comes last in the loop, because this Load destroys the operator that `loaded` refers to.
    Load(record, ratio).Reverse();
    EXPECT_FALSE(RunsAsRecorded());
  }
}

TEST_F(TopOperator, ARecordWithoutInputsStillHasAFactory) {
  const ObjectCountCheck unchanged(factory);
  const Rewire& loaded = Load(Record({}, {}), 10);
  // The resolution is a length and scales too: 0.001 times 10.
  EXPECT_DOUBLE_EQ(loaded.GetFactory()->GetResolution(), 0.01);
  EXPECT_EQ(loaded.GetSoftwareConfiguration(), nullptr);
  EXPECT_EQ(loaded.GetJournal(), nullptr);
  EXPECT_TRUE(RunsAsRecorded());
  const std::unique_ptr<QelTopCheckJournal> journal = ReadJournal(Record({}, {}));
  ASSERT_NE(journal, nullptr);
  EXPECT_EQ(journal->GetBody(), nullptr);
}

TEST_F(TopOperator, KeepsWarningsInOrderAndFindsItsInputBodies) {
  QelCurve* line = factory->CreateLine(QelMathPoint(1, 2, 3), QelMathPoint(4, 6, 3));
  QelBody* body = QelCreateWireBody(factory, {line}, {{}}, {1}, false);
  QelEdge* edge = body->GetWire()->GetEdge(1);
  Rewire op(factory, {}, {edge, body, line, body});

  // Asked before Run: the repeated body counts once, leaving edge, body and line.
  EXPECT_EQ(op.GetInputObjectsForJournal().Size(), 3);
  const QelListPtrQelBody bodies = op.ReadInputBodies();
  ASSERT_EQ(bodies.Size(), 1);
  EXPECT_EQ(bodies[1], body);

  op.AppendWarning(QelVyrDiagnosis("first", "catalog"));
  op.AppendWarning(QelVyrDiagnosis("second", "catalog"));
  ASSERT_EQ(op.GetWarning().size(), 2U);
  // Warnings are in a vector that counts from 0, unlike the list above, where bodies[1] is the
  // first.
  EXPECT_STREQ(op.GetWarning()[1].GetMsgId(), "second");
  op.RemoveAllWarning();
  EXPECT_TRUE(op.GetWarning().empty());

  op.Run();
  EXPECT_EQ(op.GetLiveResult(), op.GetResult());
  EXPECT_NE(op.GetLiveResult(), nullptr);
}

}  // namespace
}  // namespace galvorn
