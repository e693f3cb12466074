#pragma once

#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelCrvLimits;
class QelCurve;

/// A measure of the spine point along one curve of a sweep's spine, as a function of a variable
/// x in [0, L], L = d1 - d0: the position along an axis (times a / b), the displacement under one
/// transformation, or a second difference under two. The comb extraction of sweeps hands these on
/// as laws.
///
/// x maps onto the curve parameter t = base + ratio x, base the low limit for orientation 1, else
/// the high one; ratio = (high - low) x sign(orientation) / L, 0 for a range of zero length.
class QelSpineCurvatureEquation : public QelMathBasisFunctionX {
  QEL_DECLARE_CLASS(QelSpineCurvatureEquation, QelMathBasisFunctionX);

 public:
  /// The curve is borrowed; a null curve is reported.
  QelSpineCurvatureEquation(QelSoftwareConfiguration* configuration, const QelMathLine& axis,
                            const QelMathVector& reference, double numerator, double denominator,
                            const QelCurve* curve, const QelCrvLimits& limits, int orientation,
                            double rangeStart, double rangeEnd, const QelTolerance& tolerance);
  ~QelSpineCurvatureEquation() override;

  /// A constant added to the value, not to the derivative. A NaN or an infinity, here or as the
  /// step below, raises `QelFrFOpeInputError` 0x20008 and changes nothing.
  void SetOffset(double offset);
  /// s is the step of the differences; T2 is used when `useSecond` is 1. A null pair changes
  /// nothing. The exact derivative is then off.
  void SetTransformations(double step, const QelMathTransformation* const* transformations,
                          int useSecond);

  double Eval(const double& x) const override;
  double EvalFirstDeriv(const double& x) const override;
  /// Value and first derivative with the exact derivative, else the value alone.
  bool IsOption(int mask) const override;
  QelMathFunctionX* Duplicate() const override;
  QelMathFunctionX* DeepDuplicate() const override;

  /// The curve parameter of x.
  double CurveParameterOf(double x) const;

 private:
  QelSpineCurvatureEquation* Copy() const;
  QelMathPoint PointAt(double x) const;

  QelFrFConfiguration _Configuration;
  QelMathLine _Axis;
  QelMathVector _AxisUnit;
  QelMathVector _Reference;
  double _Numerator;
  double _Denominator;
  const QelCurve* _Curve;
  int _Orientation;
  double _Low = 0.0;
  double _High = 0.0;
  const QelMathFunctionX* _Coordinates[3] = {nullptr, nullptr, nullptr};
  double _RangeStart;
  double _RangeEnd;
  double _Ratio = 0.0;
  double _Step = 0.0;
  unsigned char _BorderFlag = 0;
  int _Analytic = 0;
  int _Signed = 0;
  int _HasOffset = 0;
  double _Offset = 0.0;
  unsigned char _HasTransformation = 0;
  double _Scale = 1.0;
  double _InverseScale = 1.0;
  QelMathTransformation _First;
  QelMathTransformation _Second;
  int _UseSecond = 0;
};

}  // namespace galvorn
