#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

/// Fairs a NURBS surface in place: the inner poles balance closeness to the surface (the L2 Gram
/// matrices of each direction) against the energy of its third derivatives, scaled by a weight;
/// the border rows stay. Weight 0 gives the surface back. A weight that is not finite, and a run
/// on a surface with a pole past the infinite length of the model, raise `QelFrFOpeInputError`
/// 0x20008.
class QelFairingSur : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelFairingSur, QelVyrVirtual);

  /// A negative weight is ignored. A system that cannot be inverted raises
  /// `QelFrFOpeInputError` 0x2000c.
  virtual void SetSmoothingWeight(double weight) = 0;
  virtual void Run() = 0;
};

/// Creates the fairing and runs it for `QelSkillBasic`; the caller deletes it. A null surface is a
/// null-object error; a weight below 0 raises `QelFrFOpeInputError` 0x20008 "weight" with the
/// value and the bound, since it would reward the energy the fairing removes; a system that
/// cannot be inverted raises 0x2000c.
QelFairingSur* CreateFairingSur(QelGeoFactory* factory, QelNurbsSurface* surface, double weight,
                                QelSkillValue skill = QelSkillBasic);

}  // namespace galvorn
