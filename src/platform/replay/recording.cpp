#include "platform/replay/recording.h"

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/replay/replay_extension.h"

namespace galvorn {
namespace {

/// What every run tests. It needs no construction, which keeps that test cheap.
struct Switch {
  bool isOn = false;
  bool isRunOpen = false;
  int suspensions = 0;

  bool IsActive() const { return isOn && suspensions == 0; }
};

constinit thread_local Switch recordingSwitch;
thread_local std::optional<QelString> keptName;
thread_local QelVyrRecording recording;

/// The record of one run. After a write has failed, it skips the others.
class OpenRecord {
 public:
  OpenRecord(QelVyrOperator& op, QelRef<QelExtVyrReplay> extension)
      : _Operator(op), _Extension(std::move(extension)) {
    _Extension->SetRecording(true);
    recordingSwitch.isRunOpen = true;
  }
  ~OpenRecord() { recordingSwitch.isRunOpen = false; }
  OpenRecord(const OpenRecord&) = delete;
  OpenRecord& operator=(const OpenRecord&) = delete;

  void WriteInput(short levelOfRuntime, short versionOfStream) {
    Attempt([&] { _Extension->WriteOperator(_Operator, levelOfRuntime, versionOfStream); });
  }

  /// The outcome is the run's value or its error.
  template <class Outcome>
  void Complete(const Outcome& outcome) {
    Attempt([&] {
      _Extension->Write(_Operator, outcome);
      recording.records.push_back(_Extension->GetRecord());
    });
  }

 private:
  template <class Writing>
  void Attempt(Writing writing) {
    if (_HasFailed) return;
    try {
      writing();
    } catch (const QelError& error) {
      _HasFailed = true;
      ++recording.failedCount;
      QelVyrOutput::GetOut() << "The run of " << _Extension->GetOperatorString()
                             << " is not recorded: " << error.what() << '\n';
    }
  }

  QelVyrOperator& _Operator;
  QelRef<QelExtVyrReplay> _Extension;
  bool _HasFailed = false;
};

bool IsWanted(const QelVyrOperator& op) {
  return recordingSwitch.IsActive() && !recordingSwitch.isRunOpen &&
         (!keptName || op.IsKeptAs(*keptName));
}

}  // namespace

int RunAndRecord(QelVyrOperator& op) {
  if (!IsWanted(op)) return op.RunOperator();

  short levelOfRuntime = 0;
  short versionOfStream = 0;
  auto extension = QelRef<QelExtVyrReplay>::Adopt(op.IsRecordable(levelOfRuntime, versionOfStream));
  if (!extension) return op.RunOperator();

  OpenRecord record(op, std::move(extension));
  record.WriteInput(levelOfRuntime, versionOfStream);
  int value = 0;
  try {
    value = op.RunOperator();
  } catch (const QelError& error) {
    record.Complete(error);
    throw;
  }
  record.Complete(value);
  return value;
}

RecordingSuspension::RecordingSuspension() { ++recordingSwitch.suspensions; }

RecordingSuspension::~RecordingSuspension() { --recordingSwitch.suspensions; }

void QelVyrReplayRecord::Start(const char* keepName) {
  keptName = keepName ? std::optional<QelString>(keepName) : std::nullopt;
  recording = {};
  recordingSwitch.isOn = true;
}

QelVyrRecording QelVyrReplayRecord::Stop() {
  recordingSwitch.isOn = false;
  keptName.reset();
  return std::exchange(recording, {});
}

const char* QelVyrReplayRecord::GetKeepName() {
  return recordingSwitch.IsActive() && keptName ? keptName->c_str() : nullptr;
}

int QelVyrReplayRecord::GetRecordMode() { return recordingSwitch.IsActive() ? 1 : 0; }

}  // namespace galvorn
