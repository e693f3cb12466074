#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelSoftwareConfiguration;

/// Cuts a NURBS curve or a p-NURBS, within its limits, in two pieces that keep its parameter.
/// Bad input, and asking for a piece when none is current, raise `QelFrFOpeInputError` 0x20003.
class QelBreakCurve : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelBreakCurve, QelVyrVirtual);

  /// Makes the pieces, once, and leaves the first one current.
  virtual void Run() = 0;
  /// 0 before a run.
  virtual int GetNumberOfPieces() const = 0;
  /// Makes the first piece current.
  virtual void Beginning() = 0;
  /// Moves on; false when no piece is left.
  virtual bool Next() = 0;
  /// The current piece as a new curve of the factory, of the kind of the input.
  virtual QelCurve* CreateBreakCurve() = 0;
  /// Redefines a curve of the kind of the input as the current piece.
  virtual void SetGlobalBreakCurve(QelCurve* curve) = 0;
};

/// Creates the break at a knot, by its rank from 1. The caller deletes it.
QelBreakCurve* QelCreateBreakCurve(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   QelCurve* curve, int knotRank,
                                   QelSkillValue skill = QelSkillBasic);
/// Creates the break of a point's curve at that point, which is borrowed.
QelBreakCurve* QelCreateBreakCurve(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   QelPointOnCurve* point, QelSkillValue skill = QelSkillBasic);

}  // namespace galvorn
