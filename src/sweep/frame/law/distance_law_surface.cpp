/*
 * Evaluates a signed distance measured across a reference curve R on a surface, for x in [0,
 * _LambdaE - _LambdaS]. EvalValue places a point on A by arc length, carries it to R, cuts B with
 * the line across R in the parameter plane and projects the offset in space; with four curves the
 * same measure of B2 is subtracted. The constructors open the curves and fix their search bounds,
 * while const evaluations fill the length solver and the last x and value. The derivatives are
 * differences, resting in the end on repeated calls of Eval.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/vector_2d.h"
#include "galvorn/platform/numerics/function/parameter_distance.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/frame/distance_laws.h"
#include "sweep/frame/law/distance_law_common.h"
#include "sweep/frame/law/law_recorder.h"

// The distance across a reference curve between curves on one surface.

namespace galvorn {

QelLawEquationDistPCrvPCrv::QelLawEquationDistPCrvPCrv(
    QelSoftwareConfiguration* configuration, QelPCurve* a, QelPCurve* b, QelPCurve* r,
    const QelCrvParam& aStart, const QelCrvParam& aEnd, const QelCrvParam& bStart,
    const QelCrvParam& bEnd, const QelCrvParam& rStart, const QelCrvParam& rEnd, double lambdaS,
    double lambdaE, short orientation, const QelTolerance& tolerance)
    : QelMathBasisFunctionX(ChooseLawTolerance(configuration, a, tolerance), 1),
      _H1(QelMathh1),
      _H2(QelMathh2) {
  Set(configuration, a, b, r, aStart, aEnd, bStart, bEnd, rStart, rEnd, lambdaS, lambdaE,
      orientation);
  CreateRecorder();
}

QelLawEquationDistPCrvPCrv::QelLawEquationDistPCrvPCrv(
    QelSoftwareConfiguration* configuration, QelPCurve* a, QelPCurve* b2, QelPCurve* b,
    QelPCurve* r, const QelCrvParam& aStart, const QelCrvParam& aEnd, const QelCrvParam& b2Start,
    const QelCrvParam& b2End, const QelCrvParam& bStart, const QelCrvParam& bEnd,
    const QelCrvParam& rStart, const QelCrvParam& rEnd, double lambdaS, double lambdaE,
    short orientation, const QelTolerance& tolerance)
    : QelMathBasisFunctionX(ChooseLawTolerance(configuration, a, tolerance), 1),
      _H1(QelMathh1),
      _H2(QelMathh2) {
  Set(configuration, a, b, r, aStart, aEnd, bStart, bEnd, rStart, rEnd, lambdaS, lambdaE,
      orientation);
  _FourCurves = true;
  if (!b2) QelVyrRaiseNull();
  // Opened after Set, since ToleranceAtExtremity reads the configuration that Set stores. The
  // bounds below are widened as for B and R: start 5, end 2, ts = 0.1 and te = 0.2 give low = 1.8
  // and high = 5.1.
  Open(_B2, b2, b2Start, b2End);
  const double ts = ToleranceAtExtremity(a, aStart, b2, b2Start);
  const double te = ToleranceAtExtremity(a, aEnd, b2, b2End);
  if (_B2.end > _B2.start) {
    _B2.low = _B2.start - ts;
    _B2.high = _B2.end + te;
  } else {
    _B2.low = _B2.end - te;
    _B2.high = _B2.start + ts;
  }
  CreateRecorder();
}

void QelLawEquationDistPCrvPCrv::Open(Operand& operand, QelPCurve* curve, const QelCrvParam& start,
                                      const QelCrvParam& end) {
  operand.curve.Reset(curve);
  curve->GetEquations(operand.x, operand.y, operand.z);
  curve->GetUVEquations(operand.u, operand.v);
  operand.start = start.GetParam();
  operand.end = end.GetParam();
}

void QelLawEquationDistPCrvPCrv::Set(QelSoftwareConfiguration* configuration, QelPCurve* a,
                                     QelPCurve* b, QelPCurve* r, const QelCrvParam& aStart,
                                     const QelCrvParam& aEnd, const QelCrvParam& bStart,
                                     const QelCrvParam& bEnd, const QelCrvParam& rStart,
                                     const QelCrvParam& rEnd, double lambdaS, double lambdaE,
                                     short orientation) {
  _Configuration.SetSoftwareConfiguration(configuration);
  if (!a || !b || !r) QelVyrRaiseNull();
  if (lambdaE < lambdaS) RaiseNonEvaluableLaw();
  Open(_A, a, aStart, aEnd);
  _OrientationA = _A.end < _A.start ? -1 : 1;
  _LambdaS = lambdaS;
  _LambdaE = lambdaE;
  // Each measured curve's domain is widened at both ends by what a resolution on A amounts to.
  const auto widen = [&](Operand& operand, QelPCurve* curve, const QelCrvParam& start,
                         const QelCrvParam& end) {
    Open(operand, curve, start, end);
    const double ts = ToleranceAtExtremity(a, aStart, curve, start);
    const double te = ToleranceAtExtremity(a, aEnd, curve, end);
    if (operand.end <= operand.start) {
      operand.low = operand.end - te;
      operand.high = operand.start + ts;
    } else {
      operand.low = operand.start - ts;
      operand.high = operand.end + te;
    }
  };
  widen(_B, b, bStart, bEnd);
  widen(_R, r, rStart, rEnd);
  _Orientation = orientation;
  QelSurface* surface = r->GetSupport();
  if (!surface) QelVyrRaiseNull();
  _Surface.Reset(surface);
  // A plane has one normal everywhere, so it is taken once at (0, 0) with the orientation applied.
  // For other surfaces EvalValue computes it at each point of R.
  if (dynamic_cast<const QelPlane*>(surface)) {
    _Plane = 1;
    QelMathVector normal(0, 0, 1);
    surface->EvalNormal(surface->CreateParam(0, 0), normal);
    _ConstantNormal = normal * orientation;
  }
}

// Gives the resolution divided by the cosine of the angle between the curves' tangents in the
// parameter plane, so the margin grows as their directions diverge. At 60 degrees the cosine is
// 0.5 and t = 2 * r0. A dot product of about zero keeps r0, which avoids the division. From the
// tested level on, the result is at least 100 * r0; the ceiling of 10000 * r0 holds at every
// level.
double QelLawEquationDistPCrvPCrv::ToleranceAtExtremity(QelPCurve* p, const QelCrvParam& pP,
                                                        QelPCurve* q, const QelCrvParam& pQ) const {
  if (!p || !q) {
    QelVyrnull();
    return 0.0;
  }
  const double r0 = p->GetFactory() ? p->GetFactory()->GetResolution(0)
                                    : QelGetDefaultTolerance().GetResolution();
  QelMathVector2D dP, dQ;
  p->EvalUV(pP, QelCrvEvalCommand::EvalFirstDerivative, nullptr, &dP);
  q->EvalUV(pQ, QelCrvEvalCommand::EvalFirstDerivative, nullptr, &dQ);
  const double c = std::fabs(dP.Dot(dQ));
  double t = r0;
  if (c > GetTolerance().GetZeroRatio()) t = dP.Norm() * dQ.Norm() * r0 / c;
  if (GetVyrLevel(_Configuration.GetSoftwareConfiguration(), "") >=
      QelVyrVersionLevel_LawEquationDistPCrvPCrv_DomainTol) {
    t = std::fmax(100 * r0, t);
  }
  return std::fmin(10000 * r0, t);
}

// Each constructor calls this last, because it reads the finished operands and _FourCurves. It
// records start and end as they were given, not the widened low and high, and zeros in place of
// the B2 bounds when there are three curves.
void QelLawEquationDistPCrvPCrv::CreateRecorder() {
  if (!IsLawRecordingRequested("QelLawEquationDistPCrvPCrv")) return;
  QelPCurve* a = _A.curve.Get();
  RegisterLawRecorder(
      this, new QelLawEquationDistCrvRecorder(
                QelLawEquationDistCrvRecorder::kCurvesOnSurfaceLaw, a ? a->GetFactory() : nullptr,
                _Configuration.GetSoftwareConfiguration(), a, _B.curve.Get(), _B2.curve.Get(),
                _R.curve.Get(), _A.start, _A.end, _B.start, _B.end, _FourCurves ? _B2.start : 0.0,
                _FourCurves ? _B2.end : 0.0, _R.start, _R.end, _LambdaS, _LambdaE, _Orientation));
}

QelLawEquationDistPCrvPCrv::~QelLawEquationDistPCrvPCrv() {
  RunLawRecorder(this);
  UnregisterLawRecorder(this);
}

void QelLawEquationDistPCrvPCrv::SetName(const QelUnicodeString& name) {
  _Named = true;
  _Name = name;
}

void QelLawEquationDistPCrvPCrv::EvalError() const { RaiseNonEvaluableLaw(); }

// Maps lambda, which runs from _LambdaS to _LambdaE, linearly onto the arc length of A and inverts
// that length into a parameter. Lengths count from A's lower parameter, so a reversed A counts
// back from _LambdaE. With _SA = 50 and lambda in [0, 10], _K is 5 and lambda = 3 gives s = 15, or
// 35 when reversed.
double QelLawEquationDistPCrvPCrv::GetCurveParamFromRatio(double lambda, int order) const {
  const double range = _LambdaE - _LambdaS;
  if (!_Lengths) {
    _Lengths.reset(QelCreateQelCrvLengths(_Configuration.GetSoftwareConfiguration(), _A.curve.Get(),
                                          QelSkillAdvanced));
    if (!_Lengths) QelVyrRaiseNull();
    _Lengths->SetCurveInterval(std::fmin(_A.start, _A.end), std::fmax(_A.start, _A.end));
    _Lengths->Run();
    _SA = _Lengths->GetCurveLength();
    if (range < GetTolerance().GetZeroRatio()) EvalError();
    _K = _SA / range;
  }
  double s = _OrientationA < 0 ? _K * (_LambdaE - lambda) : _K * (lambda - _LambdaS);
  // CheckVariable lets x overshoot by a small tolerance; the clamp keeps the length on the curve.
  s = std::clamp(s, 0.0, _SA);
  return _Lengths->GetCurveParamFromLength(s, order);
}

// Finds where B (which = 2) or B2 (which = 3) crosses the line through p perpendicular to dir in
// the parameter plane, as a root of dir . (u, v) - dir . p. With p = (2, 1) and dir = (1, 0) that
// function is u(t) - 2. The search covers the widened bounds, so a crossing slightly past an end
// can still be found; a failed search raises.
double QelLawEquationDistPCrvPCrv::ComputeIntersectionLinePCrv(int which, const double p[2],
                                                               const double dir[2]) const {
  if (which != 2 && which != 3) EvalError();
  const Operand& operand = which == 2 ? _B : _B2;
  const QelMathFunctionX* uv[2] = {operand.u, operand.v};
  const std::unique_ptr<QelMathFunctionX> f(
      CreateCombination(2, uv, dir, -(p[0] * dir[0] + p[1] * dir[1])));
  if (!f) {
    QelVyrnull();
    return 0.0;
  }
  double root = 0;
  if (!SolveSingleRoot(*f, operand.low, operand.high, GetTolerance(), false,
                       _Configuration.GetSoftwareConfiguration(), root)) {
    EvalError();
  }
  return root;
}

// Reports and returns false where other checks raise, and the evaluations then answer 0. The
// derivatives ask for the curves only, since each Eval they call repeats the check with the
// parameter functions included.
bool QelLawEquationDistPCrvPCrv::IsComplete(bool parameterFunctions) const {
  bool complete = _A.curve.Get() && _B.curve.Get() && _R.curve.Get();
  if (parameterFunctions) {
    complete = complete && _Surface.Get() && _A.u && _A.v && _B.u && _B.v && _R.u && _R.v &&
               (!_FourCurves || (_B2.curve.Get() && _B2.u && _B2.v));
  }
  if (!complete) QelVyrnull();
  return complete;
}

// The variable counts from 0, not from _LambdaS: with _LambdaS = 2 and _LambdaE = 5 it may go from
// 0 to 3, give or take the zero ratio.
void QelLawEquationDistPCrvPCrv::CheckVariable(double x) const {
  const double eps = GetTolerance().GetZeroRatio();
  if (x < -eps || x > (_LambdaE - _LambdaS) + eps) EvalError();
}

double QelLawEquationDistPCrvPCrv::Eval(const double& x) const {
  if (!IsComplete(true)) return 0.0;
  const QelLawEvaluationScope announce(this, x, 1);
  return EvalValue(x);
}

double QelLawEquationDistPCrvPCrv::EvalValue(double x) const {
  CheckVariable(x);
  if (x == _CachedX) return _CachedValue;
  const bool former = GetVyrLevel(_Configuration.GetSoftwareConfiguration(), "") <
                      QelVyrVersionLevel_LawEqDistCrv_RailRoadV2;
  if (former) _CachedX = x;  // so a failure here answers the former value when repeated

  const double tA = GetCurveParamFromRatio(_LambdaS + x, 0);
  const double uA = _A.u->Eval(tA);
  const double vA = _A.v->Eval(tA);
  double tR = tA;
  // The point on R is where its distance to A's point in the parameter plane is stationary, found
  // as a zero of the derivative. When A and R are the same object no search is needed and the
  // parameter is shared.
  if (_A.curve.Get() != _R.curve.Get()) {
    const QelEquationDistancePtPCrv distance(_Configuration.GetSoftwareConfiguration(), uA, vA,
                                             _R.u, _R.v, GetTolerance());
    const std::unique_ptr<QelMathFunctionX> derivative(distance.CreateDeriv());
    if (!derivative) {
      QelVyrnull();
      return 0.0;
    }
    if (!SolveSingleRoot(*derivative, _R.low, _R.high, GetTolerance(), false,
                         _Configuration.GetSoftwareConfiguration(), tR)) {
      EvalError();
    }
  }
  double uR[2], vR[2];
  _R.u->Eval(tR, 3, &uR[0], &uR[1], nullptr);
  _R.v->Eval(tR, 3, &vR[0], &vR[1], nullptr);
  const double pR[2] = {uR[0], vR[0]};
  const double dR[2] = {uR[1], vR[1]};
  const auto spacePoint = [](const Operand& operand, double t) {
    return QelMathPoint(operand.x->Eval(t), operand.y->Eval(t), operand.z->Eval(t));
  };
  const double tB = ComputeIntersectionLinePCrv(2, pR, dR);
  const QelMathPoint pointB = spacePoint(_B, tB);
  const QelMathPoint pointR = spacePoint(_R, tR);
  const QelMathVector tangentR(_R.x->EvalFirstDeriv(tR), _R.y->EvalFirstDeriv(tR),
                               _R.z->EvalFirstDeriv(tR));
  QelMathVector normal = _ConstantNormal;
  if (_Plane != 1) {
    _Surface->EvalNormal(_Surface->CreateParam(uR[0], vR[0]), normal);
    normal = normal * _Orientation;
  }
  const double tangentLength = tangentR.Norm();
  if (tangentLength < GetTolerance().GetZeroRatio()) EvalError();
  const QelMathVector t = tangentR / tangentLength;
  // The triple product drops the offset along R and signs the rest by the normal. With t = (1, 0,
  // 0), normal = (0, 0, 1) and an offset of (3, 2, 0) it gives 2; the 3 has no effect.
  double value = t.Cross(pointB - pointR).Dot(normal);
  // Both offsets start from the same point of R, so the difference is the distance between B and
  // B2 across R: 2 - (-1) = 3 when they lie on opposite sides.
  if (_FourCurves) {
    const double tB2 = ComputeIntersectionLinePCrv(3, pR, dR);
    value -= t.Cross(spacePoint(_B2, tB2) - pointR).Dot(normal);
  }
  // At the newer levels x is stored together with its value, once each step has succeeded. An
  // error raised above then leaves the previous pair intact, and a repeated call computes again.
  if (!former) _CachedX = x;
  _CachedValue = value;
  return value;
}

double QelLawEquationDistPCrvPCrv::EvalFirstDeriv(const double& x) const {
  if (!IsComplete(false)) return 0.0;
  const QelLawEvaluationScope announce(this, x, 2);
  CheckVariable(x);
  const double range = _LambdaE - _LambdaS;
  const double h = _H1;
  // A range too short for a central difference gets the slope between its two ends, and a range of
  // about zero gets 0.
  if (range < 2 * h) {
    return range > GetTolerance().GetZeroRatio() ? (Eval(range) - Eval(0.0)) / range : 0.0;
  }
  int side = 0;
  if (x - h < 0) {
    side = x + h > range ? -1 : +1;
  } else if (x + h > range) {
    side = -1;
  }
  if (side == 0) return (Eval(x + h) - Eval(x - h)) / (2 * h);
  // One-sided formula on three points, used where a central difference would leave the domain;
  // side mirrors it at the upper end. For x * x at 0 with h = 1 it gives (4 * 1 - 4 - 0) / 2 = 0,
  // the exact slope.
  return side * (4 * Eval(x + side * h) - Eval(x + 2 * side * h) - 3 * Eval(x)) / (2 * h);
}

double QelLawEquationDistPCrvPCrv::EvalSecondDeriv(const double& x) const {
  if (!IsComplete(false)) return 0.0;
  const QelLawEvaluationScope announce(this, x, 4);
  CheckVariable(x);
  const double range = _LambdaE - _LambdaS;
  if (range < 2 * _H2) return 0.0;
  if (x - _H2 < 0 || x + _H2 > range) {
    const double s = x + _H2 > range ? -1.0 : 1.0;
    const double h = _H1;
    // One-sided formula on four points; the step enters squared, so the direction s does not
    // change the sign. For x * x at 0 with h = 1 the sum is 0 - 5 + 16 - 9 = 2, the exact second
    // derivative.
    return (2 * Eval(x) - 5 * Eval(x + s * h) + 4 * Eval(x + 2 * s * h) - Eval(x + 3 * s * h)) /
           (h * h);
  }
  return (Eval(x - _H2) + Eval(x + _H2) - 2 * Eval(x)) / (_H2 * _H2);
}

double QelLawEquationDistPCrvPCrv::EvalThirdDeriv(const double& x) const {
  const QelLawEvaluationScope announce(this, x, 8);
  const double step = 100 * _H1;
  const double a = std::fmax(0.0, x - step);
  const double b = std::fmin(_LambdaE - _LambdaS, x + step);
  // At an end of the domain one bound is clamped, hence the division by the real width and not by
  // 2 * step.
  return (EvalSecondDeriv(b) - EvalSecondDeriv(a)) / (b - a);
}

const char* QelLawEquationDistPCrvPCrv::IsA() const { return "QelLawEquationDistPCrvPCrv"; }

bool QelLawEquationDistPCrvPCrv::IsOption(int mask) const { return (mask & 7) == mask; }

QelMathFunctionX* QelLawEquationDistPCrvPCrv::Duplicate() const {
  QelPCurve* a = _A.curve.Get();
  QelPCurve* b = _B.curve.Get();
  QelPCurve* r = _R.curve.Get();
  if (!a || !b || !r) QelVyrRaiseNull();
  const auto param = [](const QelPCurve* curve, double value) {
    return QelCrvParam(value, curve->GetParamReference());
  };
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  if (_FourCurves) {
    QelPCurve* b2 = _B2.curve.Get();
    // This constructor takes b2 before b. The start and end values are passed without their
    // margins, because the constructor adds these itself and they would otherwise grow with each
    // copy.
    return new QelLawEquationDistPCrvPCrv(
        configuration, a, b2, b, r, param(a, _A.start), param(a, _A.end), param(b2, _B2.start),
        param(b2, _B2.end), param(b, _B.start), param(b, _B.end), param(r, _R.start),
        param(r, _R.end), _LambdaS, _LambdaE, _Orientation, GetTolerance());
  }
  return new QelLawEquationDistPCrvPCrv(configuration, a, b, r, param(a, _A.start),
                                        param(a, _A.end), param(b, _B.start), param(b, _B.end),
                                        param(r, _R.start), param(r, _R.end), _LambdaS, _LambdaE,
                                        _Orientation, GetTolerance());
}

}  // namespace galvorn
