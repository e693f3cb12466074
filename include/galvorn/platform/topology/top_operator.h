#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include "galvorn/platform/base/diagnosis.h"

#include "galvorn/platform/geometry/geometry.h"
#include "galvorn/platform/replay/operator.h"
#include "galvorn/platform/topology/top_data.h"

namespace galvorn {

class QelVyrZmtScaleManager;

/// The extension of a topological operator, which owns it. Subclasses add their own data.
class QelExtTopOperator : public QelExtGeoOperator {};

/// The base of operators whose inputs and result are topology.
///
/// It may live on the stack, and runs without journal, configuration or body. A recordable subclass
/// declares its inputs in `RequireDefinitionOfInputAndOutputObjects` and calls this `WriteInput`
/// first; its loader starts with `LoadInOutput`.
class QelTopOperator : public QelVyrOperator {
  QEL_DECLARE_CLASS(QelTopOperator, QelVyrOperator);

 public:
  static constexpr int kFreezeOn = 1;
  static constexpr int kInputRole = 32;

  /// It copies the data; null stands for none.
  QelTopOperator(QelGeoFactory* factory, const QelTopData* data, int freezeMode = kFreezeOn,
                 std::unique_ptr<QelExtTopOperator> extension = nullptr);
  QelTopOperator(QelGeoFactory* factory, const QelTopData& data, int freezeMode = kFreezeOn,
                 std::unique_ptr<QelExtTopOperator> extension = nullptr)
      : QelTopOperator(factory, &data, freezeMode, std::move(extension)) {}
  ~QelTopOperator() override;

  /// The operator's own copy; never null.
  QelTopData* GetTopData() { return &_TopData; }
  const QelTopData* GetTopData() const { return &_TopData; }
  QelVyrJournalList* GetJournal() const { return _TopData.GetJournal(); }
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override;
  virtual void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration);

  /// Only stored.
  void SetFreezeMode(int mode) { _FreezeMode = mode; }
  int GetFreezeMode() const { return _FreezeMode; }

  QelVyrOperator* IsTopological() override { return this; }
  bool IsAQelTopOperator() const override { return true; }

  /// Null by default, and null is normal after a good run. A recorded run asks for it too, so it
  /// must give the same body each time.
  virtual QelBody* GetResult() { return nullptr; }
  virtual QelBody* GetResult(QelVyrJournalList* /*journal*/) { return nullptr; }
  /// The two forms of `GetResult`, under the names that the interfaces give them.
  QelBody* GetLiveResult() { return GetResult(); }
  QelBody* GetLiveResult(QelVyrJournalList* journal) { return GetResult(journal); }

  /// The operator's result is one body, and its journal needs no further check.
  bool HasConsistentResult() const { return true; }
  bool GivesBodyAsResult() const { return true; }
  bool BasicCheckJournal() const { return true; }
  bool GivesValidJournalAsResult() const { return false; }

  // ---- Warnings ----

  /// Keeps a copy, after those already kept.
  void AppendWarning(const QelVyrDiagnosis& diagnosis) { _Warnings.push_back(diagnosis); }
  /// In the order appended.
  const std::vector<QelVyrDiagnosis>& GetWarning() const { return _Warnings; }
  void RemoveAllWarning() { _Warnings.clear(); }

  // ---- Flags that are only stored ----

  void EnableCellTracker(bool enable) { _IsCellTrackerEnabled = enable; }
  bool IsCellTrackerEnable() const { return _IsCellTrackerEnabled; }
  void SetFailsafeMode(int mode) { _FailsafeMode = mode; }
  int GetFailsafeMode() const { return _FailsafeMode; }

  // ---- Services of the modeller that the platform does not offer ----
  // They have no effect and answer null or 0; their arguments are not read.

  int CreateManifolds(void* /*context*/ = nullptr) { return 0; }
  void AppendDeclarativeManifoldAgent(void* /*agent*/) {}
  void* GetContextForFastRun() const { return nullptr; }
  void* CreateCellTracker() { return nullptr; }
  void SetVoBTool(void* /*tool*/) {}
  void* GetVoBResults() const { return nullptr; }
  void SetDRepBehavior(int /*behavior*/) {}
  const QelVyrDiagnosis* GetFailsafeDiagnosis() const { return nullptr; }

  // ---- Inputs ----

  /// An override calls `AddInputObject` for each input.
  virtual void RequireDefinitionOfInputAndOutputObjects() {}
  /// Empties the list of inputs and has it filled again.
  void DefineInputAndOutputObjects();
  /// Null and repeats are skipped. The object is borrowed, and the role changes nothing.
  void AddInputObject(const QelGeometry* object, int role = kInputRole);
  const QelListPtrQelGeometry& GetInputObjects() const { return _InputObjects; }
  /// The inputs, defined afresh.
  const QelListPtrQelGeometry& GetInputObjectsForJournal();
  /// Those inputs, defined afresh, that are bodies, in order.
  QelListPtrQelBody ReadInputBodies();
  /// The inputs are defined afresh for each record, so this does nothing.
  void SetFullyDefinedForInputAndOutputObjects(bool /*defined*/) {}

  // ---- Recording and replay ----

  /// Defines the inputs, then writes the configuration, the freeze mode, whether there is a journal
  /// and the inputs. A record without inputs still has a factory.
  void WriteInput(QelVyrStream& stream) override;

  /// Reads what `WriteInput` wrote. The inputs come in the order declared and keep their tags. With
  /// a manager it applies the scale, and gives the scaled factory and the images. `data` owns a new
  /// journal when the operator had one. `outputs` comes back empty and `result` null. A bad stream
  /// raises `QelStreamError`.
  static void LoadInOutput(QelVyrStream& stream, QelGeoFactory*& factory, QelTopData& data,
                           int& freezeMode, QelListPtrQelGeometry& inputs,
                           QelListPtrQelGeometry& outputs, QelBody*& result,
                           QelVyrZmtScaleManager* manager = nullptr);

  /// Takes over a manager made by `new`, or none.
  void SetVyrZmtScaleManager(QelVyrZmtScaleManager* manager);
  QelVyrZmtScaleManager* GetVyrZmtScaleManager() const { return _ZmtScaleManager.get(); }

  /// Writes `GetResult()`, which may be null.
  void WriteTopOutput(QelVyrStream& stream) override;
  /// A new `QelTopCheckJournal` on this operator, its factory, its data and the recorded body at
  /// the scale of the replay, which may be null. The caller deletes it.
  QelVyrCheckJournal* ReadTopOutput(QelVyrStream& stream) override;
  void DumpTopOutput(QelVyrStream& stream, QelVyrOutput& output) override;
  /// Compares the image of the recorded body with the new one by `QelCompareBodies`, at the level
  /// of the operator's configuration.
  bool ValidateTopOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;

 private:
  QelTopData _TopData;
  int _FreezeMode;
  QelListPtrQelGeometry _InputObjects;
  std::unordered_set<const QelGeometry*> _KnownInputs;
  std::unique_ptr<QelVyrZmtScaleManager> _ZmtScaleManager;
  std::vector<QelVyrDiagnosis> _Warnings;
  bool _IsCellTrackerEnabled = false;
  int _FailsafeMode = 0;
};

}  // namespace galvorn
