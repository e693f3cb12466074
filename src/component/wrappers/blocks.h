#pragma once

#include "component/wrappers/wrapper.h"
#include "galvorn/component/mapping_interfaces.h"
#include "galvorn/component/root_interfaces.h"
#include "galvorn/platform/analysis/surface_to_plane_mapping.h"
#include "galvorn/platform/topology/top_operator.h"

// The blocks of operations that several interfaces share, each written once over its interface.

namespace galvorn {

/// `Run`, `GetFactory`, `GetOperatorId` and `SetOperatorId` of an operator.
template <class Interface, class Handled>
class QelOperatorHead : public QelItfWrapper<Interface, Handled> {
 public:
  int Run() override { QEL_FORWARD(Run()); }
  QelGeoFactory* GetFactory() const override { QEL_FORWARD(GetFactory()); }
  const QelString* GetOperatorId() const override { QEL_FORWARD(GetOperatorId()); }
  void SetOperatorId(QelString identifier) override { QEL_FORWARD(SetOperatorId(identifier)); }

 protected:
  using QelItfWrapper<Interface, Handled>::QelItfWrapper;
};

/// The sixteen operations of the platform's operator base.
template <class Interface, class Handled>
class QelOperatorBlock : public QelOperatorHead<Interface, Handled> {
 public:
  void EnableInterrupt(QelVyrOperator::InterruptFunction function) override {
    QEL_FORWARD(EnableInterrupt(function));
  }
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override {
    QEL_FORWARD(GetSoftwareConfiguration());
  }
  /// An operator that answers itself is answered by this interface; another answer is a fault.
  QelIPGMOperator* IsTopological() override {
    return this->Forward([this](Handled& object) -> QelIPGMOperator* {
      const QelVyrOperator* topological = object.IsTopological();
      if (topological == nullptr) return nullptr;
      if (topological == &object) return this;
      QelVyrnull();
      return nullptr;
    });
  }
  void DefineFactory(QelGeoFactory* factory) override { QEL_FORWARD(DefineFactory(factory)); }
  unsigned GetSessionIdentifier() const override { QEL_FORWARD(GetSessionIdentifier()); }
  void SetWarningMode(QelVyrWarning mode) override { QEL_FORWARD(SetWarningMode(mode)); }
  QelVyrWarning GetWarningMode() const override { QEL_FORWARD(GetWarningMode()); }
  void GetResultStatus(short& status, short& detail) const override {
    QEL_FORWARD(GetResultStatus(status, detail));
  }
  void SetResultStatus(short status, short detail) override {
    QEL_FORWARD(SetResultStatus(status, detail));
  }
  int GetNumberOfReplay() const override { QEL_FORWARD(GetNumberOfReplay()); }
  QelExtGeoOperator* GetExtensible(bool create) override {
    return this->Forward([create](Handled& object) -> QelExtGeoOperator* {
      if (QelExtGeoOperator* extension = object.GetExtension()) return extension;
      return create ? object.RequireExtensible() : nullptr;
    });
  }
  void DumpObjects(QelVyrOutput& output, const char* title, int level) override {
    QEL_FORWARD(DumpObjects(output, title, level));
  }

