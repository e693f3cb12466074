#pragma once

namespace galvorn {

/// The code of a kind of geometry. Kinds form a tree, which `QelIsKindOf` follows; the bits of a
/// code say nothing about its place there.
using QelGeometricType = unsigned;

inline constexpr QelGeometricType QelGeometryType = 0x1;

inline constexpr QelGeometricType QelCurveType = 0x3000002;
inline constexpr QelGeometricType QelLineType = 0x3500003;
inline constexpr QelGeometricType QelCircleType = 0x3310004;
inline constexpr QelGeometricType QelEllipseType = 0x3320004;
inline constexpr QelGeometricType QelForeignCurveType = 0x3900003;
inline constexpr QelGeometricType QelHelixType = 0x3b00003;

/// The family of NURBS curves and polynomial splines. No NURBS is a `QelSplineCurveType`.
inline constexpr QelGeometricType QelSplineFamilyType = 0x3600003;
inline constexpr QelGeometricType QelNurbsCurveType = 0x3800003;
inline constexpr QelGeometricType QelSplineCurveType = 0x3610004;

inline constexpr QelGeometricType QelPCurveType = 0x3700003;
inline constexpr QelGeometricType QelPCircleType = 0x3710004;
inline constexpr QelGeometricType QelPEllipseType = 0x3720004;
inline constexpr QelGeometricType QelPParabolaType = 0x3730004;
inline constexpr QelGeometricType QelPLineType = 0x3740004;
inline constexpr QelGeometricType QelPSplineType = 0x3750004;
inline constexpr QelGeometricType QelPHyperbolaType = 0x3760004;
inline constexpr QelGeometricType QelPNurbsType = 0x3770004;
inline constexpr QelGeometricType QelPPolynomialType = 0x3780004;

inline constexpr QelGeometricType QelEdgeCurveType = 0x3400003;
inline constexpr QelGeometricType QelSimCurveType = 0x3410004;
inline constexpr QelGeometricType QelMergedCurveType = 0x3420004;
inline constexpr QelGeometricType QelIntersectionCurveType = 0x3430004;

inline constexpr QelGeometricType QelPointType = 0x4000002;
inline constexpr QelGeometricType QelCartesianPointType = 0x4100003;
inline constexpr QelGeometricType QelPointOnCurveType = 0x4200003;
inline constexpr QelGeometricType QelPointOnSurfaceType = 0x4300003;
inline constexpr QelGeometricType QelPointOnEdgeCurveType = 0x4400003;
inline constexpr QelGeometricType QelMacroPointType = 0x4500003;

inline constexpr QelGeometricType QelCldScanType = 0x5000002;

inline constexpr QelGeometricType QelSurfaceType = 0x6000002;
inline constexpr QelGeometricType QelPlaneType = 0x6090004;
inline constexpr QelGeometricType QelRevolutionSurfaceType = 0x60a0004;
inline constexpr QelGeometricType QelTabulatedCylinderType = 0x60d0004;
inline constexpr QelGeometricType QelNurbsSurfaceType = 0x6070004;
inline constexpr QelGeometricType QelGenericRuledSurfaceType = 0x6100004;
inline constexpr QelGeometricType QelFilletSurfaceType = 0x60e0004;
inline constexpr QelGeometricType QelSectionSurfaceType = 0x60f0004;

inline constexpr QelGeometricType QelAxialSurfaceType = 0x6050004;
inline constexpr QelGeometricType QelCylinderType = 0x6051005;
inline constexpr QelGeometricType QelSphereType = 0x6052005;
inline constexpr QelGeometricType QelConeType = 0x6053005;
inline constexpr QelGeometricType QelTorusType = 0x6054005;

/// The family of surfaces that rest on another surface.
inline constexpr QelGeometricType QelBasedSurfaceType = 0x6080004;
inline constexpr QelGeometricType QelOffsetSurfaceType = 0x6081005;
inline constexpr QelGeometricType QelSweepSurfaceType = 0x60c0004;

inline constexpr QelGeometricType QelLawType = 0x10000001;
inline constexpr QelGeometricType QelCompositeLawType = 0x11000002;
inline constexpr QelGeometricType QelConstantLawType = 0x12000002;
inline constexpr QelGeometricType QelLinearLawType = 0x13000002;
inline constexpr QelGeometricType QelSplineLawType = 0x14000002;
inline constexpr QelGeometricType QelFunctionLawType = 0x15000002;

inline constexpr QelGeometricType QelBodyType = 0x8000004;
inline constexpr QelGeometricType QelEdgeType = 0x8011005;

/// True when `type` is `family` or descends from it. A code that is not listed above is a direct
/// child of `QelGeometryType`; its class overrides `IsATypeOf` when it has nearer ancestors.
bool QelIsKindOf(QelGeometricType type, QelGeometricType family);

/// Which coordinate of a surface is constant along a curve. Families of iso curves use the same
/// values as a bit mask.
enum QelIsoParameter : int {
  QelIsoParameterNone = 0,
  QelIsoParameterU = 1,   ///< u is constant: the curve runs along v
  QelIsoParameterV = 2,   ///< v is constant: the curve runs along u
  QelIsoParameterUV = 3,  ///< both
};

}  // namespace galvorn
