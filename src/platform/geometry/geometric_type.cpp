/*
 * Tells whether a geometric type belongs to a family by climbing a fixed tree, one parent at a
 * time, up to QelGeometryType.
 */
#include "galvorn/platform/geometry/geometric_type.h"

namespace galvorn {
namespace {

QelGeometricType ParentOf(QelGeometricType type) {
  // The cases are the whole tree, and a type without one sits directly under the root. A new type
  // thus needs a case unless the root is its parent, and no chain of parents may form a cycle, or
  // the climb would not end.
  switch (type) {
    case QelLineType:
    case QelCircleType:
    case QelEllipseType:
    case QelSplineFamilyType:
    case QelPCurveType:
    case QelEdgeCurveType:
    case QelForeignCurveType:
    case QelHelixType:
      return QelCurveType;
    case QelNurbsCurveType:
    case QelSplineCurveType:
      return QelSplineFamilyType;
    case QelPCircleType:
    case QelPEllipseType:
    case QelPParabolaType:
    case QelPLineType:
    case QelPSplineType:
    case QelPHyperbolaType:
    case QelPNurbsType:
    case QelPPolynomialType:
      return QelPCurveType;
    case QelSimCurveType:
    case QelMergedCurveType:
    case QelIntersectionCurveType:
      return QelEdgeCurveType;
    case QelCartesianPointType:
    case QelPointOnCurveType:
    case QelPointOnSurfaceType:
    case QelPointOnEdgeCurveType:
    case QelMacroPointType:
      return QelPointType;
    case QelPlaneType:
    case QelAxialSurfaceType:
    case QelRevolutionSurfaceType:
    case QelTabulatedCylinderType:
    case QelNurbsSurfaceType:
    case QelBasedSurfaceType:
    case QelGenericRuledSurfaceType:
    case QelFilletSurfaceType:
    case QelSectionSurfaceType:
      return QelSurfaceType;
    case QelCylinderType:
    case QelSphereType:
    case QelConeType:
    case QelTorusType:
      return QelAxialSurfaceType;
    case QelOffsetSurfaceType:
    case QelSweepSurfaceType:
      return QelBasedSurfaceType;
    case QelCompositeLawType:
    case QelConstantLawType:
    case QelLinearLawType:
    case QelSplineLawType:
    case QelFunctionLawType:
      return QelLawType;
    default:
      return QelGeometryType;
  }
}

}  // namespace

// A sphere climbs to QelAxialSurfaceType, then to QelSurfaceType, where a search for surfaces
// stops with true. Asked for QelCurveType, it goes on to the root and gives false. A type is of
// its own kind, and each one is of the root's.
bool QelIsKindOf(QelGeometricType type, QelGeometricType family) {
  while (type != family && type != QelGeometryType) type = ParentOf(type);
  return type == family;
}

}  // namespace galvorn
