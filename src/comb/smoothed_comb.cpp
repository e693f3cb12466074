/*
 * Computes the unit normal of a comb, and its derivative, from composite curves. With one chain,
 * the evaluated point of the chain is itself the direction; with two, the direction runs from the
 * first chain's point to the second's at the same index and parameter. EvalDirection tells the two
 * cases apart by whether _Second is set, and the normal methods work on what it returns. The
 * chains are reference counted, the mapping is not.
 */
#include "galvorn/comb/smoothed_comb.h"

#include "galvorn/comb/general_comb.h"
#include "galvorn/core/debug_trace.h"
#include "galvorn/core/object.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/numerics/function/attributes.h"

namespace galvorn {

namespace {

constexpr const char* kTrace = "QelFrFSmoothedComb::QelFrFSmoothedComb";

double ScaleOfFirstCurve(const QelFrFCompositeCurve* chain) {
  const QelCurve* curve = chain->GetNumberOfCurves() > 0 ? chain->GetCurve(0) : nullptr;
  return QelToleranceOf(curve ? curve->GetFactory() : nullptr).GetScale();
}

}  // namespace

QelFrFSmoothedComb::QelFrFSmoothedComb(QelFrFCompositeCurve* chain,
                                       QelFrFCompositeCurveMapping* mapping,
                                       const QelRawCollint& curves, const QelRawColldouble& offsets,
                                       const QelMathAttrScaleOption& option) {
  qelfrfcombdebug(kTrace);
  Init();
  if (!chain || curves.Size() == 0 || offsets.Size() == 0) {
    QelVyrnull();
    if (!chain) return;
  }
  _First = chain;
  _First->AddRef();
  _Mapping = mapping;
  _Curves = curves;
  _Offsets = offsets;
  _Scale = ScaleOfFirstCurve(chain);
  // Powers that cannot be read fall back to 0 and 0, which makes the factor below the scale; a
  // _PowerF above 0 or a _PowerX above 1 is reported but kept.
  if (!QelFrFGeneralComb::ReadScalePowers(option, _PowerF, _PowerX)) {
    QelVyrnull();
    _PowerF = _PowerX = 0;
  } else if (_PowerF > 0 || _PowerX > 1) {
    QelVyrnull();
  }
  // At _PowerX 0, scale 1000 and offset 0, t = 0.002 reads the chain at u = 2.
  _ParameterFactor = _PowerX == 0 ? _Scale : 1.0;
}

QelFrFSmoothedComb::QelFrFSmoothedComb(QelFrFCompositeCurve* const chains[2]) {
  qelfrfcombdebug(kTrace);
  Init();
  if (!chains[0] || !chains[1]) {
    QelVyrnull();
    return;
  }
  _First = chains[0];
  _Second = chains[1];
  _First->AddRef();
  _Second->AddRef();
  _PowerX = 1;
  _PowerF = 0;
  _Scale = _First->GetTolerance().GetScale();
}

QelFrFSmoothedComb::QelFrFSmoothedComb(const QelFrFSmoothedComb* source) {
  qelfrfcombdebug(kTrace);
  Init();
  if (!source) {
    QelVyrnull();
    return;
  }
  _First = source->_First;
  _Second = source->_Second;
  if (_First) _First->AddRef();
  if (_Second) _Second->AddRef();
  _Curves = source->_Curves;
  _Offsets = source->_Offsets;
  // Copied without taking a reference, as the destructor only clears it: the mapping has to
  // outlive the combs that use it.
  _Mapping = source->_Mapping;
  _ParameterFactor = source->_ParameterFactor;
  _PowerX = source->_PowerX;
  _PowerF = source->_PowerF;
  _Scale = source->_Scale;
}

QelFrFSmoothedComb::~QelFrFSmoothedComb() {
  if (_First) _First->Release();
  if (_Second) _Second->Release();
  _Mapping = nullptr;
}

void QelFrFSmoothedComb::Init() {
  qelfrfcombdebug(kTrace);
  _ParameterFactor = 1.0;
  _Scale = 1.0;
}

// With one chain, the length of direction depends on the call: it is divided by the factor only
// when a derivative is asked for, because N'/|N| needs both in the same units, while EvalNormal
// discards the length anyway.
void QelFrFSmoothedComb::EvalDirection(int i, double t, QelMathVector& direction,
                                       QelMathVector* derivative) const {
  if (!_First) QelVyrRaiseNull();
  const int orders = derivative ? QelFrFCompositeCurve::kPoint | QelFrFCompositeCurve::kFirstDeriv
                                : QelFrFCompositeCurve::kPoint;
  double point[3] = {};
  double first[3] = {};
  if (!_Second) {
    // Entry 0 of both arrays is skipped, and curve numbers count from 1: for i = 0, _Curves[1] = 3
    // means chain curve 2. With _Offsets[1] = 0.5 and a factor of 10, t = 2 gives u = 25.
    const int curve = _Curves[i + 1] - 1;
    const double u = (t + _Offsets[i + 1]) * _ParameterFactor;
    _First->EvalByEquations(curve, u, orders, point, first);
    // N(t) = P(u) / f, so that N' = dP/du.
    direction = QelMathVector(point) * (derivative ? 1.0 / _ParameterFactor : 1.0);
    if (derivative) *derivative = QelMathVector(first);
    return;
  }
  double otherPoint[3] = {};
  double otherFirst[3] = {};
  _First->EvalByEquations(i, t, orders, point, first);
  _Second->EvalByEquations(i, t, orders, otherPoint, otherFirst);
  direction = QelMathVector(otherPoint) - QelMathVector(point);
  if (derivative) *derivative = QelMathVector(otherFirst) - QelMathVector(first);
}

void QelFrFSmoothedComb::EvalNormal(int i, double t, QelMathVector& normal) const {
  EvalDirection(i, t, normal, nullptr);
  normal.Normalize();
}

void QelFrFSmoothedComb::EvalNormal(QelFrFCCvParam* position, QelMathVector& normal) const {
  if (!position || !_Mapping) {
    QelVyrnull();
    return;
  }
  EvalNormal(position->GetCurveIndex(), _Mapping->GetGlobalParam(*position), normal);
}

// n = N / |N|, n' = N'/|N| - n ((N'/|N|).n).
bool QelFrFSmoothedComb::EvalNormalDerivative(int i, double t, QelMathVector& normal,
                                              QelMathVector& derivative) const {
  EvalDirection(i, t, normal, &derivative);
  const double length = normal.Norm();
  // On false, normal and derivative are left holding the raw N and N', not unit values.
  if (length < QelGetDefaultTolerance().GetZeroRatio()) return false;
  normal = normal * (1.0 / length);
  // N = (0, 0, 2) and N' = (2, 0, 2) give scaled = (1, 0, 1); removing its part along n = (0, 0,
  // 1) leaves (1, 0, 0).
  const QelMathVector scaled = derivative * (1.0 / length);
  derivative = scaled - normal * scaled.Dot(normal);
  return true;
}

}  // namespace galvorn
