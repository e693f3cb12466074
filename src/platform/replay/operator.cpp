#include "galvorn/platform/replay/operator.h"

#include <atomic>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/replay/scale_manager.h"
#include "platform/replay/recording.h"

namespace galvorn {
namespace {

constinit std::atomic<unsigned> lastSessionIdentifier = 0;

}  // namespace

QelVyrCheckJournal::~QelVyrCheckJournal() = default;

QelExtGeoOperator::~QelExtGeoOperator() { delete _ScaleManager; }

void QelExtGeoOperator::SetConfig(QelVyrOperator* op, QelSoftwareConfiguration* configuration,
                                  int threshold) {
  if (op && configuration && GetVyrLevel(configuration) >= threshold) {
    op->RequireExtensible()->SetSoftwareConfiguration(configuration);
  }
}

QelVyrOperator::QelVyrOperator(QelGeoFactory* factory, std::unique_ptr<QelExtGeoOperator> extension)
    : _OperatorFactory(factory),
      _OperatorExtension(std::move(extension)),
      _SessionIdentifier(++lastSessionIdentifier) {}

QelVyrOperator::~QelVyrOperator() = default;

// A run evaluates at its configuration's level, as its replay does (`QelRunLevel`).
int QelVyrOperator::Run() {
  const QelRunLevel runLevel(GetSoftwareConfiguration());
  return RunAndRecord(*this);
}

int QelVyrOperator::RunOperator() { QelVyrRaiseNull(); }

QelSoftwareConfiguration* QelVyrOperator::GetSoftwareConfiguration() const {
  return _OperatorExtension ? _OperatorExtension->GetSoftwareConfiguration() : nullptr;
}

const QelString* QelVyrOperator::GetOperatorId() const {
  if (_GivenIdentifier.GetLength() > 0) return &_GivenIdentifier;
  if (_ClassIdentifier.str() != IsA()) _ClassIdentifier = IsA();
  return &_ClassIdentifier;
}

void QelVyrOperator::SetOperatorId(QelString identifier) {
  _GivenIdentifier = std::move(identifier);
}

void QelVyrOperator::EnableInterrupt(InterruptFunction function) {
  _InterruptFunction = std::move(function);
}

void QelVyrOperator::SetResultStatus(short status, short detail) {
  _ResultStatus = status;
  _ResultDetail = detail;
}

void QelVyrOperator::GetResultStatus(short& status, short& detail) const {
  status = _ResultStatus;
  detail = _ResultDetail;
}

QelExtGeoOperator* QelVyrOperator::RequireExtensible() {
  if (!_OperatorExtension) _OperatorExtension = std::make_unique<QelExtGeoOperator>();
  return _OperatorExtension.get();
}

QelExtVyrReplay* QelVyrOperator::IsRecordable(short& /*levelOfRuntime*/,
                                              short& /*versionOfStream*/) {
  return nullptr;
}

bool QelVyrOperator::IsKeptAs(const QelString& keepName) const {
  const QelString* identifier = GetOperatorId();
  return identifier && *identifier == keepName;
}

bool QelVyrOperator::ValidateOutput(QelVyrStream& /*stream*/, QelVyrOutput& /*output*/,
                                    int /*version*/) {
  return true;
}

bool QelVyrOperator::ValidateTopOutput(QelVyrStream& /*stream*/, QelVyrOutput& /*output*/,
                                       int /*version*/) {
  return true;
}

}  // namespace galvorn
