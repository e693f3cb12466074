/*
 * Defines a scalar function of x along a curve: x is mapped linearly to a curve parameter, the
 * point there is evaluated, and a scaled measure of it is returned. Without transformations the
 * measure is the point's distance along an axis; with them it comes from how far they displace the
 * point. The derivative is exact only for the axis form with differentiable coordinates, and
 * numerical otherwise. The offset and the transformations are set after construction, and copies
 * replay those calls.
 */
#include "galvorn/sweep/shape/spine_curvature_equation.h"
#include "galvorn/platform/math/checks.h"

#include <cmath>

#include "galvorn/core/debug_trace.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

QelSpineCurvatureEquation::QelSpineCurvatureEquation(
    QelSoftwareConfiguration* configuration, const QelMathLine& axis,
    const QelMathVector& reference, double numerator, double denominator, const QelCurve* curve,
    const QelCrvLimits& limits, int orientation, double rangeStart, double rangeEnd,
    const QelTolerance& tolerance)
    : QelMathBasisFunctionX(tolerance, 1),
      _Configuration(configuration),
      _Axis(axis),
      _Reference(reference),
      _Numerator(numerator),
      _Denominator(denominator),
      _Curve(curve),
      _Orientation(orientation),
      _RangeStart(rangeStart),
      _RangeEnd(rangeEnd) {
  qelfrfcombdebug("QelSpineCurvatureEquation::QelSpineCurvatureEquation", QelFrFDebugLine);
  if (!curve) {
    QelVyrnull();
  } else {
    curve->GetEquations(_Coordinates[0], _Coordinates[1], _Coordinates[2]);
  }
  _Low = limits.GetLowValue();
  _High = limits.GetHighValue();
  // The unit vector points against the axis direction, so distances along it are positive on the
  // side the axis points away from.
  _AxisUnit = axis.IsDegenerate() ? QelMathVector(1, 0, 0) : -QelMathVector(axis.GetDirection());

  // A range of zero length evaluates every x at the start of the curve.
  const double length = _RangeEnd - _RangeStart;
  const double sign = orientation >= 1 ? 1.0 : (orientation < 0 ? -1.0 : 0.0);
  // x counts from 0 at the start of the range. With limits [2, 6] and a range of length 8, the
  // ratio is 0.5 for orientation 1 and x = 2 gives parameter 3; for orientation -1 it is -0.5,
  // counted from 6, and gives 5.
  _Ratio = length != 0.0 ? (_High - _Low) * sign / length : 0.0;

  const int level = _Configuration.GetLevel();
  _BorderFlag = level >= QelVyrVersionLevel_Sweep_SpineCurvatureHalfDerivativeOnBorder ? 1 : 0;
  _Analytic = _Signed = level >= QelVyrVersionLevel_Loft_ProfileComb_ExtendedSpeedLaw ? 1 : 0;
  // The exact derivative needs all three coordinates to supply theirs; one that is missing or
  // cannot do so sends EvalFirstDeriv to differences.
  for (const QelMathFunctionX* coordinate : _Coordinates) {
    if (!coordinate || !coordinate->IsOption(2)) _Analytic = 0;
  }
  _Step = QelMathh1;
  if (level >= QelVyrVersionLevel_Sweep_XScaleStep15) _Step *= tolerance.GetScale();
}

QelSpineCurvatureEquation::~QelSpineCurvatureEquation() {
  // The pointers are cleared, not deleted.
  _Coordinates[0] = _Coordinates[1] = _Coordinates[2] = nullptr;
  _Curve = nullptr;
}

void QelSpineCurvatureEquation::SetOffset(double offset) {
  QelRequireFinite(offset, "offset", QelInputErrorClass::kOperator);
  _Offset = offset;
  _HasOffset = 1;
}

void QelSpineCurvatureEquation::SetTransformations(
    double step, const QelMathTransformation* const* transformations, int useSecond) {
  if (!transformations || !transformations[0]) return;
  QelRequireFinite(step, "step", QelInputErrorClass::kOperator);
  _Scale = step;
  // A zero step leaves the displacement unscaled instead of dividing by zero.
  _InverseScale = step != 0.0 ? 1.0 / step : 1.0;
  _First = *transformations[0];
  _UseSecond = 0;
  if (useSecond == 1 && transformations[1]) {
    _Second = *transformations[1];
    _UseSecond = 1;
  }
  _HasTransformation = 1;
  // The exact derivative covers the axis form only.
  _Analytic = 0;
}

double QelSpineCurvatureEquation::CurveParameterOf(double x) const {
  return (_Orientation == 1 ? _Low : _High) + _Ratio * x;
}

