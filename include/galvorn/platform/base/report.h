#pragma once

#include <stdexcept>

#include "galvorn/platform/base/source_position.h"

namespace galvorn {

/// What a report is about. Valid runs make reports too: one is no proof of a fault.
enum class QelReportKind { kNull, kError, kDebug, kFatal };

/// Receives every report of the process. It must not throw.
using QelReportHandler = void (*)(QelReportKind kind, const char* text, QelSourcePosition position);

/// Installs a handler and gives back the former one. Null installs the default handler, which
/// traces one line for null and fatal reports and nothing for the others.
QelReportHandler QelSetReportHandler(QelReportHandler handler);

/// Reports a null pointer and returns. The caller goes on with a neutral answer.
void QelVyrnull(QelSourcePosition position = QelSourcePosition::Current());

/// Reports a null pointer, then throws `QelVyrNullError`.
[[noreturn]] void QelVyrRaiseNull(QelSourcePosition position = QelSourcePosition::Current());

/// Reports an unexpected situation and returns. Neither allocates nor locks.
void qelvyrerror(QelSourcePosition position = QelSourcePosition::Current());

/// A place for a breakpoint: reports and returns.
void qelvyrerrordebug(QelSourcePosition position = QelSourcePosition::Current());

/// Reports only while `flag` is 0, then sets it.
void qelvyrerrordebug(int& flag, QelSourcePosition position = QelSourcePosition::Current());

/// A place for a breakpoint that a run may reach many times: reports and returns.
void qelvyrerrordebugoneshotormore(QelSourcePosition position = QelSourcePosition::Current());

/// Marks a slow path. It does nothing.
template <class... Arguments>
void qelcxslownoslowoneshot(const Arguments&...) {}

/// A broken invariant. It is no `QelError`, so that no operator's handler drops it.
class QelAssertionFailure : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

/// Reports a broken invariant, then throws `QelAssertionFailure` with that text.
[[noreturn]] void QelFatalError(const char* text,
                                QelSourcePosition position = QelSourcePosition::Current());

/// Checks an invariant, in every build.
#define QEL_ASSERT(condition) \
  ((condition) ? void() : ::galvorn::QelFatalError("AssertionFailed:" #condition))

/// Takes the place of the report handler while it lives, and counts. Counters nest.
class QelReportCounter {
 public:
  QelReportCounter();
  ~QelReportCounter();
  QelReportCounter(const QelReportCounter&) = delete;
  QelReportCounter& operator=(const QelReportCounter&) = delete;

  /// The number of reports of that kind since construction.
  int GetCount(QelReportKind kind) const;

 private:
  static constexpr int kKindCount = 4;

  QelReportHandler _Former;
  int _CountAtStart[kKindCount];
};

}  // namespace galvorn
