#pragma once

#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/bipar.h"

namespace galvorn {

/// The bipar that operators exchange. It adds no data: every constructor and member is that of
/// `QelMathNurbsBipar`, where the conventions are.
class QelFrFNurbsBipar : public QelMathNurbsBipar {
 public:
  using QelMathNurbsBipar::QelMathNurbsBipar;
  QelFrFNurbsBipar() = default;
  /// A copy of any bipar.
  QelFrFNurbsBipar(const QelMathNurbsBipar& other) : QelMathNurbsBipar(other) {}
};

}  // namespace galvorn
