#pragma once

#include "galvorn/platform/spline/multiform.h"

namespace galvorn {

/// The multiform that operators exchange. It adds no data: every constructor and member is that
/// of `QelMathNurbsMultiForm`, where the conventions are.
class QelFrFNurbsMultiForm : public QelMathNurbsMultiForm {
 public:
  using QelMathNurbsMultiForm::QelMathNurbsMultiForm;
  QelFrFNurbsMultiForm() = default;
  /// A copy of any multiform.
  QelFrFNurbsMultiForm(const QelMathNurbsMultiForm& other) : QelMathNurbsMultiForm(other) {}
};

}  // namespace galvorn
