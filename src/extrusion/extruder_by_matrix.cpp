/*
 * Extrudes by moving geometry with one transformation per center point. GetTransfoManager keeps a
 * manager for each point, and the creation methods share it: they add their elements, run it, then
 * read back the images and parameter maps. Because the manager is shared, CreatePointOnSurface can
 * look up the image that CreateTopSurfaces obtained for the same point. Results are filed by
 * profile element i and center point j. Image curves needed only on the way to a pcurve are
 * collected and removed in the destructor.
 */
#include "galvorn/extrusion/extruder_by_matrix.h"

#include "galvorn/platform/analysis/curve_projection.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/point_2d.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

QelExtruderByMatrix::QelExtruderByMatrix(QelGeoFactory* factory,
                                         QelSoftwareConfiguration* configuration)
    : QelExtruder(factory, configuration) {}

// The base destructor, which clears the factory pointer, runs after this one, so
// RemoveCurvesToDelete can still reach the factory.
QelExtruderByMatrix::~QelExtruderByMatrix() {
  _OwnedManagers.clear();
  _Managers.RemoveAll();
  RemoveCurvesToDelete();
}

// Returns the point's manager, making it on the first request, and fills in the transformation
// either way. The managers belong to this extruder; callers must not delete them.
QelTransfoManager* QelExtruderByMatrix::GetTransfoManager(QelPoint* point,
                                                          QelMathTransformation& transformation) {
  if (!point) {
    QelVyrnull();
    return nullptr;
  }
  const int known = _PointIndex.GetPosition(point);
  if (known >= 0) {
    // Index positions count from 0 and the list from 1. If the first request is for a macro point
    // of P and Q, the three take positions 0, 1 and 2, and Q finds the manager at _Managers[3].
    auto* manager = static_cast<QelTransfoManager*>(_Managers[known + 1]);
    if (!manager) {
      QelVyrnull();
      return nullptr;
    }
    transformation = manager->GetMathTransformation();
    return manager;
  }
  GetTransformation(point, transformation);
  const short level = GetVyrLevel(GetConfiguration(), " ");
  _OwnedManagers.push_back(std::make_unique<QelTransfoManager>(
      transformation, GetFactory(), 10,
      level >= QelVyrVersionLevel_Transfo_OffsetSurface ? GetConfiguration() : nullptr));
  QelTransfoManager* manager = _OwnedManagers.back().get();
  // A point is appended to both lists only if the index accepts it as new; otherwise positions and
  // managers would drift apart. A member point already known keeps its earlier manager.
  auto enter = [&](QelPoint* entered) {
    if (_PointIndex.Insert(entered)) {
      _Points.Append(entered);
      _Managers.Append(manager);
    }
  };
  enter(point);
  // The members share the macro point's manager, so asking for one of them later does not make a
  // second.
  if (auto* macro = QelCast<QelMacroPoint>(point)) {
    for (int k = 1; k <= macro->GetNumberOfPoints(); ++k) enter(macro->GetPoint(k));
  }
  return manager;
}

// Obtains the image of each profile surface at each center point. An image known beforehand is
// handed to the manager; null leaves it to the manager to provide one.
void QelExtruderByMatrix::CreateTopSurfaces(QelListPtrQelSurface& surfaces,
                                            QelListPtrQelMacroPoint& points) {
  QelListPtrQelSurface* existing = GetExistingSurfaces();
  for (int j = 1; j <= points.Size(); ++j) {
    QelMathTransformation t;
    QelTransfoManager* manager = GetTransfoManager(points[j], t);
    if (!manager) return QelVyrnull();
    for (int i = 1; i <= surfaces.Size(); ++i) {
      QelSurface* s = surfaces[i];
      const QelSurface* image = nullptr;
      QelMathTransformation2D map;
      if (!s->GetBasicSurface()->IsATypeOf(QelCylinderType)) {
        // A matching existing surface is preferred to the surface itself, so the result connects
        // to geometry already there.
        if (existing) {
          for (QelSurface* e : *existing) {
            if (e && s->IsMappedOnto(t, e, map)) {
              image = e;
              break;
            }
          }
        }
        if (!image && s->IsMappedOnto(t, s, map)) image = s;
      }
      manager->Add(s, image);
    }
    // All surfaces are added before the single run, and images are read only afterwards.
    manager->Run();
    for (int i = 1; i <= surfaces.Size(); ++i) {
      QelSurface* image = nullptr;
      const QelMathTransformation2D* map = nullptr;
      manager->ComputeUV(surfaces[i], image, map);
      SetResult(i, j, image);
      // A negative determinant means the map reverses the parameter plane: swapping u and v gives
      // -1, for instance, so the orientation is marked as changed.
      if (map && map->Determinant() < 0) SetOrientationToChanged(i, j);
    }
  }
}

