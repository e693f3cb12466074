#pragma once

#include <functional>
#include <memory>

#include "galvorn/platform/base/string.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelExtVyrReplay;
class QelGeoFactory;
class QelGeoOpTimer;
class QelGeoZmtScaleManager;
class QelVyrOperator;
class QelVyrOutput;
class QelVyrStream;

/// What an operator reads back from the topological output of a record, to check it. The base is
/// empty: each kind of operator derives the journal it needs. The caller of `ReadTopOutput` deletes
/// it.
class QelVyrCheckJournal {
 public:
  QelVyrCheckJournal() = default;
  virtual ~QelVyrCheckJournal();
  QelVyrCheckJournal(const QelVyrCheckJournal&) = delete;
  QelVyrCheckJournal& operator=(const QelVyrCheckJournal&) = delete;
};

/// Whether an operator collects warnings.
enum QelVyrWarning { QelVyrWarningOff = 0, QelVyrWarningOn = 1 };

/// What an operator holds only on demand: its configuration and the scale manager of a replay.
class QelExtGeoOperator {
 public:
  QelExtGeoOperator() = default;
  /// Deletes the scale manager that is still attached.
  virtual ~QelExtGeoOperator();
  QelExtGeoOperator(const QelExtGeoOperator&) = delete;
  QelExtGeoOperator& operator=(const QelExtGeoOperator&) = delete;

  /// Lets the operator keep a reference on the configuration, if its level reaches the threshold.
  static void SetConfig(QelVyrOperator* op, QelSoftwareConfiguration* configuration, int threshold);

  QelSoftwareConfiguration* GetSoftwareConfiguration() const {
    return _Configuration.GetSoftwareConfiguration();
  }
  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) {
    _Configuration.SetSoftwareConfiguration(configuration);
  }

 private:
  friend class QelGeoZmtScaleManager;

  QelFrFConfiguration _Configuration;
  QelGeoZmtScaleManager* _ScaleManager = nullptr;
};

