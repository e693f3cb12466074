#pragma once

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/topology/forward.h"

namespace galvorn {

class QelMathPoint;
class QelMathVector;
class QelSoftwareConfiguration;

/// The outer boundary of a face: its edges' p-curves on the face, their limits and the sense
/// (+1 or -1) in which each runs along the boundary. The arrays belong to the record.
class QelFrFFSFaceBoundary {
 public:
  QelFrFFSFaceBoundary() = default;
  QelFrFFSFaceBoundary(const QelFrFFSFaceBoundary&) = delete;
  QelFrFFSFaceBoundary& operator=(const QelFrFFSFaceBoundary&) = delete;
  ~QelFrFFSFaceBoundary() { Clear(); }

  /// Frees the arrays; the count becomes 0.
  void Clear();

  int _Count = 0;
  QelPCurve** _PCurves = nullptr;
  QelCrvLimits* _Limits = nullptr;
  short* _Orientations = nullptr;
};

/// Static services on the bodies of a fillet approximation: cells, faces and curves of bodies,
/// boundaries and boxes of faces, chains of fillet faces, the stored traces of a fillet, gaps and
/// connection quality along borders, and the closing of the junction of two NURBS surfaces.
///
/// Lists count from 1. The accessors answer null or 0 and never raise.
class QelFrFFSTopologicalUtilities {
 public:
  virtual ~QelFrFFSTopologicalUtilities();

  // Accessors.

  /// The i-th cell of dimension 2 of the body when it is a face.
  static QelFace* GetIthFaceFromBody(QelBody* body, int i);
  /// The surface of that face.
  static QelSurface* GetSurfaceFromBody(QelBody* body, int i);
  /// The reference curve of the i-th edge's edge curve. Given limits receive the edge's end
  /// parameters, the lower first, also when there is no curve.
  static QelCurve* GetCurveFromBody(QelBody* body, int i, QelCrvLimits* limits);
  /// Appends every face of the body that lies on the surface.
  static void GetFaceFromBody(QelBody* body, QelSurface* surface, QelListPtrQelFace& faces);
  /// The position of the first cell of that dimension that carries the geometry; 0 when none.
  static int FindGeometryInBody(QelBody* body, QelGeometry* geometry, int dimension);
  /// The position in the list of the first cell that carries the geometry, directly or as the
  /// reference curve of its edge curve; 0 when none.
  static int FindGeometryInCellList(QelListPtrQelCell& cells, QelGeometry* geometry);

  // Boundaries and boxes.

  /// The p-curves of a domain's edges on the face. New arrays owned by the caller; left as they
  /// were when the domain is null. The flag has no effect.
  static void ComputeBoundary(QelFace* face, QelDomain* domain, unsigned char flag, int& count,
                              QelPCurve**& pcurves, QelCrvLimits*& limits, short*& orientations);
  /// The same for the face's outer loop.
  static void ComputeExternalBoundary(QelFace* face, int& count, QelPCurve**& pcurves,
                                      QelCrvLimits*& limits, short*& orientations);
  static void ComputeExternalBoundary(QelFace* face, QelFrFFSFaceBoundary* boundary);
  /// The union of the boxes of the outer boundary's p-curves (`exact`), or the face's own box.
  static void Get2DFaceBoundingBox(QelFace* face, QelSurLimits& box, unsigned char exact);

  // Chains.

  /// Orders the faces of the list into chains along the body's edges. `order` holds input indices
  /// from 1, `orientations` +1 or -1 per entry, `connections` the grade of each consecutive pair
  /// (-1 between chains and shells). A closed ring repeats its first face at its end.
  static void GetSequenceOfFaces(QelSoftwareConfiguration* configuration, QelListPtrQelFace& faces,
                                 QelBody* body, QelRawCollint& order, QelRawCollint& orientations,
                                 QelRawCollint& connections, double gapThreshold,
                                 double angleThreshold, double curvatureThreshold, double unused);

  // Traces.

  /// The stored trace p-curves of a fillet (a face or a surface), trimmed in place between the
  /// section lines of the reference surface. Answers 1 on failure; 0 with null outputs when the
  /// fillet keeps no traces.
  static int ExtractOriginalTraceCurves(QelGeoFactory* factory,
                                        QelSoftwareConfiguration* configuration,
                                        QelGeometry* fillet, QelSurface* reference,
                                        QelIsoParameter iso, QelPCurve*& trace1,
                                        QelPCurve*& trace2);
  /// Keeps of each trace the part between its nearest points to the two trim curves, in place.
  /// Answers 1 for missing input.
  static int AdjustTraceCurves(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                               QelSurface* surface, const QelSurLimits& limits, QelIsoParameter iso,
                               const QelSurParam& cornerA, const QelSurParam& cornerC,
                               QelPCurve* const* trimCurves, QelPCurve* const* traces);

  // Gaps and connection quality.

  /// The largest gap and angle between the surfaces of two p-curves along their common edge curve.
  /// The angle tolerance is in degrees, the angle answered in radians. Answers 1 (G1), 0 (G0),
  /// -1 (no verdict), -2 (missing input), -10 (no common edge curve), -20 (platform error).
  static int ComputeGap(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                        const int& discretisation, const int& evaluation, QelPCurve* first,
                        QelPCurve* second, const double& gapTolerance, const double& angleTolerance,
                        QelMathPoint* gapPoints, double& gap, QelMathPoint& anglePoint,
                        QelMathVector& angleVector, double& angle);
  /// `ComputeGap` without its outputs.
  static int GetGNQual(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                       const int& discretisation, const int& evaluation, QelPCurve* first,
                       QelPCurve* second, const double& gapTolerance, const double& angleTolerance);
  /// Grades the edge between two faces: 2 G2, 1 G1, 0 G0, -1 not G0 or an intersection edge,
  /// -2 missing data. The flags tell whether the edge lies on the start side of each face's box.
  static int GetConnectionQuality(QelSoftwareConfiguration* configuration, QelEdge* edge,
                                  QelFace* first, QelFace* second, unsigned char& firstBefore,
                                  unsigned char& secondBefore, double gapThreshold,
                                  double angleThreshold, double curvatureThreshold, double unused);

  // Junctions.

  /// Makes the common border of two NURBS surfaces watertight by writing one row of six poles
  /// into both. Answers 0, or 1, 2, -1 to -4 leaving both surfaces unchanged.
  static int HermetizeJunction(QelSoftwareConfiguration* configuration, QelNurbsSurface* first,
                               QelNurbsSurface* second, double tolerance, int option);
};

}  // namespace galvorn
