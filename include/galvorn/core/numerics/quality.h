#pragma once

#include "galvorn/platform/base/tolerance.h"

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelGeoFactory;
class QelMathPoint;
class QelMathSetOfPointsND;
class QelNurbsSurface;
class QelSoftwareConfiguration;

// Whether the NURBS result of a blend or a sweep can be used. These answer rather than raise: a
// missing argument is reported, and counts as a defect.

/// -1 for a sound multiform. 0 when a border form is closed, two forms at one end or a border
/// column are collapsed, or a planar form loops over itself.
///
/// The two sets are optional, and have one entry for each form. At former levels the entries of a
/// border form that is collapsed to a peak may be flattened.
int FrFNurbsMFQuality(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                      const QelFrFNurbsMultiForm* multiform, QelMathSetOfPointsND* tangents,
                      QelMathSetOfPointsND* secondDerivatives);

/// 1 unless the two legs of a corner of the control net are collinear.
int CheckCornerNormal(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                      const QelNurbsSurface* surface);

/// Sets `count` to 0 when a planar polygon does not cross itself, else to a positive number.
void AutoIntersectSetOfPoints(const QelTolerance& tolerance, int pointCount,
                              const QelMathPoint* points, int& count);

}  // namespace galvorn
