#pragma once

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

class QelKnotVector;

/// Fits a NURBS curve to points at given parameters, with exact end points and end derivatives,
/// and moves the inner knots to lower the error. It needs at least four poles, and more inner
/// points than free poles. Everything but the two vectors is borrowed.
class QelFitCurveToPts : public QelVyrVirtual {
 public:
  /// What `Fit` answers.
  enum Status : int {
    kConverged = 1,       ///< every point is within the tolerance
    kNotConverged = 0,    ///< out of iterations; or no curve or no knot vector
    kSingular = -1,       ///< the points do not determine the poles
    kSlowProgress = -2,   ///< the tolerance is out of reach at this pace
    kNoImprovement = -3,  ///< no move of the knots promises a lower error
    kAboveTarget = -4,    ///< the last iteration cannot reach the tolerance
    kStepsRejected = -5,  ///< three steps in a row did not lower the error
  };

  /// Does nothing: see `Fit`.
  virtual void Run() = 0;

  /// Changes the knot vector in place, redefines the curve and answers a `Status`.
  virtual int Fit() = 0;
};

/// Creates the fit, not run. The caller deletes it. The three integers after the knot vector are
/// hints for working space, and have no effect.
QelFitCurveToPts* CreateQelFitCurveToPts(const QelMathPoint* points,
                                         const QelMathVector& startVector,
                                         const QelMathVector& endVector, int nbPoints,
                                         const double* params, QelKnotVector* knots, int capacity,
                                         int polynomialSets, int unused, double tolerance,
                                         QelNurbsCurve* curve);

}  // namespace galvorn
