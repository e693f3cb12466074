#pragma once

#include <vector>

#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/spline/spline.h"
#include "platform/analysis/search/curve_evaluator.h"

// From curves to the coordinates of a fit, and from its spline back to geometry.

namespace galvorn::analysis {

/// A range of a curve as an input of a fit.
class CurveSource {
 public:
  CurveSource(const CurveEvaluator& curve, const QelMathInterval& range);

  /// The ends of its smooth spans, but for those of the range.
  std::vector<double> Breaks() const;
  /// At the ends of the range, from inside.
  CurveJet Eval(double t, int order) const;

 private:
  CurveEvaluator _Curve;
  std::vector<CurveSpan> _Spans;
};

/// Writes the leading coordinates of a point and of its derivatives up to `order`, each order
/// `stride` doubles after the one before.
void WriteJet(const CurveJet& jet, int order, int dimension, int stride, double* out);

/// The poles that `dimension` (2 or 3) coordinates of a spline make, from `first` on.
std::vector<QelMathPoint> PolesOf(const QelSpline& spline, int first, int dimension);

/// The p-NURBS that two coordinates of a spline make, from `first` on.
QelPNurbs* CreatePNurbsFrom(const QelGeoFactory& factory, const QelSpline& spline, int first,
                            const QelSurface* support);

}  // namespace galvorn::analysis
