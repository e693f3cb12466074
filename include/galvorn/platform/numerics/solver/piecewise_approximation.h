#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/numerics/function/piecewise.h"

namespace galvorn {

class QelSoftwareConfiguration;

/// Approximates a function by quintic Hermite pieces. It cuts at the function's breaks, then
/// bisects until nine inner points of each piece meet the deviation.
class QelApproxFunctionXByPiecewisePol {
 public:
  /// Borrows the function. An empty interval raises `QelMathInputError`.
  QelApproxFunctionXByPiecewisePol(const QelMathFunctionX& f, const QelMathInterval& interval,
                                   double deviation, const QelTolerance& tolerance);

  /// No piece is halved into shorter ones than this; the deviation may then be missed.
  void SetMinLength(double length);
  /// Accepts any order: the ends always match up to the second derivative.
  void SetSideContinuity(int /*order*/) {}

  /// Answers 1, and leaves no result, when a value is not finite. Missing the deviation at the
  /// least length or after 20 levels is no failure: `GetMaxDeviation` tells.
  QelMathDiagnostic Run();
  /// A new function, the caller's; null before a successful run.
  QelMathPiecewiseX* GetResult() const;
  /// The greatest deviation measured.
  double GetMaxDeviation() const { return _MaxDeviation; }

 private:
  struct Knot;
  Knot EvalKnot(double x, double towards) const;
  bool AppendPieces(const Knot& start, const Knot& end, int level);

  const QelMathFunctionX* _Function;
  QelMathInterval _Interval;
  double _Deviation;
  double _NoiseLength;
  double _MinLength;
  double _MaxDeviation = 0.0;
  std::vector<double> _Breaks;
  std::vector<QelMathOperand> _Pieces;
};

/// A new approximation, not yet run; the caller deletes it. A null function raises
/// `QelMathInputError`.
QelApproxFunctionXByPiecewisePol* QelCreateApproxFunctionXByPiecewisePol(
    const QelSoftwareConfiguration* configuration, const QelMathFunctionX* f,
    const QelMathInterval& interval, double deviation, const QelTolerance& tolerance);

}  // namespace galvorn
