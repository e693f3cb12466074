#pragma once

#include "galvorn/platform/base/virtual.h"

namespace galvorn {

class QelGeoFactory;
class QelSoftwareConfiguration;
class QelVertex;
class QelWire;

/// Tells the geometric continuity of a wire at one of its vertices: the lower of that between the
/// two edge curves and that between their support surfaces.
class QelFrFWireContinuityChecker : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelFrFWireContinuityChecker, QelVyrVirtual);

 public:
  ~QelFrFWireContinuityChecker() override = default;

  /// Answers 0 on success, -666 for a missing vertex, wire, factory or topological object, -1 for
  /// a vertex not in the wire, 1 for edges that share no vertex or whose parameters cannot be
  /// read. `continuity` is -1 (undetermined), 0, 1 or 2.
  virtual int EvalContinuity(const QelVertex* vertex, int& continuity) = 0;

 protected:
  QelFrFWireContinuityChecker() = default;
};

/// `tolerances`: the G0 distance, the G1 angle in radians and the G2 value (1 - the cosine-like
/// curvature agreement). The inputs are borrowed; the caller deletes the checker. Null tolerances,
/// or one that is not a finite number above zero, raise `QelFrFOpeInputError` 0x20008
/// "tolerances".
QelFrFWireContinuityChecker* QelCreateFrFWireContinuityChecker(
    QelSoftwareConfiguration* configuration, const QelGeoFactory* factory, const QelWire* wire,
    const double tolerances[3]);

}  // namespace galvorn
