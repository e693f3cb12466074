#include "galvorn/platform/replay/replay_extension.h"

#include <cmath>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "platform/replay/replay_factories.h"

namespace galvorn {
namespace {

/// The bytes of a new stream, as one of the operator's writers fills it.
QelBytes Collect(QelExtVyrReplay& extension, QelVyrOperator& op,
                 void (QelVyrOperator::*write)(QelVyrStream&)) {
  QelVyrStream stream(&extension);
  (op.*write)(stream);
  return stream.GetBytes();
}

}  // namespace

QelExtVyrReplay::QelExtVyrReplay() : _Factories(std::make_unique<ReplayFactories>()) {}

QelExtVyrReplay::~QelExtVyrReplay() { QelExtVyrReplay::Close(); }

void QelExtVyrReplay::GetSharedlibOfOperator(const char* /*identifier*/, char*& name) {
  name = nullptr;
}

long QelExtVyrReplay::GetAvailableOperators(QelListValQelString& /*identifiers*/) {
  return kQelSuccess;
}

void QelExtVyrReplay::WriteOperator(QelVyrOperator& op, short levelOfRuntime,
                                    short versionOfStream) {
  _Record = {};
  if (const QelString* identifier = op.GetOperatorId()) _Record.operatorId = *identifier;
  _Record.streamFactory = IsA();
  _Record.levelOfRuntime = levelOfRuntime;
  _Record.versionOfStream = versionOfStream;
  _Record.input = Collect(*this, op, &QelVyrOperator::WriteInput);
}

void QelExtVyrReplay::Write(QelVyrOperator& op, int value) {
  _Record.value = value;
  _Record.output = Collect(*this, op, &QelVyrOperator::WriteOutput);
  _Record.topOutput = Collect(*this, op, &QelVyrOperator::WriteTopOutput);
}

void QelExtVyrReplay::Write(QelVyrOperator& /*op*/, const QelError& error) {
  _Record.error = QelVyrRecordedError::Of(error);
}

QelVyrOperator* QelExtVyrReplay::ReadOperator(const QelVyrRecord& record) {
  Read(record);
  return MakeOperator();
}

void QelExtVyrReplay::Read(const QelVyrRecord& record) {
  _Input = std::make_unique<QelVyrStream>(record.input, this);
  _Record = record;
}

QelVyrOperator* QelExtVyrReplay::MakeOperator() {
  if (!_Input) return nullptr;

  char* libraryName = nullptr;
  GetSharedlibOfOperator(GetOperatorString(), libraryName);
  const std::unique_ptr<char[]> library(libraryName);
  const QelString loaderName = "QelLoad" + _Record.operatorId;
  QelOperatorLoader* load =
      QelVyrDynamicFunction<QelOperatorLoader>(library.get(), loaderName.c_str());
  if (!load) return nullptr;

  QelVyrOperator* op = load(*_Input, _Record.levelOfRuntime, _Record.versionOfStream);
  if (op) op->_NumberOfReplay = 1;
  return op;
}

void QelExtVyrReplay::DumpDefinition(QelVyrOperator& op, QelVyrOutput& output) { op.Dump(output); }

QelVyrOperator::QelCheckDiagnostic QelExtVyrReplay::CheckInputBeforeRun(QelVyrOperator& op,
                                                                        QelVyrOutput& output) {
  return op.CheckInput(output);
}

QelVyrOperator::QelCheckDiagnostic QelExtVyrReplay::CheckOutputAfterRun(QelVyrOperator& op,
                                                                        QelVyrOutput& output) {
  return op.CheckOutput(output);
}

void QelExtVyrReplay::DumpResultAfterRun(QelVyrOperator& op, QelVyrOutput& output) {
  op.DumpOutput(output);
}

void QelExtVyrReplay::DumpReference(QelVyrOperator& op, QelVyrOutput& output) {
  if (_Record.error) return;
  QelVyrStream recorded(_Record.output, this);
  op.DumpOutput(recorded, output, _Record.versionOfStream);
}

bool QelExtVyrReplay::ValidateReference(QelVyrOperator& op, QelVyrOutput& output) {
  if (_Record.error) return false;
  QelVyrStream recorded(_Record.output, this);
  QelVyrStream recordedTopology(_Record.topOutput, this);
  const bool isOutputValid = op.ValidateOutput(recorded, output, _Record.versionOfStream);
  const bool isTopologyValid =
      op.ValidateTopOutput(recordedTopology, output, _Record.versionOfStream);
  return isOutputValid && isTopologyValid;
}

void QelExtVyrReplay::SetScaleRatio(double ratio) {
  if (!std::isfinite(ratio) || ratio <= 0.0) {
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "scale ratio",
                         QelNumberText(ratio) + " is not finite and above 0");
  }
  _ScaleRatio = ratio;
}

void QelExtVyrReplay::Close() { _Factories->Close(); }

void QelExtVyrReplay::StreamConfig(const QelSoftwareConfiguration* configuration,
                                   QelMathStream& stream) {
  stream.WriteBoolean(configuration != nullptr);
  if (configuration) stream.WriteConfig(configuration);
}

QelSoftwareConfiguration* QelExtVyrReplay::UnStreamConfig(QelMathStream& stream) {
  if (!stream.ReadBoolean()) return nullptr;
  QelSoftwareConfiguration recorded;
  stream.ReadConfig(&recorded);
  return GetVyrSoftwareConfiguration(recorded.GetLevel());
}

}  // namespace galvorn
