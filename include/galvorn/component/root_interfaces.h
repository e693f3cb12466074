#pragma once

#include <vector>

#include "galvorn/platform/base/interface_wrapper.h"
#include "galvorn/platform/replay/operator.h"
#include "galvorn/platform/topology/forward.h"

// The roots of the interfaces through which callers outside the library reach its objects: the
// older generation (QelIVyr) and the newer one (QelIPGM). Each interface has an identifier,
// `IID_` followed by its name. An interface pointer is used only through its operations; the last
// `Release` ends it. An operation on an interface whose object is gone makes one null report and
// answers null, 0, false or an empty value.

namespace galvorn {

class QelGeometry;
class QelVyrDiagnosis;
using QelListPtrQelGeometry = QelList<QelGeometry*>;

inline constexpr IID IID_QelIVyrVirtual = GUID::FromName("QelIVyrVirtual");
inline constexpr IID IID_QelIVyrOperator = GUID::FromName("QelIVyrOperator");
inline constexpr IID IID_QelIPGMVirtual = GUID::FromName("QelIPGMVirtual");
inline constexpr IID IID_QelIPGMOperator = GUID::FromName("QelIPGMOperator");
inline constexpr IID IID_QelIPGMGeoOperator = GUID::FromName("QelIPGMGeoOperator");
inline constexpr IID IID_QelIPGMTopOperator = GUID::FromName("QelIPGMTopOperator");

/// The root of the older interfaces, over any library object.
class QelIVyrVirtual : public QelVyrVirtualItf {};

/// The older head of operators.
class QelIVyrOperator : public QelIVyrVirtual {
 public:
  virtual int Run() = 0;
  virtual QelGeoFactory* GetFactory() const = 0;
  virtual const QelString* GetOperatorId() const = 0;
  virtual void SetOperatorId(QelString identifier) = 0;
};

/// The root of the newer interfaces, over any library object.
class QelIPGMVirtual : public QelVyrVirtualItf {};

/// The operations of the platform's operator base.
class QelIPGMOperator : public QelIPGMVirtual {
 public:
  virtual int Run() = 0;
  virtual QelGeoFactory* GetFactory() const = 0;
  virtual const QelString* GetOperatorId() const = 0;
  virtual void SetOperatorId(QelString identifier) = 0;
  virtual void EnableInterrupt(QelVyrOperator::InterruptFunction function) = 0;
  virtual QelSoftwareConfiguration* GetSoftwareConfiguration() const = 0;
  /// This interface when the operator is its own topological operator, else null.
  virtual QelIPGMOperator* IsTopological() = 0;
  virtual void DefineFactory(QelGeoFactory* factory) = 0;
  virtual unsigned GetSessionIdentifier() const = 0;
  virtual void SetWarningMode(QelVyrWarning mode) = 0;
  virtual QelVyrWarning GetWarningMode() const = 0;
  virtual void GetResultStatus(short& status, short& detail) const = 0;
  virtual void SetResultStatus(short status, short detail) = 0;
  virtual int GetNumberOfReplay() const = 0;
  /// The operator's extension; without one, a new one when `create` is set, else null.
  virtual QelExtGeoOperator* GetExtensible(bool create) = 0;
  virtual void DumpObjects(QelVyrOutput& output, const char* title, int level) = 0;
};

/// A geometric operator.
class QelIPGMGeoOperator : public QelIPGMOperator {};

/// The operations of the platform's topological operator base, after those of operators. See
/// `QelTopOperator` for what each does.
class QelIPGMTopOperator : public QelIPGMOperator {
 public:
  virtual QelBody* GetResult(QelVyrJournalList* journal) = 0;
  virtual QelBody* GetResult() = 0;
  virtual void SetFreezeMode(int mode) = 0;
  virtual int GetFreezeMode() const = 0;
  virtual QelVyrJournalList* GetJournal() const = 0;
  virtual const QelListPtrQelGeometry& GetInputObjectsForJournal() = 0;
  virtual bool HasConsistentResult() const = 0;
  virtual QelTopData* GetTopData() = 0;
  virtual void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) = 0;
  virtual const std::vector<QelVyrDiagnosis>& GetWarning() const = 0;
  virtual void AppendWarning(const QelVyrDiagnosis& diagnosis) = 0;
  virtual void RemoveAllWarning() = 0;
  virtual bool BasicCheckJournal() const = 0;
  virtual bool GivesBodyAsResult() const = 0;
  virtual bool GivesValidJournalAsResult() const = 0;
  virtual int CreateManifolds(void* context) = 0;
  virtual void AppendDeclarativeManifoldAgent(void* agent) = 0;
  virtual QelBody* GetLiveResult(QelVyrJournalList* journal) = 0;
  virtual QelBody* GetLiveResult() = 0;
  virtual void* GetContextForFastRun() const = 0;
  virtual void EnableCellTracker(bool enable) = 0;
  virtual bool IsCellTrackerEnable() const = 0;
  virtual void* CreateCellTracker() = 0;
  virtual void SetVoBTool(void* tool) = 0;
  virtual void* GetVoBResults() const = 0;
  virtual void SetDRepBehavior(int behavior) = 0;
  virtual void SetFailsafeMode(int mode) = 0;
  virtual int GetFailsafeMode() const = 0;
  virtual const QelVyrDiagnosis* GetFailsafeDiagnosis() const = 0;
  virtual QelListPtrQelBody ReadInputBodies() = 0;
};

}  // namespace galvorn