// Each pcurve is moved to the top surface of its column, and its parameter map is stored with it.
// The surfaces must be listed column by column, in the order of the pcurves.
void QelExtruderByMatrix::CreatePCurvesOnTop(QelListPtrQelPCurve& pcurves,
                                             QelListPtrQelCrvLimits& limits,
                                             QelListPtrQelSurface& surfaces,
                                             QelListPtrQelMacroPoint& points) {
  const int n = pcurves.Size();
  const double tolerance =
      (GetFactory() ? *GetFactory()->GetTolerance() : QelGetDefaultTolerance()).GetNoiseLength();
  for (int j = 1; j <= points.Size(); ++j) {
    QelMathTransformation t;
    QelTransfoManager* manager = GetTransfoManager(points[j], t);
    if (!manager) return QelVyrnull();
    for (int i = 1; i <= n; ++i) {
      QelPCurve* p = pcurves[i];
      // With three pcurves, the first one at the second point has entry (2 - 1) * 3 + 1 = 4.
      const int entry = (j - 1) * n + i;
      QelMathTransformation1D map;
      bool own = false;
      // A pcurve can serve as its own image only if it already lies on the top surface, is
      // invariant, and has room for the moved limits. With a shift of 10, limits 0 to 5 become 10
      // to 15, which must fit its maximum limits within the tolerance.
      if (entry <= surfaces.Size() && p->GetSupport() == surfaces[entry] &&
          p->IsInvariant(t, &map) && limits[i]) {
        QelCrvLimits moved = *limits[i];
        moved.ApplyTransformation1D(map);
        own = p->GetMaxLimits().IsContaining(moved, tolerance);
      }
      manager->Add(p, own ? p : nullptr);
    }
    manager->Run();
    for (int i = 1; i <= n; ++i) {
      QelCurve* image = nullptr;
      const QelMathTransformation1D* map = nullptr;
      manager->ComputeW(pcurves[i], image, map);
      SetResult(i, j, image);
      // Without a map from the manager, a default one is stored, so each result has a
      // parametrization.
      SetParametrization(i, j,
                         map ? new QelMathTransformation1D(*map) : new QelMathTransformation1D());
    }
  }
}

// Moves the point through the surface's parameter map instead of projecting it. The support must
// already have its image in the center's manager; nothing is made if that image is not the given
// top surface.
void QelExtruderByMatrix::CreatePointOnSurface(QelExtrudedPoint* record, QelPointOnSurface* p,
                                               QelMacroPoint* center, QelSurface* top) {
  if (!p || !top || !GetFactory()) return QelVyrnull();
  QelExtrudedInstance* reference = GetRefInstance(record);
  if (!reference || reference->GetCurrentResult()) return;
  QelMathTransformation t;
  QelTransfoManager* manager = GetTransfoManager(center, t);
  if (!manager) return;
  QelSurface* image = nullptr;
  const QelMathTransformation2D* map = nullptr;
  manager->ComputeUV(p->GetSupport(), image, map);
  if (image != top) return;
  QelMathPoint2D uv(p->GetParam().GetU(), p->GetParam().GetV());
  if (map) uv = *map * uv;
  reference->SetResult(
      GetFactory()->CreatePointOnSurface(top->CreateParam(uv.GetX(), uv.GetY()), top));
}

