#pragma once

#include <memory>

namespace galvorn {

class QelAnalysisOperator;
class QelError;

/// Runs the operator and hands back the platform error it raised, or null when it ran through.
/// Any other exception passes.
std::unique_ptr<QelError> RunCatchingError(QelAnalysisOperator& op);

}  // namespace galvorn
