/*
 * A function of one parameter with six values: a point of the extraction's curve, then that point
 * displaced by the target tangent. The tangent fitting samples it and measures its fits against
 * it. Acquire, run by each constructor, obtains the coordinate functions that Eval reads, and
 * GiveBack returns them at destruction. The extraction is only pointed to and has to outlive the
 * function.
 */
#include "galvorn/comb/tangent_extraction.h"

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/function_x.h"

namespace galvorn {

QelExtractMarching::QelExtractMarching(const QelFrFExtractTangentMultiForm* extraction)
    : QelMathVectorialFunctionX(6), _Extraction(extraction) {
  Acquire();
}

QelExtractMarching::QelExtractMarching(QelSoftwareConfiguration* configuration,
                                       const QelFrFExtractTangentMultiForm* extraction,
                                       const QelTolerance& tolerance)
    : QelMathVectorialFunctionX(configuration, 6, tolerance), _Extraction(extraction) {
  Acquire();
}

// The copy acquires for itself instead of taking over the other's lock: a curve is locked and
// unlocked under the address of the object that holds it.
QelExtractMarching::QelExtractMarching(const QelExtractMarching& other)
    : QelMathVectorialFunctionX(other), _Extraction(other._Extraction) {
  Acquire();
}

QelExtractMarching::~QelExtractMarching() { GiveBack(); }

/// The coordinate functions of the extraction's curve: its curve on the surface, else its curve,
/// else the first form of its multiform.
void QelExtractMarching::Acquire() {
  if (!_Extraction) {
    QelVyrnull();
    return;
  }
  const QelCurve* curve = _Extraction->GetInputPCurve();
  if (!curve) curve = _Extraction->GetInputCurve();
  if (curve) {
    // Functions taken from a curve are borrowed under this lock, whereas those made by the
    // multiform below are owned and deleted in GiveBack.
    QelLockCurve(curve, this);
    _LockedCurve = curve;
    curve->GetEquations(_Coordinates[0], _Coordinates[1], _Coordinates[2]);
  } else if (const QelFrFNurbsMultiForm* form = _Extraction->GetInputMult()) {
    QelMathFunctionX* x = nullptr;
    QelMathFunctionX* y = nullptr;
    QelMathFunctionX* z = nullptr;
    form->GetGlobalEquation(0, x, y, z);
    _OwnedCoordinates[0].reset(x);
    _OwnedCoordinates[1].reset(y);
    _OwnedCoordinates[2].reset(z);
    for (int k = 0; k < 3; ++k) _Coordinates[k] = _OwnedCoordinates[k].get();
  }
  if (!_Coordinates[0] || !_Coordinates[1] || !_Coordinates[2]) QelVyrnull();
  // Eval divides by the ratio, so one near zero is reported here.
  if (_Extraction->GetRatio() < GetTolerance().GetZeroLength()) QelVyrnull();
}

void QelExtractMarching::GiveBack() {
  if (_LockedCurve) QelUnlockCurve(_LockedCurve, this);
  _LockedCurve = nullptr;
  for (const QelMathFunctionX*& f : _Coordinates) f = nullptr;
  for (auto& f : _OwnedCoordinates) f.reset();
  _Extraction = nullptr;
}

void QelExtractMarching::Eval(double t, double* f) const {
  if (!_Extraction || !_Coordinates[0] || !_Coordinates[1] || !_Coordinates[2]) {
    QelVyrnull();
    return;
  }
  // The sampled range is the ratio times the parameter range: at ratio 1.5, parameters 2 to 4 are
  // sampled over 3 to 6, and t = 4.5 reads w = 3.
  const double w = t / _Extraction->GetRatio();
  for (int k = 0; k < 3; ++k) f[k] = _Coordinates[k]->Eval(w);
  QelMathVector tangent;
  const bool onCurve = _Extraction->GetInputPCurve() || _Extraction->GetInputCurve();
  if (onCurve && !_Extraction->IsTriangularModeOn()) {
    _Extraction->EvalTargetTangent(QelCrvParam(w), tangent);
  } else {
    _Extraction->EvalTargetTangent(w, tangent);
  }
  // The displaced row is a point, not a vector: (1, 0, 0) with tangent (0, 0, 2) stores (1, 0, 2).
  f[3] = f[0] + tangent.GetX();
  f[4] = f[1] + tangent.GetY();
  f[5] = f[2] + tangent.GetZ();
}

}  // namespace galvorn
