#pragma once

#include <memory>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/unknown.h"
#include "galvorn/platform/replay/operator.h"
#include "galvorn/platform/replay/record.h"

namespace galvorn {

class ReplayFactories;

/// The signature of every operator loader. See `QelVyrOperator`.
using QelOperatorLoader = QelVyrOperator*(QelVyrStream& stream, short levelOfRuntime,
                                          short versionOfStream);

inline constexpr IID IID_QelIVyrStreamFactory = GUID::FromName("QelIVyrStreamFactory");

/// How the replay driver reaches a library's `QelExtVyrReplay`, whose operations these are.
class QelIVyrStreamFactory : public QelBaseUnknown {
  QEL_DECLARE_INTERFACE(QelIVyrStreamFactory, QelBaseUnknown);

  virtual const char* GetShortName() const = 0;
  virtual bool GetRecording() const = 0;
  virtual void SetRecording(bool recording) = 0;
  virtual bool GetReplaying() const = 0;
  virtual void SetReplaying(bool replaying) = 0;
  virtual const char* GetOperatorString() const = 0;
  virtual void GetSharedlibOfOperator(const char* identifier, char*& name) = 0;
  virtual long GetAvailableOperators(QelListValQelString& identifiers) = 0;
  virtual void WriteOperator(QelVyrOperator& op, short levelOfRuntime, short versionOfStream) = 0;
  virtual QelVyrOperator* ReadOperator(const QelVyrRecord& record) = 0;
  virtual QelExtVyrReplay* GetVyrExtension() = 0;
};

/// Writes or reads one record, and owns the factories that its geometry is read into.
///
/// A library derives from it to say where its loaders are.
class QelExtVyrReplay : public QelBaseUnknown {
  QEL_DECLARE_COMPONENT(QelExtVyrReplay, QelBaseUnknown);

  QelExtVyrReplay();
  ~QelExtVyrReplay() override;

  /// The class name.
  virtual const char* GetShortName() const { return IsA(); }
  virtual bool GetRecording() const { return _IsRecording; }
  virtual void SetRecording(bool recording) { _IsRecording = recording; }
  virtual bool GetReplaying() const { return _IsReplaying; }
  virtual void SetReplaying(bool replaying) { _IsReplaying = replaying; }
  /// The operator identifier of the current record.
  virtual const char* GetOperatorString() const { return _Record.operatorId.c_str(); }
  /// The library that exports the operator's loader, as a `new[]` text that the caller frees.
  /// Null here.
  virtual void GetSharedlibOfOperator(const char* identifier, char*& name);
  /// Appends the library's identifiers and answers 0. For information: loaders are found by name.
  virtual long GetAvailableOperators(QelListValQelString& identifiers);
  virtual QelExtVyrReplay* GetVyrExtension() { return this; }
  /// Every library uses the same record format.
  virtual bool HasOwnFormat() const { return false; }

  // Recording.

  /// Starts a record and writes the operator's input.
  virtual void WriteOperator(QelVyrOperator& op, short levelOfRuntime, short versionOfStream);
  /// Completes the record of a run that returned `value`, with the operator's outputs.
  virtual void Write(QelVyrOperator& op, int value);
  /// Completes the record of a run that raised.
  virtual void Write(QelVyrOperator& op, const QelError& error);
  const QelVyrRecord& GetRecord() const { return _Record; }

  // Replaying.

  /// `Read`, then `MakeOperator`.
  virtual QelVyrOperator* ReadOperator(const QelVyrRecord& record);
  /// Takes a record and opens its input.
  virtual void Read(const QelVyrRecord& record);
  /// Calls the loader "QelLoad" + identifier. The caller owns the operator, which is null when
  /// there is no such loader or the loader answers null.
  virtual QelVyrOperator* MakeOperator();

  /// These call the operator's `Dump`, `CheckInput`, `CheckOutput` and `DumpOutput`.
  virtual void DumpDefinition(QelVyrOperator& op, QelVyrOutput& output);
  virtual QelVyrOperator::QelCheckDiagnostic CheckInputBeforeRun(QelVyrOperator& op,
                                                                 QelVyrOutput& output);
  virtual QelVyrOperator::QelCheckDiagnostic CheckOutputAfterRun(QelVyrOperator& op,
                                                                 QelVyrOutput& output);
  virtual void DumpResultAfterRun(QelVyrOperator& op, QelVyrOutput& output);
  /// Lets the operator print the recorded output, from a fresh reading of it.
  virtual void DumpReference(QelVyrOperator& op, QelVyrOutput& output);
  /// Lets the operator compare its results with a fresh reading of both recorded outputs.
  virtual bool ValidateReference(QelVyrOperator& op, QelVyrOutput& output);

  /// The scale of the run over the recorded scale; 1 at first. Raises `QelInputError` 0x20008
  /// unless it is finite and positive.
  void SetScaleRatio(double ratio);
  double GetScaleRatio() const { return _ScaleRatio; }

  /// Frees the factories that were read into, and their scaled twins.
  virtual void Close();

  /// Writes the level of a configuration, or that there is none.
  static void StreamConfig(const QelSoftwareConfiguration* configuration, QelMathStream& stream);
  /// The shared configuration of the level that was written, or null. The caller may take a
  /// reference on it, release it or do neither.
  static QelSoftwareConfiguration* UnStreamConfig(QelMathStream& stream);

 private:
  friend class ReplayFactories;

  QelVyrRecord _Record;
  std::unique_ptr<ReplayFactories> _Factories;
  std::unique_ptr<QelVyrStream> _Input;
  double _ScaleRatio = 1.0;
  bool _IsRecording = false;
  bool _IsReplaying = false;
};

/// There is one build version, so there is nothing to force.
inline void QelExtVyrReplayForceUnstreamVersion(int /*force*/, int /*version*/ = 0) {}

}  // namespace galvorn
