/*
 * Presents a comb as a function of two or three curves in one parameter: the comb's points, the
 * points moved along the first comb vector and, with G2, the points moved by the second one. An
 * evaluation first maps t to the comb's parameter, then tests the comb, then evaluates it. Built
 * from a multi-comb, t runs over the contact curve and the first vector is scaled; built from a
 * single comb, t is the comb's own parameter.
 */
#include "galvorn/comb/comb_multi_curve_function.h"

#include "galvorn/comb/comb.h"
#include "galvorn/comb/normal_multi_comb.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"

namespace galvorn {
namespace {

// Accepts null because the base class is initialised before the constructor body can test its
// argument.
QelGeoFactory* FactoryOf(const QelFrFObject* object) {
  return object ? object->GetFactory(1) : nullptr;
}

/// Gives every curve of the function the same limits.
void SetCommonLimits(QelMultiCurveFunction& function, double low, double high) {
  // The list counts from 1, with a low and a high per curve: curve 1 fills entries 3 and 4.
  QelRawColldouble& limits = *function.GetListOfLimits();
  for (int curve = 0; curve < function.GetNumberOfCurves(); ++curve) {
    limits[2 * curve + 1] = low;
    limits[2 * curve + 2] = high;
  }
}

}  // namespace

QelCombMultiCurveFunction::QelCombMultiCurveFunction(const QelFrFComb* comb, int withG2)
    : QelMultiCurveFunction(withG2 ? 3 : 2, FactoryOf(comb)) {
  if (!comb) return;
  _Comb = comb;
  SetFirstDerivativeAvailable(withG2 == 0);
  QelCrvLimits limits;
  comb->GetLimits(limits);
  SetCommonLimits(*this, limits.GetLow().GetParam(), limits.GetHigh().GetParam());
}

QelCombMultiCurveFunction::QelCombMultiCurveFunction(QelFrFNormalMultiComb* multiComb,
                                                     int combNumber, int withG2)
    : QelMultiCurveFunction(withG2 ? 3 : 2, FactoryOf(multiComb)) {
  if (!multiComb) return;
  _MultiComb = multiComb;
  _CombNumber = combNumber;
  SetFirstDerivativeAvailable(withG2 == 0);
  _Comb = multiComb->GetOneComb(combNumber);
  QelCrvLimits limits;
  if (!multiComb->GetContactCurve(combNumber, &limits)) {
    // In border mode a curve without wall carries its comb itself: it is its own contact curve.
    if (!_Comb) QelVyrnull();
    if (_Comb) _Comb->GetLimits(limits);
  }
  SetCommonLimits(*this, limits.GetLow().GetParam(), limits.GetHigh().GetParam());
  _Scaled = 1;
}

QelCombMultiCurveFunction::~QelCombMultiCurveFunction() {
  _Comb = nullptr;
  _MultiComb = nullptr;
}

int QelCombMultiCurveFunction::Check() { return _Comb ? 0 : 1; }

double QelCombMultiCurveFunction::ToCombParameter(double t, double* ratio) {
  if (ratio) *ratio = 1.0;
  if (!_MultiComb) return t;
  // Without contact curve (a curve without wall) the comb's parameter is the contact one; a
  // missing comb is reported by the caller.
  const QelCurve* contact = _MultiComb->GetContactCurve(_CombNumber, nullptr);
  if (!contact) return t;
  QelCrvParam combParam;
  // While a smoothing is in force the multi-comb hands t back unchanged with ratio 1; otherwise
  // the ratio is the factor that turns derivatives by comb parameter into derivatives by t.
  _MultiComb->FromOriginalToNewParam(_CombNumber, contact->CreateParam(t), combParam, ratio);
  return combParam.GetParam();
}

double QelCombMultiCurveFunction::VectorScale() const {
  // Reads the comb's factory when scaled, so callers must have tested _Comb first.
  return _Scaled ? QelToleranceOf(_Comb->GetFactory(1)).GetScale() : 1.0;
}

void QelCombMultiCurveFunction::EvalAllPoints(double t, double* values) {
  const double u = ToCombParameter(t, nullptr);
  if (!_Comb) {
    QelVyrnull();
    return;
  }
  double point[3];
  double g1[3];
  _Comb->EvalComb(u, point, g1);
  const double scale = VectorScale();
  for (int k = 0; k < 3; ++k) {
    values[k] = point[k];
    values[3 + k] = point[k] + scale * g1[k];
  }
  if (GetNumberOfCurves() < 3) return;
  QelMathVector g2;
  _Comb->EvalSecondDerivatives(u, nullptr, nullptr, &g2);
  for (int k = 0; k < 3; ++k) values[6 + k] = point[k] + g2[k];
}

// Applies the chain rule: with ratio 3, scale 1, derivative (1, 0, 0) and g1Derivative (0, 1, 0),
// the two curves get (3, 0, 0) and (3, 3, 0).
void QelCombMultiCurveFunction::EvalAllFirstDerivs(double t, double* values) {
  double ratio = 1.0;
  const double u = ToCombParameter(t, &ratio);
  if (!_Comb) {
    QelVyrnull();
    return;
  }
  double derivative[3];
  double g1Derivative[3];
  _Comb->EvalDerivComb(u, derivative, g1Derivative);
  const double scale = VectorScale();
  for (int k = 0; k < 3; ++k) {
    values[k] = ratio * derivative[k];
    values[3 + k] = ratio * (derivative[k] + scale * g1Derivative[k]);
  }
  // The G2 curve has no derivative of its own; the base never asks for it then.
  if (GetNumberOfCurves() > 2) qelvyrerror();
}

}  // namespace galvorn
