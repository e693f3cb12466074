#pragma once

#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/math/point.h"

// The scans with which the fits measure a result against their data. A datum counts when its
// squared deviation exceeds the threshold: the squared tolerance, or -1 for a tolerance of 0 or
// less. Without a record a scan answers 1 at the first datum that counts. With one it raises the
// threshold to each new maximum, keeps the first datum that reaches it, and answers 1 when any
// counted. A null curve or surface is reported and answers 0.

namespace galvorn {

/// The worst datum of a scan. Indices are -1 until one counts.
struct QelDeviationRecord {
  QelMathVector deviation;
  int indexU = -1;
  int indexV = -1;
  QelMathVector su;  // the surface's partial derivatives there, for normal scans
  QelMathVector sv;

  /// The components of the deviation on su and sv, in least squares; 0 for a null deviation or
  /// parallel partials.
  void AlongPartials(double& alongU, double& alongV) const;
};

/// Data points against the curve at their parameters.
int ScanCurvePointDeviations(const QelCurve* curve, int n, const double* params,
                             const QelMathPoint* points, double tolerance,
                             QelDeviationRecord* record);

/// Unit data derivatives against the unit tangents; a null one on either side is skipped.
int ScanCurveTangentDeviations(const QelCurve* curve, int n, const double* params,
                               const QelMathVector* derivatives, double tolerance,
                               QelDeviationRecord* record);

/// Data points (i, j), at i * nV + j, against the surface; U outer, V inner.
int ScanSurfacePointDeviations(const QelSurface* surface, int nU, const double* paramsU, int nV,
                               const double* paramsV, const QelMathPoint* points, double tolerance,
                               QelDeviationRecord* record);

/// Unit normals du x dv of the data against those of the surface; null ones are skipped.
int ScanSurfaceNormalDeviations(const QelSurface* surface, int nU, const double* paramsU, int nV,
                                const double* paramsV, const QelMathVector* du,
                                const QelMathVector* dv, double tolerance,
                                QelDeviationRecord* record);

}  // namespace galvorn
