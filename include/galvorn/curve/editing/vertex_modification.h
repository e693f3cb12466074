#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/replay/operator.h"

namespace galvorn {

class QelMathSetOfVectors;

/// Moves the poles of a NURBS curve or a p-NURBS in place, each as near to its displacement as the
/// contact kept at the two ends allows. Each run moves them again, and can be recorded.
///
/// An order is 0 for the point, 1 the tangent, 2 the curvature, 3 also its derivative and the
/// torsion. Order 3 is exact for a polynomial end arc whose next knot is at least triple; at a
/// simple or double knot, or where the four end poles differ in weight, it is reported, and only
/// the inner poles move. With fewer poles than the two orders
/// plus 2, nothing does. The poles of a p-NURBS stay within the limits of its surface.
///
/// A periodic curve has its seam for both ends: every pole moves as near to its displacement as
/// keeping the seam's point and its derivatives up to the larger order, on both sides of the seam,
/// allows (beside a seam knot of multiplicity k the derivatives above degree - k differ on the two
/// sides). An order that reaches the degree is more than a simple seam knot holds on one side: it
/// is reported, and the poles of the arcs on both sides of the seam stay while the others move.
class QelCrvVertexG2Modification : public QelVyrOperator {
  QEL_DECLARE_CLASS(QelCrvVertexG2Modification, QelVyrOperator);

  virtual void SetOrders(int startOrder, int endOrder) = 0;
  /// One vector per pole, borrowed. For a p-NURBS x and y are those of u and v.
  virtual void SetDisplacements(const QelMathSetOfVectors* displacements) = 0;

 protected:
  explicit QelCrvVertexG2Modification(QelGeoFactory* factory) : QelVyrOperator(factory) {}
};

/// Create a modification, which the caller deletes.
QelCrvVertexG2Modification* QelCreateCrvVertexG2ModificationCx2(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelNurbsCurve* curve,
    int startOrder, int endOrder, const QelMathSetOfVectors* displacements, QelSkillValue skill);
QelCrvVertexG2Modification* QelCreateCrvVertexG2ModificationCx2(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelPNurbs* curve,
    int startOrder, int endOrder, const QelMathSetOfVectors* displacements, QelSkillValue skill);

/// The public name of the two.
template <class NurbsOrPNurbs>
QelCrvVertexG2Modification* QelCreateCrvVertexG2Modification(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, NurbsOrPNurbs* curve,
    int startOrder, int endOrder, const QelMathSetOfVectors* displacements,
    QelSkillValue skill = QelSkillBasic) {
  return QelCreateCrvVertexG2ModificationCx2(factory, configuration, curve, startOrder, endOrder,
                                             displacements, skill);
}

/// Rebuilds a recorded modification, not run; null for a record that cannot be used.
extern "C" QelVyrOperator* QelLoadQelCrvVertexG2Modification(QelVyrStream& stream,
                                                             short levelOfRuntime,
                                                             short versionOfStream);

}  // namespace galvorn