/// The base of operators whose runs can be recorded and replayed.
///
/// An operator may live on the stack, run twice, and run inside another run or a destructor.
/// Recording is off by default and never changes a result. To be recordable an operator needs
/// `GetOperatorId`, `IsRecordable`, `WriteInput`, and a loader named after its identifier:
///
///     extern "C" QelVyrOperator* QelLoadQelExample(QelVyrStream&, short levelOfRuntime,
///                                                  short versionOfStream);
///     QEL_EXPORT_FUNCTION(QelLoadQelExample);
///
/// The loader answers an operator that has not run, or null. The replay driver owns it.
class QelVyrOperator : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelVyrOperator, QelVyrVirtual);

  /// The verdict of a check. For a comparison, both a warning and a failure mean "different".
  enum QelCheckDiagnostic { QelCheckOK = 0, QelCheckWarning = 1, QelCheckKO = 2 };

  using InterruptFunction = std::function<void()>;

  explicit QelVyrOperator(QelGeoFactory* factory = nullptr,
                          std::unique_ptr<QelExtGeoOperator> extension = nullptr);
  ~QelVyrOperator() override;
  QelVyrOperator(const QelVyrOperator&) = delete;
  QelVyrOperator& operator=(const QelVyrOperator&) = delete;

  /// Calls `RunOperator` once and returns its value, which is not a verdict. Errors pass.
  /// A recorded run is `WriteInput`, `RunOperator`, `WriteOutput`, then `WriteTopOutput`.
  virtual int Run();
  /// The computation. The default raises `QelVyrNullError`: override either this or `Run`.
  virtual int RunOperator();
  /// Both call `RunOperator`.
  virtual int RunExactOperator() { return RunOperator(); }
  virtual int RunPolyOperator() { return RunOperator(); }

  QelGeoFactory* GetFactory() const { return _OperatorFactory; }
  void DefineFactory(QelGeoFactory* factory) { _OperatorFactory = factory; }
  /// The extension's configuration; null without one.
  virtual QelSoftwareConfiguration* GetSoftwareConfiguration() const;

  /// The identifier in records: by default the text of `SetOperatorId`, else the class name.
  virtual const QelString* GetOperatorId() const;
  void SetOperatorId(QelString identifier);
  /// Null unless the operator has a timer.
  virtual QelGeoOpTimer* GetTimer() { return nullptr; }

  /// Stores a function that interrupts the run by throwing a `QelError`.
  virtual void EnableInterrupt(InterruptFunction function);
  const InterruptFunction& GetInterruptFunction() const { return _InterruptFunction; }

  void SetWarningMode(QelVyrWarning mode) { _WarningMode = mode; }
  QelVyrWarning GetWarningMode() const { return _WarningMode; }
  /// Two numbers for the operator's own use; 0 at first.
  void SetResultStatus(short status, short detail);
  void GetResultStatus(short& status, short& detail) const;
  /// A serial number that no other operator of the process has.
  unsigned GetSessionIdentifier() const { return _SessionIdentifier; }
  /// 1 when a loader made the operator for a replay, else 0.
  int GetNumberOfReplay() const { return _NumberOfReplay; }

  /// Null until the constructor is given one or `RequireExtensible` makes it. Owned here.
  QelExtGeoOperator* GetExtension() const { return _OperatorExtension.get(); }
  QelExtGeoOperator* RequireExtensible();

  // Recording.

  /// A new replay extension, which `Run` releases, and the two numbers that the loader will be
  /// given. Null when the operator cannot be recorded.
  virtual QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream);
  /// Whether recording under that keep name asks for this operator: by default, its identifier.
  virtual bool IsKeptAs(const QelString& keepName) const;
  /// Writes what the loader reads.
  virtual void WriteInput(QelVyrStream& /*stream*/) {}
  /// Writes what `ValidateOutput` reads.
  virtual void WriteOutput(QelVyrStream& /*stream*/) {}

  // Replaying. A version is the record's version of stream.

  /// Prints the inputs.
  virtual void Dump(QelVyrOutput& /*output*/) {}
  /// Prints the results of this run.
  virtual void DumpOutput(QelVyrOutput& /*output*/) {}
  /// Prints the recorded results.
  virtual void DumpOutput(QelVyrStream& /*stream*/, QelVyrOutput& /*output*/, int /*version*/) {}
  virtual QelCheckDiagnostic CheckInput(QelVyrOutput& /*output*/) { return QelCheckOK; }
  virtual QelCheckDiagnostic CheckOutput(QelVyrOutput& /*output*/) { return QelCheckOK; }
  /// Whether the results of this run are the recorded ones.
  virtual bool ValidateOutput(QelVyrStream& stream, QelVyrOutput& output, int version);

  // For topological operators. The answers here are neutral.

  /// The operator itself when it is topological, else null.
  virtual QelVyrOperator* IsTopological() { return nullptr; }
  virtual bool IsAQelTopOperator() const { return false; }
  virtual bool IsXiv() const { return false; }
  virtual bool IsNotAppli() const { return false; }
  /// The topological result has a stream of its own in the record.
  virtual void WriteTopOutput(QelVyrStream& /*stream*/) {}
  /// A new journal of what the stream recorded, which the caller deletes; null here.
  virtual QelVyrCheckJournal* ReadTopOutput(QelVyrStream& /*stream*/) { return nullptr; }
  virtual void DumpTopOutput(QelVyrStream& /*stream*/, QelVyrOutput& /*output*/) {}
  virtual bool ValidateTopOutput(QelVyrStream& stream, QelVyrOutput& output, int version);
  virtual void DumpObjects(QelVyrOutput& /*output*/, const char* /*title*/, int /*level*/) {}
  virtual void CopyTopOperatorDataPreRunFrom(QelVyrOperator* /*other*/) {}
  virtual void CopyTopOperatorDataPostRunFrom(QelVyrOperator* /*other*/) {}

 private:
  friend class QelExtVyrReplay;

  QelGeoFactory* _OperatorFactory;
  std::unique_ptr<QelExtGeoOperator> _OperatorExtension;
  InterruptFunction _InterruptFunction;
  QelString _GivenIdentifier;
  mutable QelString _ClassIdentifier;
  QelVyrWarning _WarningMode = QelVyrWarningOff;
  short _ResultStatus = 0;
  short _ResultDetail = 0;
  unsigned _SessionIdentifier;
  int _NumberOfReplay = 0;
};

/// The base of geometric operators.
class QelGeoOperator : public QelVyrOperator {
  QEL_DECLARE_CLASS(QelGeoOperator, QelVyrOperator);

  explicit QelGeoOperator(QelGeoFactory* factory = nullptr) : QelVyrOperator(factory) {}
};

}  // namespace galvorn
