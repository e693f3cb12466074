/*
 * Evaluates a direction field along a curve on a support, with its first derivative. Three laws
 * give the wanted vector, its part along the support normal is removed, the rest is made unit and
 * a correction law is added. Callers pass the function's parameter p, mapped to the curve
 * parameter u = slope p + offset; the laws and the curve are read at u, the correction and the
 * final representation at p. When the final representation is switched on, it replaces this
 * calculation. The evaluators return 0 on success and 1 when no direction can be formed.
 */
#include "galvorn/comb/tangent_function_3d.h"

#include "galvorn/core/debug_trace.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/numerics/function/normal.h"

namespace galvorn {

Qel3DTangentFunction::Qel3DTangentFunction(QelFrFObject* model, int level, QelLaw* const laws[3],
                                           const QelPCurve* curve,
                                           const QelMathNormal* normalEvaluator)
    : QelFrFGeneralComb(model, level) {
  // Init clears the laws, the evaluator and the curve, so it has to run before they are set.
  Init();
  SetLaws(laws);
  _NormalEvaluator = normalEvaluator;
  _Curve = curve;
  // Without a curve there is no factory to take, and the object stays unusable for evaluation.
  if (!curve) {
    QelVyrnull();
    return;
  }
  SetFactory(curve->GetFactory());
}

Qel3DTangentFunction::~Qel3DTangentFunction() {
  // The pointers are dropped without being deleted, as this class doesn't own what they point to.
  _Laws[0] = _Laws[1] = _Laws[2] = nullptr;
  _Curve = nullptr;
  _NormalEvaluator = nullptr;
}

void Qel3DTangentFunction::Init() {
  qelfrfcombdebug("Qel3DTangentFunction::Init");
  QelMathAttrScaleOption option(0, 1);
  option.SetFlag(1);
  SetScaleOption(option);
  _Laws[0] = _Laws[1] = _Laws[2] = nullptr;
  _NormalEvaluator = nullptr;
  _Curve = nullptr;
  // Slope 1 and offset 0 make p and u the same until a mapping is set.
  _Slope = 1.0;
  _Offset = 0.0;
}

void Qel3DTangentFunction::SetLaws(QelLaw* const laws[3]) {
  // A null array clears the three laws, after which the evaluators return 1 unless the final
  // representation is in use.
  for (int i = 0; i < 3; ++i) _Laws[i] = laws ? laws[i] : nullptr;
}

void Qel3DTangentFunction::SetParameterMapping(const double map[2]) {
  // Both values are checked before either is stored. The slope must also differ from 0, because
  // the way back from u to p divides by it.
  QelRequireFinite(map[0], "map", QelInputErrorClass::kOperator);
  QelRequireFinite(map[1], "map", QelInputErrorClass::kOperator);
  _Slope = map[0];
  _Offset = map[1];
}

const char* Qel3DTangentFunction::IsA() const { return "Qel3DTangentFunction"; }

int Qel3DTangentFunction::Eval(double p, QelMathVector& vector) const {
  // With slope 2 and offset 1, p = 3 is evaluated at u = 7, and the callee recovers 3 from it.
  return EvalAtCurveParameter(_Slope * p + _Offset, vector);
}

// v = (V - (V.N) N) / |V - (V.N) N| plus the correction at the function's own parameter.
int Qel3DTangentFunction::EvalAtCurveParameter(double u, QelMathVector& vector) const {
  const double q = (u - _Offset) / _Slope;
  if (_EvalOnFinalRepresentation) {
    FinalEval(q, vector);
    return 0;
  }
  if (!_Laws[0] || !_Laws[1] || !_Laws[2] || !_NormalEvaluator || !_Curve) {
    QelVyrnull();
    return 1;
  }
  const QelMathVector wanted(_Laws[0]->Eval(u), _Laws[1]->Eval(u), _Laws[2]->Eval(u));
  const QelMathFunctionX* su = nullptr;
  const QelMathFunctionX* sv = nullptr;
  _Curve->GetUVEquations(su, sv);
  QelMathVector normal;
  // On failure here or just below, the caller's vector is left as it was.
  if (!_NormalEvaluator->EvalNormal(normal, su->Eval(u), sv->Eval(u))) return 1;
  // A wanted vector (3,0,4) with normal (0,0,1) leaves (3,0,0), which becomes (1,0,0).
  QelMathVector projected = wanted - wanted.Dot(normal) * normal;
  if (projected.Norm() <= GetTolerance()->GetNoiseLength()) return 1;  // along the normal
  projected.Normalize();
  QelMathVector correction;
  // The correction comes after normalising, so the sum need not be of unit length.
  EvalLaw(q, correction);
  vector = projected + correction;
  return 0;
}

int Qel3DTangentFunction::EvalFirstDerivative(double p, QelMathVector& derivative) const {
  const int answer = EvalFirstDerivativeAtCurveParameter(_Slope * p + _Offset, derivative);
  // Chain rule: u changes by the slope for a unit change of p.
  if (answer == 0) derivative = derivative * _Slope;
  return answer;
}

// With W = V - (V.N) N: W' = V' - (V'.N + V.N') N - (V.N) N', and the derivative of W / |W| is
// W' / |W| - ((W.W') / |W|^3) W.
int Qel3DTangentFunction::EvalFirstDerivativeAtCurveParameter(double u,
                                                              QelMathVector& derivative) const {
  const double q = (u - _Offset) / _Slope;
  if (_EvalOnFinalRepresentation) {
    const int answer = QelFrFGeneralComb::EvalFirstDerivative(q, derivative);
    // The base class differentiates by p, and dividing by the slope gives the derivative by u that
    // this method promises.
    derivative = derivative * (1.0 / _Slope);
    return answer;
  }
  if (!_Laws[0] || !_Laws[1] || !_Laws[2] || !_NormalEvaluator || !_Curve) {
    QelVyrnull();
    return 1;
  }
  const QelMathVector V(_Laws[0]->Eval(u), _Laws[1]->Eval(u), _Laws[2]->Eval(u));
  const QelMathVector dV(_Laws[0]->EvalFirstDeriv(u), _Laws[1]->EvalFirstDeriv(u),
                         _Laws[2]->EvalFirstDeriv(u));
  const QelMathFunctionX* su = nullptr;
  const QelMathFunctionX* sv = nullptr;
  _Curve->GetUVEquations(su, sv);
  double s = 0.0, ds = 0.0, t = 0.0, dt = 0.0;
  su->Eval(u, 3, &s, &ds);
  sv->Eval(u, 3, &t, &dt);
  QelMathVector N, Nu, Nv;
  if (!_NormalEvaluator->EvalNormalAndDeriv(N, Nu, Nv, s, t)) return 1;
  // The normal moves with both surface parameters, so its derivative along the curve combines its
  // two partials with the speeds ds and dt.
  const QelMathVector dN = ds * Nu + dt * Nv;
  const QelMathVector W = V - V.Dot(N) * N;
  const QelMathVector dW = dV - (dV.Dot(N) + V.Dot(dN)) * N - V.Dot(N) * dN;
  const double norm = W.Norm();
  if (norm <= GetTolerance()->GetNoiseLength()) {
    // Unlike the value evaluation, this failure overwrites the output, with zero.
    derivative = QelMathVector();
    return 1;
  }
  // Only the turning of W remains, not its change of length: W = (2,0,0) and dW = (1,4,0) give
  // (0,2,0).
  derivative = dW * (1.0 / norm) - W * (W.Dot(dW) / (norm * norm * norm));
  QelMathVector correction;
  EvalFirstDerivativeLaw(q, correction);
  // The correction is a function of p, so its derivative is divided by the slope before it joins
  // one taken by u.
  derivative += correction * (1.0 / _Slope);
  return 0;
}

void Qel3DTangentFunction::EvalPointOnSupport(double p, QelMathPoint& point) const {
  if (!_Curve) {
    QelVyrnull();
    return;
  }
  point = _Curve->EvalPoint(_Curve->CreateParam(_Slope * p + _Offset));
}

void Qel3DTangentFunction::EvalTgtOnSupport(double p, QelMathVector& tangent) const {
  if (!_NormalEvaluator || !_Curve) {
    QelVyrnull();
    return;
  }
  tangent = _Curve->EvalFirstDeriv(_Curve->CreateParam(_Slope * p + _Offset));
  tangent.Normalize();
  // A negative slope runs the curve backwards as p grows, so the tangent is reversed to point
  // along increasing p.
  if (_Slope < 0.0) tangent = -1.0 * tangent;
}

QelFrFGeneralComb* Qel3DTangentFunction::Duplicate() const {
  // The copy shares the laws, the curve and the evaluator. It is allocated here and passes to the
  // caller.
  auto* copy = new Qel3DTangentFunction(const_cast<Qel3DTangentFunction*>(this), 0, _Laws, _Curve,
                                        _NormalEvaluator);
  copy->SetCombOrientation(GetCombOrientation());
  copy->SetSupportOrientation(GetSupportOrientation());
  QelMathInterval interval;
  GetDefinitionInterval(interval);
  copy->SetDefinitionInterval(interval);
  // The constructor resets the mapping to 1 and 0, so it must be copied afterwards.
  copy->_Slope = _Slope;
  copy->_Offset = _Offset;
  return copy;
}

void Qel3DTangentFunction::Debug() const {
  const double scale = QelToleranceOf(GetFactory(1)).GetScale();
  QelMathInterval interval;
  GetDefinitionInterval(interval);
  const double low = interval.GetStart();
  const double high = interval.GetEnd();
  QelVyrOutput& out = QelVyrOutput::GetOut();
  QelMathVector value, derivative;
  out << "\n"
      << "**********Qel3DTangentFunction Debug**********************"
      << "\n";
  Eval(low, value);
  EvalFirstDerivative(low, derivative);
  out << "Evaluation en point debut " << QelMathPoint(value) << "\n";
  out << "Evaluation en tgte  debut " << QelMathPoint(derivative * scale) << "\n";
  Eval(high, value);
  EvalFirstDerivative(high, derivative);
  out << "Evaluation en point fin   " << QelMathPoint(value) << "\n";
  out << "Evaluation en tgte  fin   " << QelMathPoint(derivative * scale) << "\n";
  out << "\n"
      << "******************************************"
      << "\n"
      << "\n";
  // The comparison below needs a final representation to measure against.
  if (!GetFinalRepresentation()) return;
  out << " Presence d'un comb smoothe, mesure de l'ecart "
      << "\n";
  auto* self = const_cast<Qel3DTangentFunction*>(this);
  const unsigned char former = _EvalOnFinalRepresentation;
  // Eleven points, both ends included, are evaluated with the flag on and then off. The former
  // flag is put back after the loop, since the object is const for the caller.
  for (int i = 0; i <= 10; ++i) {
    const double q = low + (high - low) * i / 10.0;
    QelMathVector terminal, initial;
    self->_EvalOnFinalRepresentation = 1;
    Eval(q, terminal);
    self->_EvalOnFinalRepresentation = 0;
    Eval(q, initial);
    out << " Qel3DTangentFunction Terminal-Initial en it " << q / scale << "  / "
        << (terminal - initial).Norm() << "\n";
  }
  self->_EvalOnFinalRepresentation = former;
}

}  // namespace galvorn
