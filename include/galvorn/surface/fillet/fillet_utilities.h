#pragma once

#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/topology/forward.h"
#include "galvorn/surface/fillet/error.h"

namespace galvorn {

class QelDistanceMinPtSur;
class QelFrFNurbsMultiForm;
class QelKnotVector;
class QelMathDirection;
class QelMathPoint;
class QelMathSetOfPointsND;
class QelSoftwareConfiguration;

/// The static services that the fillet-chain approximation calls around its fits: knot checks and
/// the knot vector of a chain, borders, traces and trims of a fillet face, the part of a fillet
/// between its traces, Hermite sections and the projection of a section end on a support.
///
/// Curves and lines that a function makes belong to the factory; temporary geometry and operators
/// are removed before it returns. A fillet's first surface parameter runs along the spine when the
/// iso value is 2.
class QelFrFFSFilletUtilities {
 public:
  virtual ~QelFrFFSFilletUtilities();

  // Knots.

  /// Copies `in` into `out` without the knots whose span holds no parameter (the end knot of the
  /// span, the start knot for the last span). Answers 1 when knots were removed.
  static unsigned char CheckKnots(QelGeoFactory* factory, const QelKnotVector* in,
                                  int parameterCount, const double* parameters, QelKnotVector* out);

  /// One knot vector for a chain, from its first and last rows of section poles: both rows are
  /// fitted with adaptive knots, then jointly on one knot vector, and the joint fit is measured on
  /// both rows. Row r, point i, value k is at (r * rowPoints + i) * dimension + k. `tangents` holds
  /// the first row's tangent at 0 and the last row's at 4. `knotsOut` is a new vector owned by the
  /// caller, also with `ApproxTolNotRespected`; null otherwise. A `maxSpans` of 1000 leaves the
  /// segment count to the degree.
  static QelFrFFSError::Error ComputeSegmentation(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int dimension, int rowPoints,
      int rowCount, const double* data, int emphasisedCount, const int* emphasised,
      int separateParameters, const double* commonParameters, const double* firstRowParameters,
      const double* lastRowParameters, const QelKnotVector* initialKnots, double tolerance,
      int maxSpans, QelKnotVector*& knotsOut, double smoothing, int tangentFlag,
      const double* tangents, int joinInternal, int keepSpans);

  // Borders, traces and trims.

  /// The border of the surface's current limits at the low (side 0) or high (side 1) end of u
  /// (iso 2, the line runs along v) or of v (other iso values, the line runs along u). Those are
  /// the maximal limits of a fitted or rolling fillet, and the face's span of a canonical one.
  static QelFrFFSError::Error ExtractArcBorder(QelGeoFactory* factory, QelSurface* surface,
                                               QelIsoParameter iso, int side, QelPLine*& line);

  /// The two borders along the fillet within the limits (the surface's current ones when null),
  /// narrowed to the stretch that the traces cover.
  static QelFrFFSError::Error ExtractTraceCurves(QelGeoFactory* factory,
                                                 QelSoftwareConfiguration* configuration,
                                                 QelSurface* surface, const QelSurLimits* limits,
                                                 QelIsoParameter iso, QelPCurve* trace1,
                                                 QelPCurve* trace2, QelPLine*& line1,
                                                 QelPLine*& line2);

  /// The edge of the face's outer boundary that crosses the fillet at the low (side != 0) or high
  /// end of the spine, projected on the surface. The ends are those of the surface's current
  /// limits, so that a canonical fillet, whose maximal limits are its definition's, is trimmed at
  /// its face too. Answers 0 also when no edge qualifies: the caller tests the curve.
  static QelFrFFSError::Error ExtractTrimCurve(QelGeoFactory* factory,
                                               QelSoftwareConfiguration* configuration,
                                               QelFace* face, QelSurface* surface,
                                               QelIsoParameter iso, int side, QelPCurve*& trimCurve,
                                               QelCrvLimits& limits, int& orientation,
                                               double tolerance);

  /// The ends of the face's edges that lie on the faces of each list, as parameters of the fillet
  /// surface: [0] and [2] on list 1, [1] and [3] on list 2.
  static QelFrFFSError::Error ExtractTrimTraces(QelGeoFactory* factory,
                                                QelSoftwareConfiguration* configuration,
                                                const QelListPtrQelFace& faces1,
                                                const QelListPtrQelFace& faces2, QelFace* face,
                                                QelSurface* surface, QelIsoParameter iso,
                                                double tolerance, QelSurParam* ends);

  /// The face of the list on which the point lies: its index from 1, 0 when none is near, -1 for
  /// missing input. `code` is 1 (none near), 4 (near but not placed), or the face position
  /// kOnBoundary (-1) or kInside (2).
  static int PositionPtGeoFace(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                               const QelMathPoint& point, const QelListPtrQelFace& faces,
                               double tolerance, int& code);

  /// The configuration to hand to platform operators. When it is not the given one, the caller
  /// releases it.
  static QelSoftwareConfiguration* GetDeployedConfiguration(
      QelSoftwareConfiguration* configuration);

  // Limitation.

  /// The part of the fillet face between its traces on the two supports (each given as a surface,
  /// or else as a trace curve): its corners, the direction of the traces (`iso` 1 or 2, 0 when not
  /// found), their sense (+1 or -1) and the side flag.
  static void GetFilletLimitation(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                  QelFace* face, QelSurface* support1, QelCurve* trace1,
                                  QelSurface* support2, QelCurve* trace2, QelSurParam& low,
                                  QelSurParam& high, QelIsoParameter& iso, int& sense,
                                  int& sideFlag, double tolerance);

  /// The support's maximal limits, narrowed to the region of the fillet's trace on it.
  static void GetRelevantLimits(QelSoftwareConfiguration* configuration, QelSurface* support,
                                QelSurface* otherSupport, QelSurface* fillet, QelSurLimits& limits);

  // Sections.

  /// A Bezier section of the knot vector's degree d through the two points with their end
  /// derivatives. With `raise`, degree d - 1 is built and raised, and the middle pole is placed for
  /// curvature 1 / radius at parameter 0.5. New, owned by the caller; null on bad input.
  static QelFrFNurbsMultiForm* ComputeCurveFromDerivatives(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelKnotVector* knots,
      int raise, double radius, const QelMathSetOfPointsND* points,
      const QelMathSetOfPointsND* firstDerivatives, const QelMathSetOfPointsND* secondDerivatives,
      const QelMathSetOfPointsND* thirdDerivatives);

  /// The point of the support that belongs to a section point: the nearest one, or where the line
  /// along `direction` meets the support in a box widened from limits B towards limits A. The
  /// support and the operator end with limits A when the widening ran. `curve` is not read.
  static bool GetProjectionOnSurface(QelGeoFactory* factory,
                                     QelSoftwareConfiguration* configuration,
                                     const QelSurParam* start, const QelMathPoint& point,
                                     const QelMathDirection& direction, const QelCurve* curve,
                                     QelSurface* surface, const QelSurLimits& limitsA,
                                     const QelSurLimits& limitsB, QelDistanceMinPtSur* distance,
                                     double tolerance, QelMathPoint& projected, QelSurParam& param,
                                     double& projectedDistance);
};

}  // namespace galvorn
