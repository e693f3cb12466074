#pragma once

#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/replay/operator.h"

namespace galvorn {

class QelMathTransformation2D;
class QelSoftwareConfiguration;
class QelSurLimits;

/// Makes a new surface of the same shape as a surface over limits, with the opposite normal: a
/// plane or a tabulated cylinder with its second direction reversed, (u, v) -> (u, -v); a NURBS
/// surface, and a sweep surface over one, with U and V exchanged, (u, v) -> (v, u); any other
/// surface fitted to a NURBS surface on its own parameters within the resolution, then exchanged.
/// The result is the caller's; each run makes another. It can be recorded.
class QelInvertSurface : public QelGeoOperator {
  QEL_DECLARE_CLASS(QelInvertSurface, QelGeoOperator);

  /// True for a plane, a NURBS surface (or a sweep over one) and a tabulated cylinder.
  virtual bool IsExactInversion() = 0;
  virtual bool HasResult() = 0;
  /// The result, its limits and the map of parameters from the input to it; null, empty limits
  /// and the identity before a run that gave one.
  virtual QelSurface* GetResult(QelSurLimits& limits, QelMathTransformation2D& transformation) = 0;

 protected:
  explicit QelInvertSurface(QelGeoFactory* factory) : QelGeoOperator(factory) {}
};

/// Creates the inversion, not run. Limits that are unset, not finite or of no width in a direction
/// raise `QelFrFOpeInputError` 0x20008; nothing else is validated.
QelInvertSurface* CreateInvertSurface(QelGeoFactory* factory,
                                      QelSoftwareConfiguration* configuration,
                                      const QelSurface* surface, const QelSurLimits& limits);

/// Deletes the operator and clears the pointer.
void Remove(QelInvertSurface*& operation);

/// Rebuilds a recorded inversion, not run.
extern "C" QelVyrOperator* QelLoadQelInvertSurface(QelVyrStream& stream, short levelOfRuntime,
                                                   short versionOfStream);

}  // namespace galvorn
