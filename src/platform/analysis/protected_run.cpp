/*
 * Runs an operator and returns a caller-owned clone of a thrown QelError, or null; other
 * exceptions pass through.
 */
#include "galvorn/platform/analysis/protected_run.h"

#include "galvorn/platform/analysis/analysis_operator.h"
#include "galvorn/platform/base/error.h"

namespace galvorn {

std::unique_ptr<QelError> RunCatchingError(QelAnalysisOperator& op) {
  try {
    op.Run();
  } catch (const QelError& error) {
    return error.Clone();
  }
  return nullptr;
}

}  // namespace galvorn
