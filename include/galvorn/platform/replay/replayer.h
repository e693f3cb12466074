#pragma once

#include <memory>

#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/replay/replay_extension.h"

namespace galvorn {

class RecordingSuspension;

/// Runs a record again, step by step. `QelReplay` does it in one call.
///
/// While it lives, `QelVyrIsUnderZmt::IsUnderZmt()` is true and recording is suspended. Its run,
/// checks and dumps evaluate splines and find the feet of points as the build of the operator's
/// level did (`QelEvaluationsAtLevel`).
class QelVyrReplayer {
 public:
  /// The ratio is the scale of the run over the recorded scale.
  explicit QelVyrReplayer(QelVyrRecord record, double ratio = 1.0);
  /// Deletes the operator, then frees all the geometry of the replay.
  ~QelVyrReplayer();
  QelVyrReplayer(const QelVyrReplayer&) = delete;
  QelVyrReplayer& operator=(const QelVyrReplayer&) = delete;

  /// Makes the operator, which stays owned here. Null when the record's stream factory or loader is
  /// unknown, or the loader answers null. An error of the loader passes.
  QelVyrOperator* Load();

  /// Checks the input, runs the loaded operator, and checks the output unless the run raised.
  /// The run's value or `QelError` is kept.
  void Run(QelVyrOutput& output);
  int GetValue() const { return _Value; }
  /// Null unless the run raised.
  const QelError* GetError() const { return _Error.get(); }
  QelVyrOperator::QelCheckDiagnostic GetInputCheck() const { return _InputCheck; }
  QelVyrOperator::QelCheckDiagnostic GetOutputCheck() const { return _OutputCheck; }

  /// Whether the run gave the recorded value and outputs, or raised the recorded error.
  /// Call it once: an operator may give its results up while it compares them.
  bool Validate(QelVyrOutput& output);

  /// Prints the operator's definition, the recorded result and the result of this run.
  void Dump(QelVyrOutput& output);

 private:
  QelVyrOperator& LoadedOperator() const;

  QelVyrIsUnderZmt::Scope _UnderHarness{true};
  std::unique_ptr<RecordingSuspension> _Suspension;
  QelVyrRecord _Record;
  double _Ratio;
  QelRef<QelExtVyrReplay> _Extension;
  std::unique_ptr<QelVyrOperator> _Operator;
  std::unique_ptr<QelError> _Error;
  int _Value = 0;
  bool _HasRun = false;
  QelVyrOperator::QelCheckDiagnostic _InputCheck = QelVyrOperator::QelCheckOK;
  QelVyrOperator::QelCheckDiagnostic _OutputCheck = QelVyrOperator::QelCheckOK;
};

/// How a replay ended.
enum class QelReplayResult {
  Same,         ///< as strong as the operator's `ValidateOutput`, which may accept anything
  Different,    ///< another value, output or error
  CheckFailed,  ///< the same, but the operator's output check fails
  NotLoaded,    ///< no stream factory, no loader, or the loader gave no operator
  BadRecord,    ///< a stream of the record cannot be read
};

/// Loads, runs and validates a record. Unless the result is `Same`, the output is told why.
QelReplayResult QelReplay(const QelVyrRecord& record, QelVyrOutput& output, double ratio = 1.0);

}  // namespace galvorn
