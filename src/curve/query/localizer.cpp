/*
 * Tells which support carries a 2D curve and takes 3D points into the parameter plane of a
 * support. One localizer answers for a single surface, numbered 1; the other answers for a list of
 * faces, numbered by rank from 1. Their int methods return 0 on success and 1 on failure. The
 * single-surface localizer holds one projection and feeds it new points, while the face localizer
 * builds a fresh one for each projection. A point sent to the boundary of two faces is first moved
 * onto a shared edge, then projected on both.
 */
#include "galvorn/curve/query/localizer.h"

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/topology/cells.h"
#include "galvorn/platform/topology/point_in_face.h"

namespace galvorn {

// The empty list is static because the method returns a reference, which would dangle on a local
// one.
const QelList<QelFace*>& QelLocalizer2DFrom3D::GetFaces() const {
  static const QelList<QelFace*> none;
  return none;
}

const QelList<QelPCurve*>& QelLocalizer2DFrom3D::GetPCurves() const {
  static const QelList<QelPCurve*> none;
  return none;
}

QelGeometricLocalizer2DFrom3D::QelGeometricLocalizer2DFrom3D(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelSurface* support,
    const QelSurLimits* limits)
    : _Factory(factory), _Configuration(configuration), _Support(support) {
  // Limits given by the caller win over those of the surface. With neither limits nor support,
  // _Limits stays null and ProjPoint3DOnSupport sets no bounds on its search.
  if (limits) {
    _Limits = std::make_unique<QelSurLimits>(*limits);
  } else if (support) {
    _Limits = std::make_unique<QelSurLimits>(support->GetLimits());
  }
}

QelGeometricLocalizer2DFrom3D::~QelGeometricLocalizer2DFrom3D() = default;

int QelGeometricLocalizer2DFrom3D::WhatSupportOfCurve(const QelPCurve* pcurve, int& support,
                                                      const QelCrvLimits* /*limits*/) {
  // Supports are compared by address, so another surface object of the same shape is refused, and
  // support is then left as it was.
  if (!pcurve || pcurve->GetSupport() != _Support) return 1;
  support = 1;
  return 0;
}

int QelGeometricLocalizer2DFrom3D::WhatSupportOfCurve(const QelPCurve* pcurve, int& support) {
  return WhatSupportOfCurve(pcurve, support, nullptr);
}

// A single surface has no second support to share an edge with, so the call fails and leaves both
// parameters untouched.
int QelGeometricLocalizer2DFrom3D::ProjPoint3DOnSupportBoundary(const QelMathPoint&, int, int,
                                                                QelSurParam&, QelSurParam&) {
  return 1;
}

int QelGeometricLocalizer2DFrom3D::ProjPoint3DOnSupport(const QelMathPoint& point, int /*support*/,
                                                        QelSurParam& surParam) {
  // The first call builds the operator and bounds it; later calls change the point alone, so the
  // limits set once stay in force.
  if (!_Projection) {
    _Projection.reset(QelCreateDistanceMin(_Factory, _Configuration.GetSoftwareConfiguration(),
                                           point, _Support, 1, QelSkillAdvanced));
    if (_Limits) _Projection->SetLimits(*_Limits);
  } else {
    _Projection->SetPoint(point);
  }
  _Projection->Run();
  surParam = _Projection->GetSurParam();
  return 0;
}

QelFaceLocalizer2DFrom3D::QelFaceLocalizer2DFrom3D(QelGeoFactory* factory,
                                                   QelSoftwareConfiguration* configuration,
                                                   const QelList<QelFace*>& faces,
                                                   const QelList<QelPCurve*>& pcurves)
    : _Factory(factory), _Configuration(configuration), _Faces(faces), _PCurves(pcurves) {}

QelFaceLocalizer2DFrom3D::~QelFaceLocalizer2DFrom3D() = default;

// Ranks outside 1 to Size() give null, and so does a null entry of the list; callers test the
// result before using it.
const QelFace* QelFaceLocalizer2DFrom3D::FaceOf(int support) const {
  return support >= 1 && support <= _Faces.Size() ? _Faces[support] : nullptr;
}

QelSurParam QelFaceLocalizer2DFrom3D::ProjectOnFace(const QelMathPoint& point,
                                                    const QelFace& face) const {
  const std::unique_ptr<QelDistanceMinPtSur> projection(
      QelCreateDistanceMin(_Factory, _Configuration.GetSoftwareConfiguration(), point,
                           face.GetSurface(), QelSkillAdvanced));
  // The search is bounded by the face's box in the parameter plane, not by its loops, so the
  // result can lie outside the trimmed face.
  projection->SetLimits(face.Get2DBoundingBox());
  projection->Run();
  return projection->GetSurParam();
}

int QelFaceLocalizer2DFrom3D::WhatSupportOfCurve(const QelPCurve* pcurve, int& support,
                                                 const QelCrvLimits* limits) {
  support = 0;
  if (!pcurve) return 1;
  // One point, the middle of the limits, decides for the whole curve.
  const QelCrvParam middle(0.5, limits ? *limits : pcurve->GetLimits());
  const QelSurParam onSurface = pcurve->EvalSurParam(middle);
  for (int rank = 1; rank <= _Faces.Size(); ++rank) {
    const QelFace* face = _Faces[rank];
    // Several faces can lie on one surface, so the surface test is a first sieve and the position
    // of the point then picks the face.
    if (!face || face->GetSurface() != pcurve->GetSupport()) continue;
    QelPositionPtFaceOperator position(onSurface, face);
    position.Run();
    // A point on the border counts as found, and between two candidates the lower rank wins.
    if (position.GetPosition() != QelPositionPtFaceOperator::kOutside) {
      support = rank;
      return 0;
    }
  }
  return 1;
}

int QelFaceLocalizer2DFrom3D::WhatSupportOfCurve(const QelPCurve* pcurve, int& support) {
  return WhatSupportOfCurve(pcurve, support, nullptr);
}

int QelFaceLocalizer2DFrom3D::ProjPoint3DOnSupport(const QelMathPoint& point, int support,
                                                   QelSurParam& surParam) {
  const QelFace* face = FaceOf(support);
  if (!face) return 1;
  surParam = ProjectOnFace(point, *face);
  return 0;
}

/// The point goes to its nearest place on the nearest shared edge, which both faces then locate.
int QelFaceLocalizer2DFrom3D::ProjPoint3DOnSupportBoundary(const QelMathPoint& point, int first,
                                                           int second, QelSurParam& onFirst,
                                                           QelSurParam& onSecond) {
  const QelFace* faceOne = FaceOf(first);
  const QelFace* faceTwo = FaceOf(second);
  if (!faceOne || !faceTwo) return 1;
  const QelListPtrQelEdge edgesTwo = faceTwo->GetEdges();
  // The infinite start doubles as a flag: unchanged after the loop, it means that no shared edge
  // gave a distance, and the call fails.
  double best = QelMathInfinite;
  QelMathPoint onEdge;
  for (QelEdge* edge : faceOne->GetEdges()) {
    if (!edgesTwo.Locate(edge)) continue;
    const std::unique_ptr<QelDistanceMinPtCrv> distance(
        QelCreateDistanceMin(_Factory, _Configuration.GetSoftwareConfiguration(), point,
                             edge->GetCurve(), QelSkillAdvanced));
    distance->SetLimits(edge->GetLimits());
    distance->Run();
    if (distance->GetDistance() < best) {
      best = distance->GetDistance();
      onEdge = edge->GetCurve()->EvalPoint(distance->GetCrvParam());
    }
  }
  if (best == QelMathInfinite) return 1;
  // Both projections start from the same point on the edge, not from the input point, so the two
  // results describe one place in space.
  onFirst = ProjectOnFace(onEdge, *faceOne);
  onSecond = ProjectOnFace(onEdge, *faceTwo);
  return 0;
}

}  // namespace galvorn
