/*
 * Gives the geometry headers names they can use in pointers, references and aliases without
 * including the class definitions, which keeps headers that refer to each other free of include
 * cycles. Code that calls a member, derives from a class or converts to its base still needs the
 * full definition.
 */
#pragma once

// Forward declarations of every class of the geometry layer, for headers that only name them.

namespace galvorn {

// Must stay above the aliases at the end, which name the same type, so overloads on both names
// would collide.
class QelGeoFactory;
class QelGeometry;
class QelCloneManager;
class QelTransfoManager;
class QelVyrAttribute;
class QelVyrAttrId;

class QelCrvParam;
class QelCrvLimits;
class QelSurParam;
class QelSurLimits;

class QelCurve;
class QelLine;
class QelCircle;
class QelEllipse;
class QelNurbsCurve;
class QelSplineCurve;
class QelHelix;
class QelForeignCurve;
class QelForeignCurveData;

class QelPCurve;
class QelPLine;
class QelPCircle;
class QelPEllipse;
class QelPParabola;
class QelPHyperbola;
class QelPNurbs;
class QelPSpline;
class QelPPolynomial;

class QelMapX;
class QelEdgeCurve;
class QelSimCurve;
class QelMergedCurve;
class QelIntersectionCurve;

class QelPoint;
class QelCartesianPoint;
class QelPointOnCurve;
class QelPointOnSurface;
class QelPointOnEdgeCurve;
class QelMacroPoint;
class QelCldScan;

class QelSurface;
class QelPlane;
class QelAxialSurface;
class QelCylinder;
class QelCone;
class QelSphere;
class QelTorus;
class QelRevolutionSurface;
class QelTabulatedCylinder;
class QelOffsetSurface;
class QelNurbsSurface;
class QelSweepSurface;
class QelGenericRuledSurface;
class QelSectionSurface;
class QelFilletSurface;

// A `QelHold<QelLaw>` can be destroyed with only this declaration, since it drops through its
// `QelGeometry` pointer; constructing one from a `QelLaw*` needs the definition.
class QelLaw;
class QelConstantLaw;
class QelLinearLaw;
class QelFunctionLaw;
class QelCompositeLaw;
class QelSplineLaw;

using QelVyrContainer = QelGeoFactory;
using QelGeoFactoryProtected = QelGeoFactory;
using QelIVyrObject = QelGeometry;

}  // namespace galvorn