QelMathPoint QelSpineCurvatureEquation::PointAt(double x) const {
  const double t = CurveParameterOf(x);
  return QelMathPoint(_Coordinates[0]->Eval(t), _Coordinates[1]->Eval(t), _Coordinates[2]->Eval(t));
}

double QelSpineCurvatureEquation::Eval(const double& x) const {
  if (!_Coordinates[0] || !_Coordinates[1] || !_Coordinates[2]) {
    QelVyrnull();
    return 0.0;
  }
  const QelMathPoint p = PointAt(x);
  if (!_HasTransformation) {
    const double along = (p - _Axis.GetOrigin()).Dot(_AxisUnit);
    const double g = _Signed ? along : std::abs(along);
    return g * _Numerator / _Denominator + (_HasOffset ? _Offset : 0.0);
  }
  const QelMathVector a = _First * p - p;
  if (!_UseSecond) {
    double g = a.Norm();
    const QelMathVector oriented = _Scale < 0.0 ? -a : a;
    // A negative step reverses the displacement before it is compared with the reference, so the
    // sign does not depend on the side the step was taken. A displacement of length 0.02 for a
    // step of -0.01 gives 2 or -2.
    if (_Signed && oriented.Dot(_Reference) < 0.0) g = -g;
    return std::abs(_InverseScale) * g + (_HasOffset ? _Offset : 0.0);
  }
  // A point that the first transformation leaves in place has no second difference.
  const double length = a.Norm();
  if (length < GetTolerance().GetZeroLength()) return 0.0;
  const QelMathVector b = _Second * p - p;
  // The part of the second difference along the first displacement, relative to that
  // displacement's length. It is zero when the second transformation moves the point exactly twice
  // as far as the first.
  return (b - 2.0 * a).Dot(a * (1.0 / length)) * _InverseScale / length;
}

double QelSpineCurvatureEquation::EvalFirstDeriv(const double& x) const {
  if (_Analytic) {
    const double t = CurveParameterOf(x);
    double value[3] = {0.0, 0.0, 0.0};
    double speed[3] = {0.0, 0.0, 0.0};
    for (int c = 0; c < 3; ++c) _Coordinates[c]->Eval(t, 3, &value[c], &speed[c]);
    const QelMathPoint p(value[0], value[1], value[2]);
    const double rate = _AxisUnit.Dot(QelMathVector(speed[0], speed[1], speed[2]));
    double d = rate;
    if (!_Signed) d = ((p - _Axis.GetOrigin()).Dot(_AxisUnit) < 0.0 ? -1.0 : 1.0) * rate;
    return _Ratio * d * _Numerator / _Denominator;
  }
  const double length = _RangeEnd - _RangeStart;
  if (_BorderFlag) {
    const double h = _Step;
    // Near an end the difference is taken inwards, so Eval is not called outside the range. With
    // length 10 and h = 0.1, x = 0.05 uses 0.05 and 0.15. A range shorter than h falls through to
    // the base class.
    if (std::abs(x) <= h && x + h <= length) return (Eval(x + h) - Eval(x)) / h;
    if (std::abs(x - length) <= h && x - h >= 0.0) return (Eval(x - h) - Eval(x)) / (-h);
  }
  return QelMathBasisFunctionX::EvalFirstDeriv(x);
}

// Bit 1 stands for the value and bit 2 for the first derivative, granted only when it is exact; a
// mask with a further bit is refused.
bool QelSpineCurvatureEquation::IsOption(int mask) const {
  const int allowed = _Analytic ? 3 : 1;
  return (mask & ~allowed) == 0;
}

// Rebuilds the object through its constructor and then repeats the setters. The curve is shared
// with the copy, and the caller owns the copy.
QelSpineCurvatureEquation* QelSpineCurvatureEquation::Copy() const {
  if (!_Curve) {
    QelVyrnull();
    return nullptr;
  }
  auto* copy = new QelSpineCurvatureEquation(
      _Configuration.GetSoftwareConfiguration(), _Axis, _Reference, _Numerator, _Denominator,
      _Curve, QelCrvLimits(_Low, _High), _Orientation, _RangeStart, _RangeEnd, GetTolerance());
  if (_HasOffset) copy->SetOffset(_Offset);
  if (_HasTransformation) {
    const QelMathTransformation* pair[2] = {&_First, &_Second};
    copy->SetTransformations(_Scale, pair, _UseSecond);
  }
  return copy;
}

QelMathFunctionX* QelSpineCurvatureEquation::Duplicate() const { return Copy(); }

QelMathFunctionX* QelSpineCurvatureEquation::DeepDuplicate() const { return Copy(); }

}  // namespace galvorn
