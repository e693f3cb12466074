#pragma once

#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

class QelKnotVector;

/// Redefines a NURBS curve, on given knots, through the first and last of some points and their
/// derivatives, and near the others in least squares. Derivatives are vectors, or directions of
/// free length. Arrays, knots and curve are borrowed.
class QelFitCurveToPtsAndDeriv : public QelVyrVirtual {
 public:
  /// Fits and redefines the curve.
  virtual void Run() = 0;

  /// Rescales the derivative weight by the change in the number of arcs.
  virtual void SetKnotVector(const QelKnotVector* knots) = 0;
  /// New data, as many as before.
  virtual void SetPointsAndDirections(const QelMathPoint* points,
                                      const QelMathDirection* directions) = 0;
  virtual void SetPointsAndVectors(const QelMathPoint* points, const QelMathVector* vectors) = 0;
  /// Derivative equations are multiplied by this weight times the mean knot interval.
  virtual void SetDerivativeWeight(double weight) = 0;

  /// 1 on FAILURE: when a point is farther than the tolerance from the curve as it stands, and for
  /// any tolerance of 0 or less.
  virtual int CheckPoints(double tolerance) = 0;
  /// The same for the differences between unit tangents. Null derivatives are skipped.
  virtual int CheckDerivatives(double tolerance) = 0;
  /// The largest of those deviations, and the first datum that has it; -1 when none counts.
  virtual void GetMaxPointDeviation(double& maxDeviation, int* index = nullptr) = 0;
  virtual void GetMaxDerivativeDeviation(double& maxDeviation, int* index = nullptr) = 0;
};

/// Creates the fit to directions, not run. The caller deletes it.
QelFitCurveToPtsAndDeriv* CreateQelFitCurveToPtsAndDeriv(
    const QelMathPoint* points, const QelMathDirection* directions, double derivativeWeight,
    const QelKnotVector* knots, int nbPoints, const double* params, QelNurbsCurve* curve);

/// Creates the fit to vectors, not run.
QelFitCurveToPtsAndDeriv* CreateQelFitCurveToPtsAndDeriv(
    const QelMathPoint* points, const QelMathVector* vectors, double derivativeWeight,
    const QelKnotVector* knots, int nbPoints, const double* params, QelNurbsCurve* curve);

}  // namespace galvorn
