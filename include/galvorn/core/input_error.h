#pragma once

#include "galvorn/platform/base/error.h"

namespace galvorn {

/// Bad input to a net operator or a curve adaptation. It has the codes and the messages of
/// `QelFrFOpeInputError`, from which it does not derive.
class QelFrFInputError : public QelInputError {
  QEL_DECLARE_ERROR(QelFrFInputError, QelInputError);
  QEL_ERROR_FROM_CODE(QelFrFInputError, QelInputError);

  void GetErrorTable(unsigned* count, const QelErrDsc** table) const override {
    QelFrFOpeInputError::GetOperatorErrorTable(count, table);
  }
};

}  // namespace galvorn
