#pragma once

#include <memory>

#include "galvorn/platform/base/error.h"

namespace galvorn {

/// Holds the first error of a procedure until it chooses to raise it. Unraised, it is dropped.
class QelReturnManager {
 public:
  /// Keeps a copy of the error, unless one is already held.
  void SetError(const QelError& error) {
    if (!_Error) _Error = error.Clone();
  }
  /// Keeps a `QelVyrNullError`, unless an error is already held.
  void SetNullError(QelSourcePosition position = QelSourcePosition::Current()) {
    SetError(QelVyrNullError(position));
  }
  bool HasError() const { return _Error != nullptr; }
  /// Throws the held error, if any, from the place where it arose.
  void RaiseIfError() const {
    if (_Error) _Error->Throw({_Error->GetSourceFile(), _Error->GetSourceLine()});
  }

 private:
  std::unique_ptr<QelError> _Error;
};

}  // namespace galvorn
