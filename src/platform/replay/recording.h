#pragma once

namespace galvorn {

class QelVyrOperator;

/// Calls `RunOperator`, and records the run if this thread's switch asks for it.
int RunAndRecord(QelVyrOperator& op);

/// Hides this thread's recording switch while it lives.
class RecordingSuspension {
 public:
  RecordingSuspension();
  ~RecordingSuspension();
  RecordingSuspension(const RecordingSuspension&) = delete;
  RecordingSuspension& operator=(const RecordingSuspension&) = delete;
};

}  // namespace galvorn