 protected:
  using QelOperatorHead<Interface, Handled>::QelOperatorHead;
};

/// The operations of the platform's topological operator base, after those of operators.
template <class Interface, class Handled>
class QelTopOperatorBlock : public QelOperatorBlock<Interface, Handled> {
 public:
  // An interface's own results of other types stay beside the topological ones.
  using Interface::GetResult;
  QelBody* GetResult(QelVyrJournalList* journal) override { QEL_FORWARD(GetResult(journal)); }
  QelBody* GetResult() override { QEL_FORWARD(GetResult()); }
  void SetFreezeMode(int mode) override { QEL_FORWARD(SetFreezeMode(mode)); }
  int GetFreezeMode() const override { QEL_FORWARD(GetFreezeMode()); }
  QelVyrJournalList* GetJournal() const override { QEL_FORWARD(GetJournal()); }
  const QelListPtrQelGeometry& GetInputObjectsForJournal() override {
    QEL_FORWARD(GetInputObjectsForJournal());
  }
  bool HasConsistentResult() const override { QEL_FORWARD(HasConsistentResult()); }
  QelTopData* GetTopData() override { QEL_FORWARD(GetTopData()); }
  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) override {
    QEL_FORWARD(SetSoftwareConfiguration(configuration));
  }
  const std::vector<QelVyrDiagnosis>& GetWarning() const override { QEL_FORWARD(GetWarning()); }
  void AppendWarning(const QelVyrDiagnosis& diagnosis) override {
    QEL_FORWARD(AppendWarning(diagnosis));
  }
  void RemoveAllWarning() override { QEL_FORWARD(RemoveAllWarning()); }
  bool BasicCheckJournal() const override { QEL_FORWARD(BasicCheckJournal()); }
  bool GivesBodyAsResult() const override { QEL_FORWARD(GivesBodyAsResult()); }
  bool GivesValidJournalAsResult() const override { QEL_FORWARD(GivesValidJournalAsResult()); }
  int CreateManifolds(void* context) override { QEL_FORWARD(CreateManifolds(context)); }
  void AppendDeclarativeManifoldAgent(void* agent) override {
    QEL_FORWARD(AppendDeclarativeManifoldAgent(agent));
  }
  QelBody* GetLiveResult(QelVyrJournalList* journal) override {
    QEL_FORWARD(GetLiveResult(journal));
  }
  QelBody* GetLiveResult() override { QEL_FORWARD(GetLiveResult()); }
  void* GetContextForFastRun() const override { QEL_FORWARD(GetContextForFastRun()); }
  void EnableCellTracker(bool enable) override { QEL_FORWARD(EnableCellTracker(enable)); }
  bool IsCellTrackerEnable() const override { QEL_FORWARD(IsCellTrackerEnable()); }
  void* CreateCellTracker() override { QEL_FORWARD(CreateCellTracker()); }
  void SetVoBTool(void* tool) override { QEL_FORWARD(SetVoBTool(tool)); }
  void* GetVoBResults() const override { QEL_FORWARD(GetVoBResults()); }
  void SetDRepBehavior(int behavior) override { QEL_FORWARD(SetDRepBehavior(behavior)); }
  void SetFailsafeMode(int mode) override { QEL_FORWARD(SetFailsafeMode(mode)); }
  int GetFailsafeMode() const override { QEL_FORWARD(GetFailsafeMode()); }
  const QelVyrDiagnosis* GetFailsafeDiagnosis() const override {
    QEL_FORWARD(GetFailsafeDiagnosis());
  }
  QelListPtrQelBody ReadInputBodies() override { QEL_FORWARD(ReadInputBodies()); }

 protected:
  using QelOperatorBlock<Interface, Handled>::QelOperatorBlock;
};

/// The six operations of every free-form object.
template <class Interface, class Handled>
class QelObjectBlock : public QelItfWrapper<Interface, Handled> {
 public:
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override {
    QEL_FORWARD(GetSoftwareConfiguration());
  }
  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration,
                                int minimumLevel) override {
    QEL_FORWARD(SetSoftwareConfiguration(configuration, minimumLevel));
  }
  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) override {
    QEL_FORWARD(SetSoftwareConfiguration(configuration));
  }
  void SetFactory(QelGeoFactory* factory) override { QEL_FORWARD(SetFactory(factory)); }
  int GetVyrLevel() const override { QEL_FORWARD(GetVyrLevel()); }
  QelGeoFactory* GetFactory(int silent) const override { QEL_FORWARD(GetFactory(silent)); }

 protected:
  using QelItfWrapper<Interface, Handled>::QelItfWrapper;
};

/// Wraps a local mapping in an interface that owns it; null, with the mapping deleted, when no
/// wrapper fits it.
QelIPGMSurTo2DMapping* QelWrapLocalMapping(const QelSurTo2DGlobalMapping& global,
                                           QelSurTo2DMapping* local);
/// Deletes the local mapping behind the interface through the global mapping; the interface, which
/// forgets it, stays the caller's.
void QelRemoveWrappedLocalMapping(const QelSurTo2DGlobalMapping& global,
                                  QelIPGMSurTo2DMapping*& mapping);

/// The operations of a global mapping, after those of operators. Local mappings cross the
/// interface as interfaces.
template <class Interface, class Handled>
class QelGlobalMappingBlock : public QelOperatorBlock<Interface, Handled> {
 public:
  QelIPGMSurTo2DMapping* CreateLocalMapping(QelSurface* surface, const double& orientation,
                                            const QelSurLimits& limits) const override {
    return this->Forward([&](Handled& object) {
      return QelWrapLocalMapping(object, object.CreateLocalMapping(surface, orientation, limits));
    });
  }
  void RemoveLocalMapping(QelIPGMSurTo2DMapping*& mapping) const override {
    this->Forward([&](Handled& object) { QelRemoveWrappedLocalMapping(object, mapping); });
  }
  void Stream(QelVyrStream& stream) const override {
    QEL_FORWARD(QelSurTo2DGlobalMapping::Stream(stream));
  }

 protected:
  using QelOperatorBlock<Interface, Handled>::QelOperatorBlock;
};

}  // namespace galvorn
