/*
 * Records a topological operator into a replay stream and reads it back, at the scale of the
 * replay if asked. WriteInput collects the inputs afresh and writes configuration, freeze mode,
 * journal flag and geometry; LoadInOutput reads them in that same order, so the two must change
 * together. The result is written on its own and read back through ReadResult, which serves the
 * check journal, the dump and the validation alike.
 */
#include "galvorn/platform/topology/top_operator.h"

#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/replay/scale_manager.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "galvorn/platform/topology/check_journal.h"

namespace galvorn {
namespace {

void ApplyScale(QelVyrZmtScaleManager& manager, const QelVyrStream& stream) {
  manager.SetFactory(stream.GetAssociatedContainer());
  // The scaling reports failure as a returned object, which is turned into an exception here so
  // that no image is read after a failure.
  if (const std::unique_ptr<QelError> error = manager.ApplyScale()) error->Throw();
}

QelGeometry* RequireImage(const QelVyrZmtScaleManager& manager, const QelGeometry* object) {
  QelGeometry* image = manager.ReadImage(object);
  if (image == nullptr) throw QelStreamError("a recorded object cannot be scaled");
  return image;
}

/// The recorded result at the scale of the replay, or null.
const QelBody* ReadResult(QelVyrStream& stream) {
  const QelBody* body = stream.ReadOptional<QelBody>("result");
  // A recorded null result is valid and needs no scaling. A result that is present but has no
  // image raises in RequireImage, so null here means that none was recorded.
  if (body == nullptr) return nullptr;
  QelVyrZmtScaleManager manager;
  ApplyScale(manager, stream);
  return QelCast<QelBody>(RequireImage(manager, body));
}

}  // namespace

QelTopOperator::QelTopOperator(QelGeoFactory* factory, const QelTopData* data, int freezeMode,
                               std::unique_ptr<QelExtTopOperator> extension)
    : QelVyrOperator(factory, std::move(extension)),
      _TopData(data ? *data : QelTopData()),
      _FreezeMode(freezeMode) {}

QelTopOperator::~QelTopOperator() = default;

QelSoftwareConfiguration* QelTopOperator::GetSoftwareConfiguration() const {
  return _TopData.GetSoftwareConfiguration();
}

void QelTopOperator::SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) {
  _TopData.SetSoftwareConfiguration(configuration);
}

void QelTopOperator::DefineInputAndOutputObjects() {
  // The list and the set are emptied together: an entry left in the set would make AddInputObject
  // skip an object that is no longer in the list.
  _InputObjects.RemoveAll();
  _KnownInputs.clear();
  RequireDefinitionOfInputAndOutputObjects();
}

void QelTopOperator::AddInputObject(const QelGeometry* object, int /*role*/) {
  // Null and repeated objects are ignored, so the list keeps the order of first insertion: adding
  // a, b, a gives a, b.
  if (object && _KnownInputs.insert(object).second) {
    _InputObjects.Append(const_cast<QelGeometry*>(object));
  }
}

const QelListPtrQelGeometry& QelTopOperator::GetInputObjectsForJournal() {
  // The inputs are collected again at each call, so the returned list reflects the present state
  // of the operator and is overwritten by the next collection.
  DefineInputAndOutputObjects();
  return _InputObjects;
}

QelListPtrQelBody QelTopOperator::ReadInputBodies() {
  QelListPtrQelBody bodies;
  for (QelGeometry* input : GetInputObjectsForJournal()) {
    if (QelBody* body = QelCast<QelBody>(input)) bodies.Append(body);
  }
  return bodies;
}

