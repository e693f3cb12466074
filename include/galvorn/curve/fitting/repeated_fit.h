#pragma once

#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

class QelKnotVector;

/// Redefines a NURBS curve or surface from points with first derivatives, for a caller who checks
/// the result, changes the knots and runs again. End data are met exactly, the others in least
/// squares. On a surface datum (i, j) is at i * nV + j; a curve ignores all that concerns V.
/// Arrays, knots and result are borrowed.
class QelFitToPtsAndDeriv : public QelVyrVirtual {
 public:
  /// Fits and redefines the curve or the surface.
  virtual void Run() = 0;

  /// Keeps the assembled data, with their cross derivatives, from one run to the next.
  virtual void SetKeepData(int keep) = 0;
  /// Also to be called after a knot vector was changed in place. The derivative scales stay.
  virtual void SetKnotVectors(const QelKnotVector* knotsU, const QelKnotVector* knotsV) = 0;
  /// New data, as many as before.
  virtual void SetPointsAndVectors(const QelMathPoint* points, const QelMathVector* du,
                                   const QelMathVector* dv) = 0;
  /// Derivative equations are multiplied by the weight times the mean knot interval.
  virtual void SetDerivativeWeights(double weightU, double weightV) = 0;

  /// 1 on FAILURE: when a point is farther than the tolerance from the result as it stands, and
  /// for any tolerance of 0 or less.
  virtual int CheckPoints(double tolerance) = 0;
  /// The same for the differences between unit tangents, or unit normals. Null ones are skipped.
  virtual int CheckDerivatives(double tolerance) = 0;
  /// The largest of those deviations, and the first datum that has it; -1 when none counts.
  virtual void GetMaxPointDeviation(double* deviation, int* indexU = nullptr,
                                    int* indexV = nullptr) = 0;
  /// When both are given, `alongU` and `alongV` receive its components on the partial derivatives.
  virtual void GetMaxDerivativeDeviation(double* deviation, int* indexU = nullptr,
                                         int* indexV = nullptr, double* alongU = nullptr,
                                         double* alongV = nullptr) = 0;
};

/// Creates the fit of a curve, not run. The caller deletes it.
QelFitToPtsAndDeriv* CreateQelFitToPtsAndDeriv(const QelTolerance& tolerance,
                                               const QelMathPoint* points,
                                               const QelMathVector* derivatives, double weight,
                                               const QelKnotVector* knots, int n,
                                               const double* params, QelNurbsCurve* curve);

/// Creates the fit of a surface, not run.
QelFitToPtsAndDeriv* CreateQelFitToPtsAndDeriv(const QelTolerance& tolerance,
                                               const QelMathPoint* points, const QelMathVector* du,
                                               const QelMathVector* dv, double weightU,
                                               double weightV, const QelKnotVector* knotsU,
                                               const QelKnotVector* knotsV, int nU, int nV,
                                               const double* paramsU, const double* paramsV,
                                               QelNurbsSurface* surface);

}  // namespace galvorn
