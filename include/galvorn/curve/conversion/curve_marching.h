#pragma once

#include <array>

#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/numerics/function/vectorial_function.h"

namespace galvorn {

class QelMathFunctionX;

/// A curve as a vectorial function on its current limits, to be sampled. It holds the curve.
///
/// Dimension 2 gives (u, v) of a p-curve; any other gives (x, y, z).
class QelCurveMarching : public QelMathVectorialFunctionX {
 public:
  /// A null curve, or dimension 2 for a curve without support, raises `QelVyrNullError`.
  QelCurveMarching(QelSoftwareConfiguration* configuration, const QelCurve* curve, int dimension,
                   const QelTolerance& tolerance);
  QelCurveMarching(const QelCurve* curve, int dimension);

  /// The value and the first two derivatives are exact.
  bool IsOption(int mask) const override;

  using QelMathVectorialFunctionX::Eval;
  void Eval(double t, double* out) const override;
  void EvalFirstDeriv(double t, double* out) const override;
  void EvalSecondDeriv(double t, double* out) const override;

 private:
  void Init(const QelCurve* curve, int dimension);

  QelHold<QelCurve> _Curve;
  std::array<const QelMathFunctionX*, 3> _Coordinates{};  ///< the curve's; the third may be null
};

}  // namespace galvorn