// Makes the pcurve that the moved edge traces on a planar surface, one for each point. Another
// type of basic surface throws. A point whose pcurve cannot be found gets no result, and the loop
// goes on.
void QelExtruderByMatrix::CreateMeridianPCurves(QelEdgeCurve* edge, QelCrvLimits* limits,
                                                QelListPtrQelPointOnEdgeCurve& points,
                                                QelSurface* surface) {
  const short level = GetVyrLevel(GetConfiguration(), "Vyr_Versionning_Extrude_GeneratePlane");
  if (!surface) return QelVyrnull();
  QelSurface* basic = surface->GetBasicSurface();
  if (!basic) return QelVyrnull();
  if (!basic->IsATypeOf(QelPlaneType)) {
    throw QelGeometricObjectsInternalError(0x20002, "Extruded Plane");
  }
  const auto* plane = static_cast<QelPlane*>(basic);
  // The surfaces stay in use until the loop ends, whatever way it ends.
  struct UseBracket {
    const QelSurface* surface;
    const QelSurface* basic;
    UseBracket(const QelSurface* s, const QelSurface* b) : surface(s), basic(b) {
      QelVyrSpecialAccess::IncUseCount(surface);
      // If both pointers name the same surface it is counted once, and the destructor mirrors
      // this.
      if (basic != surface) QelVyrSpecialAccess::IncUseCount(basic);
    }
    ~UseBracket() {
      if (basic != surface) QelVyrSpecialAccess::DecUseCount(basic);
      QelVyrSpecialAccess::DecUseCount(surface);
    }
  } bracket(surface, basic);
  for (int j = 1; j <= points.Size(); ++j) {
    QelMathTransformation t;
    QelTransfoManager* manager = GetTransfoManager(points[j], t);
    if (!manager || !edge) return QelVyrnull();
    const QelCrvLimits saved = edge->GetLimits();
    QelCurve* image = nullptr;
    const QelMathTransformation1D* map = nullptr;
    {
      // The edge's limits are the caller's again on every exit.
      struct Restore {
        QelEdgeCurve* edge;
        const QelCrvLimits& limits;
        ~Restore() { edge->SetLimits(limits); }
      } restore{edge, saved};
      // From this level on, the edge is narrowed to the requested range while the manager works on
      // it.
      if (level >= QelVyrVersionLevel_Extruder_ByMatrix_PosageComplet && limits)
        edge->SetLimits(*limits);
      manager->Add(edge, edge->IsInvariant(t) ? edge : nullptr);
      manager->Run();
      manager->ComputeW(edge, image, map);
    }
    const QelCrvLimits imageLimits = image ? image->GetLimits() : QelCrvLimits();
    QelSetOfCrvParams spanned;
    if (image) {
      spanned.Append(imageLimits.GetLow());
      spanned.Append(imageLimits.GetHigh());
    }
    QelSetOfCrvParams onPCurve;
    QelPCurve* pcurve = nullptr;
    bool succeeded = false;
    // Older levels let the curve build its pcurve directly, with 0 meaning success; newer ones
    // project it.
    if (image && level < QelVyrVersionLevel_Extrude_GeneratePlane) {
      succeeded = image->CreatePCurveOnPlane(plane, pcurve, &spanned, &onPCurve) == 0;
    } else if (image) {
      pcurve = ProjectOnPlane(image, imageLimits, basic, onPCurve);
      succeeded = pcurve != nullptr;
    }
    if (image && pcurve && succeeded && onPCurve.GetSize() == 2) {
      // The pcurve was computed on the basic plane, so it is attached to the surface the caller
      // passed.
      pcurve->SetSupport(surface);
      SetResult(1, j, pcurve);
      QelMathTransformation1D w(spanned.Get(1).GetParam(), onPCurve.Get(1).GetParam(),
                                spanned.Get(2).GetParam(), onPCurve.Get(2).GetParam());
      // The edge's map applies first, then w. If the edge's 0 to 5 becomes 10 to 15 on the image,
      // and that becomes 0 to 1 on the pcurve, edge parameter 2.5 goes to 12.5 and then to 0.5.
      if (map) w = w * *map;
      SetParametrization(1, j, new QelMathTransformation1D(w));
    }
    // The image was only a step towards the pcurve, but an invariant edge is its own image and
    // must not be removed.
    if (image && image != edge) AddCurveToDelete(image);
  }
}

// Accepts exactly one projected curve and appends its low and high limits, the two values the
// caller needs for its parameter map. Several curves are ambiguous: they are noted for removal and
// null is returned.
QelPCurve* QelExtruderByMatrix::ProjectOnPlane(QelCurve* image, const QelCrvLimits& imageLimits,
                                               QelSurface* plane, QelSetOfCrvParams& limitParams) {
  const QelSurLimits planeLimits = plane->GetLimits();
  std::unique_ptr<QelProjectionCrvSur> projection(
      QelCreateProjection(GetFactory(), GetConfiguration(), image, &imageLimits, plane,
                          &planeLimits, nullptr, QelSkillAdvanced));
  projection->Run();
  const int count = projection->GetNumberOfCurves();
  projection->BeginCurves();
  if (count == 1) {
    projection->NextCurve();
    QelPCurve* pcurve = projection->GetPCurve();
    if (pcurve) {
      const QelCrvLimits on = pcurve->GetLimits();
      limitParams.Append(on.GetLow());
      limitParams.Append(on.GetHigh());
    }
    return pcurve;
  }
  while (projection->NextCurve()) AddCurveToDelete(projection->GetPCurve());
  return nullptr;
}

// A curve is listed once, so it is removed and released once.
void QelExtruderByMatrix::AddCurveToDelete(QelCurve* curve) {
  if (!curve || _CurvesToDelete.Locate(curve)) return;
  QelAddRef(curve, this);
  _CurvesToDelete.Append(curve);
}

void QelExtruderByMatrix::RemoveCurvesToDelete() {
  for (QelCurve* curve : _CurvesToDelete) {
    if (!GetFactory() || !curve) {
      QelVyrnull();
      continue;
    }
    GetFactory()->Remove(curve, 1);
    QelRelease(curve, this);
  }
  _CurvesToDelete.RemoveAll();
}

}  // namespace galvorn
