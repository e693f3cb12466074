/*
 * Set-up of an interpolation object and the squared distance it measures between two points.
 */
#include "galvorn/platform/numerics/solver/interpolation.h"

#include "galvorn/platform/math/checks.h"
#include "platform/numerics/function/rows.h"

namespace galvorn {

// Only the address of the tolerance is taken, so the caller's object has to outlive this one.
QelMathInterpol::QelMathInterpol(QelSoftwareConfiguration* configuration, int dimension,
                                 double squaredTolerance, const QelTolerance& tolerance)
    : _Dimension(QelMathCheckedSize(dimension)),
      _SquaredTolerance(squaredTolerance),
      _Tolerance(&tolerance),
      _Configuration(configuration) {}

QelSoftwareConfiguration* QelMathInterpol::GetSoftwareConfiguration() const {
  return _Configuration.GetSoftwareConfiguration();
}

void QelMathInterpol::ForceConfig() {
  // A configuration already present is kept, which makes repeated calls harmless.
  if (GetSoftwareConfiguration()) return;
  _Configuration.SetSoftwareConfiguration(GetVyrSoftwareConfiguration(0));
}

double QelMathInterpol::GetSquare3DDistance(const double* a, const double* b) const {
  return numerics::LargestSquared3DNorm(_Dimension, [&](int i) { return a[i] - b[i]; });
}

}  // namespace galvorn
