#pragma once

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelKnotVector;

/// Replaces a curve that has a knot vector by a NURBS curve parameterised by arc length, within a
/// tolerance at its samples. A fit that cannot reach the tolerance still gives a curve.
class QelFitSpineToCurve : public QelVyrVirtual {
 public:
  /// The knot vector chooses the samples and the first degree; null is that of the curve.
  virtual void SetCurve(const QelCurve* curve, const QelKnotVector* knots = nullptr) = 0;

  /// 1 when a curve was created. 0 for a missing input, a null derivative or a failed solve, and
  /// for every call after the first.
  virtual int Run() = 0;

  /// Writes and answers the curve, which belongs to the factory; null before a successful run.
  virtual QelNurbsCurve* GetCurve(QelNurbsCurve*& result) = 0;
};

/// Creates the fit, not run. The caller deletes it.
QelFitSpineToCurve* CreateQelFitSpineToCurve(const QelCurve* curve, double tolerance, double unused,
                                             int maxDegree, QelGeoFactory* factory);

}  // namespace galvorn
