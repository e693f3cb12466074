/*
 * Evaluates, for x in [0, _W1 - _W0], how far the curve point at the matching length ratio lies
 * from the line's start along _Normal, with derivatives up to the third. Eval and EvalOne check
 * the curve, announce the call and hand over to EvalAnnounced, which turns x into a ratio, the
 * ratio into a curve parameter and the parameter into a value. The length solver is built on first
 * use and kept, like the last ratio and parameter, so const evaluations do change the object. Near
 * the ends, and for the third derivative, differences replace the chain rule.
 */
#include <algorithm>
#include <cmath>

#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/frame/distance_laws.h"
#include "sweep/frame/law/distance_law_common.h"
#include "sweep/frame/law/law_recorder.h"

// The component along a normal of the curve's points from the line's start, by arc length.

namespace galvorn {

namespace {

/// The ratio of the line's length where the normal is computed when none is given.
constexpr double kNormalRatio = 0.318;

}  // namespace

QelLawEquationDistLnCrvParamOnCrv::QelLawEquationDistLnCrvParamOnCrv(
    QelSoftwareConfiguration* configuration, double wa, double wb, const QelMathPoint& start,
    const QelMathVector& direction, double length, const QelMathVector& normal, QelCurve* curve,
    const QelCrvParam& startParam, const QelCrvParam& endParam, const QelTolerance& tolerance)
    : QelMathBasisFunctionX(ChooseLawTolerance(configuration, curve, tolerance), 1),
      _FactoryTolerance(&FactoryToleranceOf(curve)) {
  Init(configuration, wa, wb, start, direction, length, curve, startParam, endParam);
  // The given normal is only brought to unit length, so that the dot product yields a length.
  // Unlike the normal computed by the other constructor it is not made perpendicular to the line,
  // so a component along the line counts in the value.
  _Normal = normal;
  _Normal.Normalize();
  if (IsLawRecordingRequested("QelLawEquationDistLnCrvParamOnCrv")) {
    const double given[3] = {normal[0], normal[1], normal[2]};
    RegisterLawRecorder(this, new QelLawEquationDistCrvRecorder(
                                  QelLawEquationDistCrvRecorder::kLineOnCurveLaw,
                                  curve->GetFactory(), configuration, wa, wb, start, direction,
                                  length, given, curve, startParam, endParam));
  }
}

QelLawEquationDistLnCrvParamOnCrv::QelLawEquationDistLnCrvParamOnCrv(
    QelSoftwareConfiguration* configuration, double wa, double wb, const QelMathPoint& start,
    const QelMathVector& direction, double length, QelCurve* curve, const QelCrvParam& startParam,
    const QelCrvParam& endParam, const QelTolerance& tolerance)
    : QelMathBasisFunctionX(ChooseLawTolerance(configuration, curve, tolerance), 1),
      _FactoryTolerance(&FactoryToleranceOf(curve)) {
  Init(configuration, wa, wb, start, direction, length, curve, startParam, endParam);
  QelCrvParam middle;
  middle.SetParam(kNormalRatio, startParam, endParam);
  const QelMathPoint onCurve = curve->EvalPoint(middle);
  const QelMathPoint onLine = start + direction * (kNormalRatio * length);
  // Where the curve point lies on the line the null vector normalises to (1, 0, 0).
  QelMathVector v = (onCurve - onLine).Normalized();
  const QelMathVector u = direction.Normalized();
  // Removing the part along the line leaves the normal perpendicular to it. With u = (1, 0, 0) and
  // v = (0.6, 0.8, 0) the dot product is 0.6, v becomes (0, 0.8, 0) and the normal (0, 1, 0).
  v = v - u * u.Dot(v);
  _Normal = v.Normalized();
  if (IsLawRecordingRequested("QelLawEquationDistLnCrvParamOnCrv")) {
    RegisterLawRecorder(this, new QelLawEquationDistCrvRecorder(
                                  QelLawEquationDistCrvRecorder::kLineOnCurveLaw,
                                  curve->GetFactory(), configuration, wa, wb, start, direction,
                                  length, nullptr, curve, startParam, endParam));
  }
}

void QelLawEquationDistLnCrvParamOnCrv::Init(QelSoftwareConfiguration* configuration, double wa,
                                             double wb, const QelMathPoint& start,
                                             const QelMathVector& direction, double length,
                                             QelCurve* curve, const QelCrvParam& startParam,
                                             const QelCrvParam& endParam) {
  _Configuration.SetSoftwareConfiguration(configuration);
  _W0 = wa;
  _W1 = wb;
  if (!curve) QelVyrRaiseNull();
  _Curve.Reset(curve);
  curve->GetEquations(_X, _Y, _Z);
  const double ts = startParam.GetParam();
  const double te = endParam.GetParam();
  // The bounds are stored in increasing order and _Orientation keeps the direction: a start of 5
  // and an end of 2 give -1, _TMin = 2 and _TMax = 5. Equal bounds count as forward.
  _Orientation = ts > te ? -1 : 1;
  _TMin = std::fmin(ts, te);
  _TMax = std::fmax(ts, te);
  _P = start;
  _D = direction * length;
}

QelLawEquationDistLnCrvParamOnCrv::~QelLawEquationDistLnCrvParamOnCrv() {
  RunLawRecorder(this);
  UnregisterLawRecorder(this);
}

void QelLawEquationDistLnCrvParamOnCrv::SetName(const QelUnicodeString& name) {
  _Named = true;
  _Name = name;
}

// Converts a ratio of the curve's length into a parameter, or into the parameter's derivative of
// the given order. These derivatives are per unit of length, not of ratio, which is why
// EvalAnnounced multiplies by _S. With _S = 20, r = 0.25 asks for the parameter at length 5.
double QelLawEquationDistLnCrvParamOnCrv::GetCurveParamFromRatio(double r, int order) const {
  if (!_Lengths) {
    _Lengths.reset(QelCreateQelCrvLengths(_Configuration.GetSoftwareConfiguration(), _Curve.Get(),
                                          QelSkillAdvanced));
    if (!_Lengths) QelVyrRaiseNull();
    _Lengths->SetCurveInterval(_TMin, _TMax);
    _Lengths->Run();
    _S = _Lengths->GetCurveLength();
  }
  return _Lengths->GetCurveParamFromLength(r * _S, order);
}

void QelLawEquationDistLnCrvParamOnCrv::EvalAtExtremity(double x, double f, const int& option,
                                                        double* f1, double* f2) const {
  const bool newScheme = GetVyrLevel(_Configuration.GetSoftwareConfiguration(), "") >=
                         QelVyrVersionLevel_LawEqDistCrv_FiniteDifferences;
  EvalDerivativesByDifferences(this, _W0, _W1, newScheme, x, f, option, f1, f2);
}

void QelLawEquationDistLnCrvParamOnCrv::Eval(double x, int option, double* f, double* f1,
                                             double* f2) const {
  if (!_Curve.Get()) QelVyrRaiseNull();
  const QelLawEvaluationScope announce(this, x, option);
  EvalAnnounced(x, option, f, f1, f2);
}

void QelLawEquationDistLnCrvParamOnCrv::EvalAnnounced(double x, int option, double* f, double* f1,
                                                      double* f2) const {
  const double eps = _FactoryTolerance->GetZeroRatio();
  const double lineLength = _W1 - _W0;
  const double r = x / lineLength;
  // An overshoot of up to eps is accepted and then clamped, so that rounding at the ends does not
  // raise. With _W0 = 2 and _W1 = 6, x = 1 gives r = 0.25; on a reversed curve rc becomes 0.75.
  if (r < -eps || r > 1 + eps) RaiseNonEvaluableLaw();
  double rc = r < 0 ? 0.0 : std::fmin(1.0, r);
  if (_Orientation == -1) rc = 1 - rc;
  double t;
  if (rc != _CachedRatio) {
    t = GetCurveParamFromRatio(rc, 0);
    _CachedRatio = rc;
    _CachedT = t;
  } else {
    t = _CachedT;
  }
  // A derivative by x needs the lower ones by t: option 4 asks the coordinate functions for 7,
  // option 2 for 3. Only the outputs named in option are written.
  const int internal = (option & 4) ? 7 : (option & 2) ? 3 : (option & 1) ? 1 : 0;
  if (internal == 0) return;
  QelMathVector c, c1, c2;
  const QelMathFunctionX* xyz[3] = {_X, _Y, _Z};
  for (int k = 0; k < 3; ++k) {
    double v[3] = {0, 0, 0};
    xyz[k]->Eval(t, internal, v, v + 1, v + 2);
    c[k] = v[0];
    c1[k] = v[1];
    c2[k] = v[2];
  }
  const double tS = (internal & 2) ? GetCurveParamFromRatio(rc, 1) : 0.0;
  const double tSS = (internal & 4) ? GetCurveParamFromRatio(rc, 2) : 0.0;
  const double value = (QelMathPoint(c) - _P).Dot(_Normal);
  if (rc < QelMathh1 || rc > 1 - QelMathh1) {
    EvalAtExtremity(x, value, option & 6, f1, f2);
    if ((option & 1) && f) *f = value;
    return;
  }
  const double g1 = _Normal.Dot(c1) * tS;
  const double g2 = _Normal.Dot(c2 * (tS * tS) + c1 * tSS);
  if ((option & 1) && f) *f = value;
  // The length moves by _S / lineLength per unit of x, backwards on a reversed curve. With _S =
  // 10, lineLength = 4 and g1 = 0.2 the result is 0.5, or -0.5 when reversed. The second
  // derivative carries this factor squared, so the orientation drops out.
  if ((option & 2) && f1) *f1 = _Orientation * _S * g1 / lineLength;
  if ((option & 4) && f2) *f2 = _S * _S * g2 / (lineLength * lineLength);
}

double QelLawEquationDistLnCrvParamOnCrv::EvalOne(double x, int option) const {
  if (!_Curve.Get()) QelVyrRaiseNull();
  const QelLawEvaluationScope announce(this, x, option);
  double result = 0;
  // Only the pointer for the requested quantity is set, so option must be exactly 1, 2 or 4; a
  // combination such as 3 returns 0.
  EvalAnnounced(x, option, option == 1 ? &result : nullptr, option == 2 ? &result : nullptr,
                option == 4 ? &result : nullptr);
  return result;
}

double QelLawEquationDistLnCrvParamOnCrv::Eval(const double& x) const { return EvalOne(x, 1); }
double QelLawEquationDistLnCrvParamOnCrv::EvalFirstDeriv(const double& x) const {
  return EvalOne(x, 2);
}
double QelLawEquationDistLnCrvParamOnCrv::EvalSecondDeriv(const double& x) const {
  return EvalOne(x, 4);
}

double QelLawEquationDistLnCrvParamOnCrv::EvalThirdDeriv(const double& x) const {
  const QelLawEvaluationScope announce(this, x, 8);
  // A fixed step, not the platform's one of the line law.
  const double a = std::fmax(0.0, x - 0.001);
  const double b = std::fmin(_W1 - _W0, x + 0.001);
  // Dividing by b - a and not by 0.002 keeps the quotient right where a bound was clamped: at x =
  // 0 the interval is one-sided and only 0.001 wide.
  return (EvalSecondDeriv(b) - EvalSecondDeriv(a)) / (b - a);
}

const char* QelLawEquationDistLnCrvParamOnCrv::IsA() const {
  return "QelLawEquationDistLnCrvParamOnCrv";
}

bool QelLawEquationDistLnCrvParamOnCrv::IsOption(int mask) const { return (mask & 7) == mask; }

QelMathFunctionX* QelLawEquationDistLnCrvParamOnCrv::Duplicate() const {
  QelCurve* curve = _Curve.Get();
  if (!curve) QelVyrRaiseNull();
  const QelCrvParam low(_TMin, curve->GetParamReference());
  const QelCrvParam high(_TMax, curve->GetParamReference());
  const bool forward = _Orientation == 1;
  // _D already contains the length, hence the 1.0. Passing the stored normal keeps the copy from
  // computing another one, and low and high are swapped back on a reversed curve so that the copy
  // gets the same orientation.
  return new QelLawEquationDistLnCrvParamOnCrv(
      _Configuration.GetSoftwareConfiguration(), _W0, _W1, _P, _D, 1.0, _Normal.Normalized(), curve,
      forward ? low : high, forward ? high : low, GetTolerance());
}

}  // namespace galvorn
