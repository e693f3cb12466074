#include "galvorn/platform/replay/operator.h"

#include <atomic>

#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/global_foot.h"
#include "galvorn/platform/replay/scale_manager.h"
#include "galvorn/platform/stream/configuration.h"
#include "platform/replay/recording.h"

namespace galvorn {
namespace {

constinit std::atomic<unsigned> lastSessionIdentifier = 0;
/// Whether an operator's run on this thread holds the level of the feet.
constinit thread_local bool feetHeldByARun = false;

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

// The feet that the geometry searches for itself have no level of their own, so a run holds its
// configuration's level over them, as its replay does: an operator configured at an older level
// finds the feet of that level live too. A run inside another takes the outer one's, as the outer
// one's replay does, and a run without a configuration keeps whatever holds.
int QelVyrOperator::Run() {
  const QelSoftwareConfiguration* configuration = GetSoftwareConfiguration();
  if (!configuration || feetHeldByARun) return RunAndRecord(*this);
  const QelFormerFeetWithinReach feet(GetVyrLevel(configuration));
  feetHeldByARun = true;
  const QelScopeExit release([] { feetHeldByARun = false; });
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
