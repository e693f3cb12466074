#pragma once

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

/// What the interpolators of a function into Hermite data share: the number of components, the
/// squared distance a span may deviate by, the model tolerance, the configuration, and the option
/// to list the segments that hold a C1 discontinuity together with that list.
class QelMathInterpol : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelMathInterpol, QelVyrVirtual);

 public:
  /// A negative dimension raises `QelMathInputError`. The tolerance is borrowed; the configuration,
  /// which may be null, is held.
  QelMathInterpol(QelSoftwareConfiguration* configuration, int dimension, double squaredTolerance,
                  const QelTolerance& tolerance);

  /// The number of components interpolated.
  int GetDimension() const { return _Dimension; }
  /// The squared distance that a span may deviate by.
  double GetSquaredTolerance() const { return _SquaredTolerance; }
  /// The tolerance borrowed.
  const QelTolerance& GetTolerance() const { return *_Tolerance; }
  /// The configuration held, or null.
  QelSoftwareConfiguration* GetSoftwareConfiguration() const;
  /// Takes the configuration of level 0 when none is held.
  void ForceConfig();

  /// Asks `Run` to list the discontinuity segments. Off at first.
  void SetC1DiscontinuitiesDetection(bool detect = true) { _DetectsDiscontinuities = detect; }
  bool GetC1DiscontinuitiesDetection() const { return _DetectsDiscontinuities; }
  /// The numbers, from 1, of the segments that hold a discontinuity.
  const QelRawCollint& GetDiscontinuitySegments() const { return _DiscontinuitySegments; }

 protected:
  /// The largest squared distance over groups of three coordinates.
  virtual double GetSquare3DDistance(const double* a, const double* b) const;

  QelRawCollint _DiscontinuitySegments;

 private:
  int _Dimension;
  double _SquaredTolerance;
  const QelTolerance* _Tolerance;
  QelFrFConfiguration _Configuration;
  bool _DetectsDiscontinuities = false;
};

}  // namespace galvorn
