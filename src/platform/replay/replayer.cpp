/*
 * Replays a recorded operator and judges its outcome against the record. One replayer is taken
 * through loading, running and validating, with a dump when the results differ; running needs a
 * loaded operator, and validating needs a run as well. The replayer carries the extension, the
 * operator and the last value or error from step to step. An error that the operator raises while
 * it runs is kept as part of the outcome, whereas a stream error from loading or comparing passes
 * up to QelReplay, which reports a bad record.
 */
#include "galvorn/platform/replay/replayer.h"

#include "galvorn/platform/base/dictionary.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/stream/configuration.h"
#include "platform/replay/recording.h"

namespace galvorn {
namespace {

/// A new stream factory of that class, through the dictionary; null when there is none.
QelRef<QelIVyrStreamFactory> CreateStreamFactory(const QelString& className) {
  const auto creator = QelRef<QelICreateInstance>::Adopt(
      QelDictionary::Create<QelICreateInstance>(className.c_str()));
  void* created = nullptr;
  if (!creator || creator->CreateInstance(&created) != kQelSuccess || !created) return nullptr;
  // Adopt takes over the reference that CreateInstance handed out, and Query then asks the object
  // for the interface that is wanted.
  return QelRef<QelBaseUnknown>::Adopt(static_cast<QelBaseUnknown*>(created))
      ->Query<QelIVyrStreamFactory>();
}

void PrintOutcome(QelVyrOutput& output, const std::optional<QelVyrRecordedError>& error,
                  int value) {
  if (error) {
    output << "raised " << error->className << ' ' << error->code << ' ' << error->messageId;
  } else {
    output << "returned " << value;
  }
}

/// Loads the operator; otherwise tells the output why not. A stream error passes.
bool TryLoad(QelVyrReplayer& replayer, const QelVyrRecord& record, QelVyrOutput& output) {
  // Handlers are tried in order, so the one for stream errors has to stand before the general one.
  // Otherwise a damaged record would be reported as NotLoaded instead of BadRecord.
  try {
    if (replayer.Load()) return true;
    output << "No loader of " << record.streamFactory << " makes a " << record.operatorId << '\n';
  } catch (const QelStreamError&) {
    throw;
  } catch (const QelError& error) {
    output << "The loader of " << record.operatorId << " raised " << error.what() << '\n';
  }
  return false;
}

/// Runs and judges a loaded operator. A stream error passes; any other error means "different".
QelReplayResult RunAndJudge(QelVyrReplayer& replayer, QelVyrOutput& output) {
  try {
    replayer.Run(output);
    if (!replayer.Validate(output)) {
      replayer.Dump(output);
      return QelReplayResult::Different;
    }
  } catch (const QelStreamError&) {
    throw;
  } catch (const QelError& error) {
    output << "The comparison raised " << error.what() << '\n';
    return QelReplayResult::Different;
  }
  // The operator's check counts only once the result matches: a run that both differs and fails
  // the check is reported as Different.
  if (replayer.GetOutputCheck() != QelVyrOperator::QelCheckKO) return QelReplayResult::Same;
  output << "The result is the recorded one, but it fails the operator's check\n";
  return QelReplayResult::CheckFailed;
}

}  // namespace

QelVyrReplayer::QelVyrReplayer(QelVyrRecord record, double ratio)
    : _Suspension(std::make_unique<RecordingSuspension>()),
      _Record(std::move(record)),
      _Ratio(ratio) {
  // The temporary extension exists just to have the ratio examined. QelReplay builds the replayer
  // outside its try block, so an error from here reaches the caller and does not become a replay
  // result.
  QelExtVyrReplay().SetScaleRatio(ratio);  // A bad ratio is the caller's fault, not the loader's.
}

QelVyrReplayer::~QelVyrReplayer() {
  // The operator goes before the extension is closed, because closing drops the factories that its
  // objects were read into.
  _Operator.reset();
  if (_Extension) _Extension->Close();
}

QelVyrOperator* QelVyrReplayer::Load() {
  // Once there is an extension, a further call returns what the first one produced, even null, and
  // does not read the record again. Without an extension the search for the stream factory is
  // repeated.
  if (_Extension) return _Operator.get();

  const QelRef<QelIVyrStreamFactory> factory = CreateStreamFactory(_Record.streamFactory);
  if (factory) _Extension = QelRef<QelExtVyrReplay>::Share(factory->GetVyrExtension());
  if (!_Extension) return nullptr;

  // The ratio has to be in place before ReadOperator, so that it already holds while the
  // operator's inputs are read.
  _Extension->SetScaleRatio(_Ratio);
  factory->SetReplaying(true);
  _Operator.reset(factory->ReadOperator(_Record));
  return _Operator.get();
}

void QelVyrReplayer::Run(QelVyrOutput& output) {
  QelVyrOperator& op = LoadedOperator();
  const QelEvaluationsAtLevel level(GetVyrLevel(op.GetSoftwareConfiguration()));
  _InputCheck = _Extension->CheckInputBeforeRun(op, output);
  _Error.reset();
  try {
    _Value = op.Run();
  } catch (const QelError& error) {
    // The clone outlives this handler, so Validate can compare it with the record later. There is
    // then no output to check, and the output check below is skipped.
    _Error = error.Clone();
  }
  _HasRun = true;
  if (!_Error) _OutputCheck = _Extension->CheckOutputAfterRun(op, output);
}

bool QelVyrReplayer::Validate(QelVyrOutput& output) {
  QelVyrOperator& op = LoadedOperator();
  const QelEvaluationsAtLevel level(GetVyrLevel(op.GetSoftwareConfiguration()));
  if (!_HasRun) throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidGetUse, "Run", "Validate");

