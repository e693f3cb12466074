#pragma once

#include <vector>

#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {
class QelKnotVector;
class QelMathNurbsMultiForm;
class QelTolerance;
}  // namespace galvorn

namespace galvorn::analysis {

/// A point of a curve with its derivatives.
struct CurveJet {
  QelMathPoint point;
  QelMathVector d1;
  QelMathVector d2;
  QelMathVector d3;

  /// The unit tangent. At a null derivative it is that of the next order, up to its sense; it is
  /// null on a collapsed curve. It needs the second derivative.
  QelMathVector Tangent() const;
};

/// A stretch between two breaks of a curve, on which it is smooth.
struct CurveSpan {
  double low = 0;
  double high = 0;
  int arc = 1;  ///< the arc of the curve that holds it

  double Width() const { return high - low; }
};

/// The knots strictly inside a range, rising; those of a periodic vector repeat. None for null.
std::vector<double> KnotsInside(const QelKnotVector* knots, const QelMathInterval& range);

/// One way to cut and evaluate whatever has the shape of a curve. It is a cheap value that borrows
/// its geometry.
class CurveEvaluator {
 public:
  /// An edge curve is read through its reference curve, which has its parameter.
  explicit CurveEvaluator(const QelCurve& curve);
  /// The first form of a multiform.
  explicit CurveEvaluator(const QelMathNurbsMultiForm& multiForm);
  /// The curve (u, v, 0) of a p-curve; any other curve as it is.
  static CurveEvaluator InParameterPlane(const QelCurve& curve);

  /// The curve in space that is evaluated; null for a multiform or in the parameter plane.
  const QelCurve* Curve() const { return _InParameterPlane ? nullptr : _Curve; }
  /// Null for a curve.
  const QelMathNurbsMultiForm* MultiForm() const { return _MultiForm; }
  const QelKnotVector* Knots() const;
  const QelTolerance& Tolerance() const;

  /// The range cut at the knots and, for a p-curve, where it crosses a knot line of its support.
  /// There is at least one span, which may have no length.
  std::vector<CurveSpan> Spans(const QelMathInterval& range) const;

  /// The point and the derivatives up to `order`, taken from inside the span at its ends.
  CurveJet Eval(const CurveSpan& span, double t, int order) const;
  /// The same anywhere; on a break, from its right.
  CurveJet Eval(double t, int order) const;
  /// The first derivative alone, from inside the span.
  QelMathVector Derivative(const CurveSpan& span, double t) const;

 private:
  int ArcAt(double t) const;
  double ClearOfSupportBreaks(const CurveSpan& span, double t) const;
  CurveJet EvalOnArc(int arc, double t, int order) const;

  const QelCurve* _Curve = nullptr;
  const QelPCurve* _PCurve = nullptr;  ///< the same object, when it is a p-curve
  const QelMathNurbsMultiForm* _MultiForm = nullptr;
  bool _InParameterPlane = false;
  bool _SupportHasBreaks = false;
};

}  // namespace galvorn::analysis
