#pragma once

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

/// Pairs the parameters of two curves: s(t) is where the target curve crosses the normal plane of
/// the reference curve at t. `curve/editing` implements it.
class QelMapParamCrvCrv : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelMapParamCrvCrv, QelVyrVirtual);

  /// 0, the default, stands for a thousandth of the resolution.
  virtual void SetTolerance(double tolerance) = 0;

  /// Mode 1, the default, lets the curves touch; with any other a contact fails the run.
  virtual void SetContactMode(int mode) = 0;

  /// The range of t; by default, the current limits of the reference curve.
  virtual void SetLimits(double start, double end) = 0;

  /// Computes the mapping. `GetDiagnostic` gives the outcome.
  virtual void Run() = 0;

  /// The code of the last run; 1 is success.
  virtual int GetDiagnostic() const = 0;

  /// Writes the curve on which s lies. Answers 1 when that is an extended copy made by the run,
  /// which stays in the factory, and 0 when it is the given one.
  virtual int GetTargetCurve(QelCurve*& curve) const = 0;

  /// s(t), or its derivative of order 1 or 2; 0 for any other order.
  virtual double Eval(double t, int order) const = 0;

  /// Gives back the spare storage.
  virtual void ShrinkStorage() = 0;
};

}  // namespace galvorn
