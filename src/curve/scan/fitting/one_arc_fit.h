#pragma once

#include "constraint_grid.h"
#include "galvorn/core/small_array.h"
#include "galvorn/platform/multiform/multiform.h"

namespace galvorn {

class QelSoftwareConfiguration;
class QelTolerance;

/// What a fit of one curve to an interval hands back: its multiform, the deviation of each point
/// (the largest over the components), their mean, the largest 3D and 2D deviations, and whether
/// both tolerances are met. A fit whose solve failed has maxima of -999 and is not within
/// tolerance.
class QelFrFOneArcFitResult {
 public:
  double GetAverageDeviation() const { return _MeanDeviation; }
  double GetMaxDeviation() const { return _Max3D; }
  double GetMax2DDeviation() const { return _Max2D; }
  /// Deviation of point i, from 0.
  double GetDeviation(int i) const { return _Deviations[i]; }
  void GetResult(QelFrFNurbsMultiForm& result) const { result = _Result; }
  bool IsWithinTolerance() const { return _WithinTolerance; }

 protected:
  QelFrFOneArcFitResult(const QelTolerance* tolerance, QelSoftwareConfiguration* configuration,
                        int count);
  /// The scale of the model when the configuration follows it, 1 otherwise.
  double ScaleOf(QelSoftwareConfiguration* configuration) const;
  /// Marks the fit as failed: no deviation was measured.
  void Fail();

  const QelTolerance* _Tolerance;
  QelFrFNurbsMultiForm _Result;
  QelFrFDoubleArray _Deviations;
  double _MeanDeviation = 0;
  double _Max3D = 0;
  double _Max2D = 0;
  bool _WithinTolerance = false;
};

/// The least-squares curve on given knots through an interval, with one Newton correction of the
/// inner parameters by projection, a second solve, and a quasi-Newton minimisation over the
/// parameters while a tolerance is missed. Parameters are read and rewritten.
class QelFrFParFunctionOfTheCurve : public QelFrFOneArcFitResult {
 public:
  QelFrFParFunctionOfTheCurve(const QelTolerance* tolerance,
                              QelSoftwareConfiguration* configuration,
                              const QelFrFConstraintGrid& grid, QelFrFDoubleArray& parameters,
                              const QelFrFDoubleArray& knots, const QelFrFIntArray& multiplicities,
                              int degree, double tolerance3D, double tolerance2D, int iterations,
                              double startMagnitude, double endMagnitude, double startFactor,
                              double endFactor);

 private:
  void Compute(QelSoftwareConfiguration* configuration, const QelFrFConstraintGrid& grid,
               QelFrFDoubleArray& parameters, const QelFrFDoubleArray& knots,
               const QelFrFIntArray& multiplicities, int degree, double tolerance3D,
               double tolerance2D, int iterations);

  double _StartMagnitude;
  double _EndMagnitude;
};

/// The same fit of one Bezier arc over the gradient fitter: parameters in [0, 1], the correction
/// and the second solve always made, the knots of the result brought to [0, 1].
class QelFrFParFunctionOfTheGradient : public QelFrFOneArcFitResult {
 public:
  QelFrFParFunctionOfTheGradient(const QelTolerance* tolerance,
                                 QelSoftwareConfiguration* configuration,
                                 const QelFrFConstraintGrid& grid, const QelFrFDoubleArray& knots,
                                 const QelFrFIntArray& multiplicities,
                                 QelFrFDoubleArray& parameters, int degree, double tolerance3D,
                                 double tolerance2D, int iterations, double startMagnitude,
                                 double endMagnitude);
};

}  // namespace galvorn