void QelTopOperator::WriteInput(QelVyrStream& stream) {
  DefineInputAndOutputObjects();
  const QelGeoFactory* factory = GetFactory();
  // An operator without a factory borrows the one of its first input. With neither, the throw
  // below comes before anything reaches the stream.
  if (factory == nullptr && !_InputObjects.IsEmpty()) factory = _InputObjects[1]->GetFactory();
  if (factory == nullptr) throw QelStreamError("a topological operator has no factory");

  QelExtVyrReplay::StreamConfig(GetSoftwareConfiguration(), stream);
  stream.WriteLong(_FreezeMode, "freeze mode");
  stream.WriteBoolean(GetJournal() != nullptr, "journal");

  // The extra point keeps the block from being empty, even without inputs. Two inputs are written
  // as three objects, and LoadInOutput drops the last one.
  const QelTemporary<QelPoint> placeholder(factory->CreateCartesianPoint(QelMathO));
  QelListPtrQelGeometry block = _InputObjects;
  block.Append(placeholder.Get());
  stream.WriteLong(block.Size(), "number of objects");
  stream.WriteGeometryBlock(block, "inputs");
}

void QelTopOperator::LoadInOutput(QelVyrStream& stream, QelGeoFactory*& factory, QelTopData& data,
                                  int& freezeMode, QelListPtrQelGeometry& inputs,
                                  QelListPtrQelGeometry& outputs, QelBody*& result,
                                  QelVyrZmtScaleManager* manager) {
  // The data is built in a local and assigned after reading and scaling have succeeded, so a throw
  // leaves the caller's data, inputs, outputs and result as they were. The factory and the freeze
  // mode are set earlier.
  QelTopData read(QelExtVyrReplay::UnStreamConfig(stream));
  freezeMode = stream.ReadLong("freeze mode");
  if (stream.ReadBoolean("journal")) {
    read.AdoptJournal(new QelVyrJournalList(read.GetSoftwareConfiguration()));
  }
  std::vector<QelGeometry*> block =
      stream.ReadGeometryBlock(stream.ReadCount("number of objects"), "inputs");
  if (block.empty() || std::find(block.begin(), block.end(), nullptr) != block.end()) {
    throw QelStreamError("an input of a topological operator is missing");
  }
  block.pop_back();  // the placeholder

  factory = stream.GetAssociatedContainer();
  if (manager) {
    ApplyScale(*manager, stream);
    factory = manager->GetScaledFactory();
    // The placeholder is already gone, so just the real inputs are replaced by their scaled
    // images, to match the scaled factory set above.
    for (QelGeometry*& object : block) object = RequireImage(*manager, object);
  }
  data = read;
  inputs = QelListPtrQelGeometry(std::move(block));
  outputs.RemoveAll();
  result = nullptr;
}

void QelTopOperator::SetVyrZmtScaleManager(QelVyrZmtScaleManager* manager) {
  // The operator takes ownership. Without the test, passing the manager it already holds would
  // delete that manager and keep a dangling pointer.
  if (manager != _ZmtScaleManager.get()) _ZmtScaleManager.reset(manager);
}

void QelTopOperator::WriteTopOutput(QelVyrStream& stream) {
  stream.WriteGeometry(GetResult(), "result");
}

QelVyrCheckJournal* QelTopOperator::ReadTopOutput(QelVyrStream& stream) {
  QelBody* body = const_cast<QelBody*>(ReadResult(stream));
  return new QelTopCheckJournal(this, GetFactory(), _TopData, body);
}

void QelTopOperator::DumpTopOutput(QelVyrStream& stream, QelVyrOutput& output) {
  if (const QelBody* body = ReadResult(stream)) {
    body->Dump(output);
  } else {
    output << "No result body\n";
  }
}

bool QelTopOperator::ValidateTopOutput(QelVyrStream& stream, QelVyrOutput& output,
                                       int /*version*/) {
  // The comparison returns 0 for a match, and either body may be null. The recorded one is read at
  // the replay scale before it is compared.
  if (QelCompareBodies(GetSoftwareConfiguration(), ReadResult(stream), GetResult()) == 0)
    return true;
  output << "The result body differs from the recorded one\n";
  return false;
}

}  // namespace galvorn
