#pragma once

#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

class QelKnotVector;

/// Redefines a NURBS surface, on given knots, from a grid of points with their derivatives: exact
/// at the corners, and in least squares elsewhere. Datum (i, j) is at i * nV + j. Arrays, knots and
/// surface are borrowed.
class QelFitSurfToPtsAndDeriv : public QelVyrVirtual {
 public:
  /// Fits and redefines the surface.
  virtual void Run() = 0;

  /// The derivative scales stay as they are.
  virtual void SetKnotVectors(const QelKnotVector* knotsU, const QelKnotVector* knotsV) = 0;
  /// New data, as many as before. Null cross derivatives are estimated.
  virtual void SetPointsAndDerivatives(const QelMathPoint* points, const QelMathVector* du,
                                       const QelMathVector* dv, const QelMathVector* duv) = 0;
  /// Derivative equations are multiplied by the weight times the mean knot interval.
  virtual void SetDerivativeWeights(double weightU, double weightV) = 0;

  /// 1 on FAILURE: when a point is farther than the tolerance from the surface as it stands, and
  /// for any tolerance of 0 or less.
  virtual int CheckPoints(double tolerance) = 0;
  /// The same for the differences between unit normals. Degenerate normals are skipped.
  virtual int CheckNormals(double tolerance) = 0;
  /// The largest of those deviations, and the first datum that has it; -1 when none counts.
  virtual void GetMaxPointDeviation(double& maximum, int* i = nullptr, int* j = nullptr) = 0;
  /// When both are given, `alongU` and `alongV` receive its components on the partial derivatives.
  virtual void GetMaxNormalDeviation(double& maximum, int* i = nullptr, int* j = nullptr,
                                     double* alongU = nullptr, double* alongV = nullptr) = 0;
};

/// Creates the fit, not run. The caller deletes it.
QelFitSurfToPtsAndDeriv* CreateQelFitSurfToPtsAndDeriv(
    const QelMathPoint* points, const QelMathVector* du, const QelMathVector* dv,
    const QelMathVector* duv, double weightU, double weightV, const QelKnotVector* knotsU,
    const QelKnotVector* knotsV, int nU, int nV, const double* paramsU, const double* paramsV,
    QelNurbsSurface* surface);

/// The same with estimated cross derivatives.
QelFitSurfToPtsAndDeriv* CreateQelFitSurfToPtsAndDeriv(
    const QelMathPoint* points, const QelMathVector* du, const QelMathVector* dv, double weightU,
    double weightV, const QelKnotVector* knotsU, const QelKnotVector* knotsV, int nU, int nV,
    const double* paramsU, const double* paramsV, QelNurbsSurface* surface);

}  // namespace galvorn