  std::optional<QelVyrRecordedError> error;
  if (_Error) error = QelVyrRecordedError::Of(*_Error);
  // Values count only when neither side raised an error. A run that returns 1 against a recorded 0
  // fails here, as does an error on one side alone; two equal errors pass whatever the values are.
  if (error != _Record.error || (!error && _Value != _Record.value)) {
    output << "The run ";
    PrintOutcome(output, error, _Value);
    output << ", but the recorded one ";
    PrintOutcome(output, _Record.error, _Record.value);
    output << '\n';
    return false;
  }
  // A matching error leaves no result to compare, so the reference is consulted only after a run
  // that returned.
  if (error || _Extension->ValidateReference(op, output)) return true;
  output << "The result differs from the recorded one\n";
  return false;
}

void QelVyrReplayer::Dump(QelVyrOutput& output) {
  QelVyrOperator& op = LoadedOperator();
  // This comes after the operator is fetched, so dumping without a loaded operator raises an error
  // even when the output is inactive.
  if (!output.IsActive()) return;
  const QelEvaluationsAtLevel level(GetVyrLevel(op.GetSoftwareConfiguration()));
  output << "Definition of " << _Record.operatorId << ":\n";
  _Extension->DumpDefinition(op, output);
  output << "Recorded result:\n";
  _Extension->DumpReference(op, output);
  output << "Result of this run:\n";
  if (_HasRun && !_Error) _Extension->DumpResultAfterRun(op, output);
}

QelVyrOperator& QelVyrReplayer::LoadedOperator() const {
  if (!_Operator) throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidGetUse, "Load", "Run");
  return *_Operator;
}

QelReplayResult QelReplay(const QelVyrRecord& record, QelVyrOutput& output, double ratio) {
  QelVyrReplayer replayer(record, ratio);
  try {
    if (!TryLoad(replayer, record, output)) return QelReplayResult::NotLoaded;
    return RunAndJudge(replayer, output);
  } catch (const QelStreamError& error) {
    output << "The record cannot be read: " << error.GetParameter(1) << '\n';
    return QelReplayResult::BadRecord;
  }
}

}  // namespace galvorn
