#pragma once

#include <memory>

#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelCurve;
class QelFrFFSBsplineApp;
class QelGeoFactory;
class QelKnotVector;

/// Fits one row of parametrised points by a B-spline curve, inserting knots where the fit
/// deviates most until the largest point-to-curve distance is within a tolerance or the span
/// count reaches a bound. The data are borrowed as by `QelFrFFSBsplineApp`.
class QelFrFFSBlsCurve {
 public:
  QelFrFFSBlsCurve(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                   const QelKnotVector& knots, int emphasisedCount, const int* emphasised,
                   int dimension, int pointCount, const double* points, const double* parameters,
                   int tangentCount, const int* tangentIndices, const double* tangents,
                   double smoothing);
  QelFrFFSBlsCurve(const QelFrFFSBlsCurve&) = delete;
  QelFrFFSBlsCurve& operator=(const QelFrFFSBlsCurve&) = delete;
  virtual ~QelFrFFSBlsCurve();

  /// The curve of the last solve, made in the factory (dimension 3, or 4 with weights); null
  /// without a result or for another dimension.
  QelCurve* MakeCurve() const;

  /// Fits and refines. Answers the largest point-to-curve distance of the last measured fit, or 0
  /// when nothing could be measured (a curve of degree below 3 is not refined).
  double Run(double tolerance, int maxSpans);

  QelFrFFSBsplineApp* GetApproximation() const { return _Approximation.get(); }

 private:
  std::unique_ptr<QelFrFFSBsplineApp> _Approximation;
  QelGeoFactory* _Factory;
  QelFrFConfiguration _Configuration;
};

}  // namespace galvorn
