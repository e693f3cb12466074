/*
 * Passes reports to a single replaceable handler, held in an atomic so that threads may exchange
 * it. The raising functions pair a kind with a text and call Report; QelVyrRaiseNull and
 * QelFatalError then throw once the handler has returned. A QelReportCounter swaps in a handler
 * that only counts, and puts the former one back when it ends.
 */
#include "galvorn/platform/base/report.h"

#include <atomic>
#include <iterator>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"

namespace galvorn {
namespace {

void TraceSeriousReport(QelReportKind kind, const char* text, QelSourcePosition position) {
  if (kind != QelReportKind::kNull && kind != QelReportKind::kFatal) return;
  QelVyrOutput::GetOut() << text << " at " << position.file << ':' << position.line << '\n';
}

// Constant initialisation lets static initialisers elsewhere report before the dynamic
// initialisation of this unit has run.
constinit std::atomic<QelReportHandler> currentHandler = TraceSeriousReport;

/// The reports of each kind that any counter has seen.
constinit std::atomic<int> countedReports[static_cast<int>(QelReportKind::kFatal) + 1] = {};

void CountReport(QelReportKind kind, const char* /*text*/, QelSourcePosition /*position*/) {
  // The kind is the index, so its values must lie between 0 and kFatal.
  ++countedReports[static_cast<int>(kind)];
}

void Report(QelReportKind kind, const char* text, QelSourcePosition position) {
  currentHandler.load()(kind, text, position);
}

}  // namespace

QelReportHandler QelSetReportHandler(QelReportHandler handler) {
  return currentHandler.exchange(handler ? handler : TraceSeriousReport);
}

void QelVyrnull(QelSourcePosition position) {
  Report(QelReportKind::kNull, "Null pointer", position);
}

void QelVyrRaiseNull(QelSourcePosition position) {
  QelVyrnull(position);
  throw QelVyrNullError(position);
}

void qelvyrerror(QelSourcePosition position) {
  Report(QelReportKind::kError, "Unexpected situation", position);
}

void qelvyrerrordebug(QelSourcePosition position) {
  Report(QelReportKind::kDebug, "Debug point", position);
}

void qelvyrerrordebug(int& flag, QelSourcePosition position) {
  if (flag != 0) return;
  qelvyrerrordebug(position);
  // Set after the report, so a handler that throws leaves the flag 0 and the next call reports
  // again.
  flag = 1;
}

void qelvyrerrordebugoneshotormore(QelSourcePosition position) { qelvyrerrordebug(position); }

void QelFatalError(const char* text, QelSourcePosition position) {
  if (!text) text = "";
  Report(QelReportKind::kFatal, text, position);
  throw QelAssertionFailure(text);
}

QelReportCounter::QelReportCounter() : _Former(QelSetReportHandler(CountReport)) {
  static_assert(std::size(countedReports) == kKindCount);
  for (int kind = 0; kind < kKindCount; ++kind) _CountAtStart[kind] = countedReports[kind];
}

QelReportCounter::~QelReportCounter() { QelSetReportHandler(_Former); }

int QelReportCounter::GetCount(QelReportKind kind) const {
  const int index = static_cast<int>(kind);
  // The totals are shared and never reset: with 5 at the start and 7 now, the count is 2.
  return countedReports[index] - _CountAtStart[index];
}

}  // namespace galvorn
