#pragma once

#include <optional>
#include <vector>

#include "galvorn/platform/base/string.h"
#include "galvorn/platform/stream/math_stream.h"

namespace galvorn {

class QelError;

/// What a record keeps of an error.
struct QelVyrRecordedError {
  QelString className;
  unsigned code = 0;
  QelString messageId;

  static QelVyrRecordedError Of(const QelError& error);
  bool operator==(const QelVyrRecordedError&) const = default;
};

/// One run of an operator, complete enough to be run again in another process.
///
/// Each of its three streams is read into a factory of its own, so a curve that was changed in
/// place may bear one tag in the input and the output.
struct QelVyrRecord {
  QelString operatorId;
  QelString streamFactory;  ///< the class name of the replay extension
  short levelOfRuntime = 0;
  short versionOfStream = 0;
  QelBytes input;
  QelBytes output;     ///< empty when the run raised
  QelBytes topOutput;  ///< empty when the run raised
  int value = 0;       ///< what the run returned
  std::optional<QelVyrRecordedError> error;

  /// The record as it is kept in a file.
  QelBytes ToBytes() const;
  /// Checks the magic number, the lengths and a CRC-32; raises `QelStreamError` for bad bytes.
  static QelVyrRecord FromBytes(const QelBytes& bytes);

  bool operator==(const QelVyrRecord&) const = default;
};

/// What was recorded between `QelVyrReplayRecord::Start` and `Stop`.
struct QelVyrRecording {
  std::vector<QelVyrRecord> records;  ///< in the order of the runs
  int failedCount = 0;                ///< the runs whose data could not be written
};

/// The switch of recording. Each thread has its own. It is suspended during a replay.
class QelVyrReplayRecord {
 public:
  /// Without a keep name, records each outermost recordable run. With one, records only the
  /// operator of that name, also inside other operators.
  static void Start(const char* keepName = nullptr);
  /// Turns recording off and hands the records over.
  static QelVyrRecording Stop();

  /// Null unless recording with a keep name.
  static const char* GetKeepName();
  /// Non-zero while recording.
  static int GetRecordMode();

  /// The switch needs no preparation.
  static bool IsInitialised() { return true; }
  static void InitIsRequired() {}
};

}  // namespace galvorn
