#pragma once

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn {

/// A curve in space given by code. Only `EvalPoint` must be written; the derivatives default to
/// differences of it.
class QelMathCurveFunction : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelMathCurveFunction, QelVyrVirtual);

 public:
  /// The class name. A subclass may answer another name than its own.
  virtual const char* IsA() const;
  /// Whether the class computes all the orders of the mask itself; by default only the point.
  virtual bool IsOption(int mask) const;

  /// The point at t.
  virtual void EvalPoint(double t, QelMathPoint& point) const = 0;
  /// By default a central difference of `EvalPoint`, one-sided within a step of a limit.
  virtual void EvalFirstDeriv(double t, QelMathVector& derivative) const;
  /// By default a second difference of `EvalPoint`, under the same rule.
  virtual void EvalSecondDeriv(double t, QelMathVector& derivative) const;
  /// Same as `EvalPoint`.
  void Eval(double t, QelMathPoint& point) const { EvalPoint(t, point); }

  /// The limits never clamp or refuse a parameter. Within a step of one they only make the default
  /// differences one-sided. They are infinite at first.
  void SetLimits(double start, double end);
  /// The limits set, infinite by default.
  void GetLimits(double& start, double& end) const;
  /// The factor on the steps of the default differences.
  void SetScale(double scale) { _Scale = scale; }

 private:
  QelMathVector Difference(double t, int order) const;

  double _Start = -QelMathInfinite;
  double _End = QelMathInfinite;
  double _Scale = 1.0;
};

}  // namespace galvorn
