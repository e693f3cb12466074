/*
 * Presents a curve as a vector function of its parameter, giving position and first and second
 * derivatives. Construction fetches one scalar function per coordinate and takes the curve's
 * current limits as the domain; the evaluators then query those functions one by one. In dimension
 * 2 the third function is null and the third output slot is not written.
 */
#include "galvorn/curve/conversion/curve_marching.h"

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/numerics/function/function_x.h"

namespace galvorn {

// Any dimension other than 2 is treated as 3, here and in Init alike, so the base class and the
// coordinates agree.
QelCurveMarching::QelCurveMarching(QelSoftwareConfiguration* configuration, const QelCurve* curve,
                                   int dimension, const QelTolerance& tolerance)
    : QelMathVectorialFunctionX(configuration, dimension == 2 ? 2 : 3, tolerance) {
  Init(curve, dimension);
}

QelCurveMarching::QelCurveMarching(const QelCurve* curve, int dimension)
    : QelMathVectorialFunctionX(nullptr, dimension == 2 ? 2 : 3, QelGetDefaultTolerance()) {
  Init(curve, dimension);
}

void QelCurveMarching::Init(const QelCurve* curve, int dimension) {
  if (!curve) QelVyrRaiseNull();
  _Curve.Reset(curve);
  if (dimension == 2) {
    const QelPCurve* const pcurve = QelCast<QelPCurve>(curve);
    // Dimension 2 needs a curve that has u and v equations; another kind of curve is raised as
    // null.
    if (!pcurve) QelVyrRaiseNull();
    pcurve->GetUVEquations(_Coordinates[0], _Coordinates[1]);
    _Coordinates[2] = nullptr;
  } else {
    curve->GetEquations(_Coordinates[0], _Coordinates[1], _Coordinates[2]);
  }
  const QelCrvLimits limits = curve->GetLimits();
  SetDomain(QelMathInterval(limits.GetLowValue(), limits.GetHighValue()));
}

// Accepts masks made only of the three lowest bits: 5 passes, 8 does not, and 0 passes too.
bool QelCurveMarching::IsOption(int mask) const { return mask == (mask & 7); }

void QelCurveMarching::Eval(double t, double* out) const {
  if (!_Coordinates[0] || !_Coordinates[1]) QelVyrRaiseNull();
  out[0] = _Coordinates[0]->Eval(t);
  out[1] = _Coordinates[1]->Eval(t);
  if (_Coordinates[2]) out[2] = _Coordinates[2]->Eval(t);
}

void QelCurveMarching::EvalFirstDeriv(double t, double* out) const {
  if (!_Coordinates[0] || !_Coordinates[1]) QelVyrRaiseNull();
  out[0] = _Coordinates[0]->EvalFirstDeriv(t);
  out[1] = _Coordinates[1]->EvalFirstDeriv(t);
  if (_Coordinates[2]) out[2] = _Coordinates[2]->EvalFirstDeriv(t);
}

void QelCurveMarching::EvalSecondDeriv(double t, double* out) const {
  if (!_Coordinates[0] || !_Coordinates[1]) QelVyrRaiseNull();
  out[0] = _Coordinates[0]->EvalSecondDeriv(t);
  out[1] = _Coordinates[1]->EvalSecondDeriv(t);
  if (_Coordinates[2]) out[2] = _Coordinates[2]->EvalSecondDeriv(t);
}

}  // namespace galvorn
