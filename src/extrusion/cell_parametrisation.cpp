/*
 * Sets how the surfaces and curves made by an extrusion are parametrised, cell by cell in the
 * current batch. A new surface is first compared with the list of existing ones: if it coincides
 * with one and fits within its maximal limits, the cell takes the existing surface and its own is
 * marked for removal. Otherwise it keeps its surface, which joins the list for later cells. Calls
 * on a cell of the wrong kind do nothing.
 */
#include <memory>

#include "galvorn/extrusion/extruder.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/numerics/function/function_x.h"

namespace galvorn {

// The batch kind is tested before the downcast, which is valid only for parallel surfaces.
QelExtrudedSurface* QelExtruder::SurfaceCell(int i, int j) const {
  if (_BatchKind != KindParallelSurface) return nullptr;
  return static_cast<QelExtrudedSurface*>(GetBatchCell(i, j));
}

void QelExtruder::AppendToExistingSurfaces(QelSurface* surface) {
  if (!_ExistingSurfaces || !surface) return;
  if (!_ExistingIndex) _ExistingIndex = std::make_unique<QelVyrHashTable<QelSurface>>();
  // The index keeps a surface from being listed twice, so callers may append the same one again.
  if (_ExistingIndex->Insert(surface)) _ExistingSurfaces->Append(surface);
}

void QelExtruder::SetParametrizationToNotRegular(int i, int j) {
  QelExtrudedSurface* record = SurfaceCell(i, j);
  if (!record) return;
  record->SetParametrization(QelIsoParameterNone, nullptr, nullptr, nullptr);
  QelMathTransformation2D map;
  // A negative determinant means the map mirrors the parameter plane, as exchanging u and v does
  // (determinant -1), so the orientation is reversed to make up for it.
  if (SnapOnExistingSurface(record, map) && map.Determinant() < 0) record->ChangeOrientation();
  AppendToExistingSurfaces(QelCast<QelSurface>(record->GetCurrentResult()));
}

void QelExtruder::SetParametrization(int i, int j, QelIsoParameter iso,
                                     QelMathTransformation2D* transformation,
                                     QelMathFunctionX* function1, QelMathFunctionX* function2) {
  // The three raw pointers belong to this method from the call on; the smart pointers free them on
  // an early return.
  std::unique_ptr<QelMathTransformation2D> map(transformation);
  std::unique_ptr<QelMathFunctionX> first(function1), second(function2);
  QelExtrudedSurface* record = SurfaceCell(i, j);
  if (!record) return;  // what was handed over is freed
  if (_ExistingSurfaces && iso == QelIsoParameterUV && map) {
    QelMathTransformation2D snap;
    if (SnapOnExistingSurface(record, snap)) {
      // The snap leads from this surface's parameters to those of the existing one, so it is
      // multiplied on the left of the caller's map.
      record->SetParametrization(QelIsoParameterUV, new QelMathTransformation2D(snap * *map),
                                 first.release(), second.release());
      return;
    }
  }
  QelSurface* surface = QelCast<QelSurface>(record->GetCurrentResult());
  record->SetParametrization(iso, map.release(), first.release(), second.release());
  AppendToExistingSurfaces(surface);
}

void QelExtruder::SetParametrizationToLinear(int i, int j, int orientation1, int orientation2,
                                             bool swap) {
  QelExtrudedSurface* record = SurfaceCell(i, j);
  if (!record) return;
  double a0 = record->GetProfileLimits()->GetLowValue(),
         a1 = record->GetProfileLimits()->GetHighValue();
  double b0 = record->GetCenterLimits()->GetLowValue(),
         b1 = record->GetCenterLimits()->GetHighValue();
  // Reversal is done before the exchange, so orientation1 stays tied to the profile and
  // orientation2 to the center.
  if (orientation1 < 0) std::swap(a0, a1);
  if (orientation2 < 0) std::swap(b0, b1);
  if (swap) std::swap(a0, b0), std::swap(a1, b1);
  auto* surface = QelCast<QelSurface>(record->GetCurrentResult());
  if (!surface) return;
  const QelSurLimits& limits = surface->GetLimits();
  // A range of null length maps every parameter to the low end.
  const double su = a1 != a0 ? (limits.GetUHigh() - limits.GetULow()) / (a1 - a0) : 0;
  const double sv = b1 != b0 ? (limits.GetVHigh() - limits.GetVLow()) / (b1 - b0) : 0;
  // The shift sends a0 to the low U. A profile of 0 to 10 on U from 2 to 7 gives scale 0.5 and
  // shift 2; reversed, it gives -0.5 and 7, so 10 lands on 2 and 0 on 7.
  const QelMathVector2D shift(limits.GetULow() - su * a0, limits.GetVLow() - sv * b0);
  const QelMath2x2Matrix matrix =
      swap ? QelMath2x2Matrix(0, su, sv, 0) : QelMath2x2Matrix(su, 0, 0, sv);
  SetParametrization(i, j, QelIsoParameterUV, new QelMathTransformation2D(matrix, shift), nullptr,
                     nullptr);
  AppendToExistingSurfaces(QelCast<QelSurface>(record->GetCurrentResult()));
}

// The map is owned here and freed if the cell is not a curve or pcurve. A null map is a request to
// reparametrise from the limits.
void QelExtruder::SetParametrization(int i, int j, QelMathTransformation1D* transformation) {
  std::unique_ptr<QelMathTransformation1D> map(transformation);
  QelExtrudedInstance* cell = GetBatchCell(i, j);
  if (!cell || cell->GetKind() < KindParallelPCurve || cell->GetKind() > KindParallelCurve) return;
  auto* record = static_cast<QelExtrudedCurve*>(cell);
  if (map) {
    record->AddReparametrisation(map.release());
  } else {
    record->ReparametriseFromLimits();
  }
}

void QelExtruder::SetOrientationToChanged(int i, int j) {
  QelExtrudedInstance* cell = GetBatchCell(i, j);
  if (!cell) return;
  if (_BatchKind == KindTopSurface) {
    static_cast<QelExtrudedTopSurface*>(cell)->SetOrientation(-1);
  } else if (_BatchKind == KindParallelSurface) {
    static_cast<QelExtrudedSurface*>(cell)->ChangeOrientation();
  }
}

// The first suitable surface in the list wins. Use the transformation only after a true answer, as
// a candidate may be tried and then turned down.
bool QelExtruder::SnapOnExistingSurface(QelExtrudedSurface* instance,
                                        QelMathTransformation2D& transformation) {
  if (!instance) {
    QelVyrnull();
    return false;
  }
  auto* s = QelCast<QelSurface>(instance->GetCurrentResult());
  if (!s || !_ExistingSurfaces || SnapOnExistingSurfaceShunt() != 0) return false;
  const double d =
      (_Factory ? *_Factory->GetTolerance() : QelGetDefaultTolerance()).GetNoiseLength();
  for (QelSurface* existing : *_ExistingSurfaces) {
    if (!existing || existing == s || IsToRemove(existing)) continue;
    if (!s->IsConfused(existing, transformation)) continue;
    QelSurLimits moved = s->GetLimits();
    moved.ApplyTransformation2D(transformation);
    if (!existing->GetMaxLimits().IsContaining(moved, d)) continue;
    // An existing surface that is too small is enlarged: U from 0 to 10 joined with 8 to 12
    // becomes 0 to 12. The maximal limits were tested above, so the part added stays within them.
    if (!existing->GetLimits().IsContaining(moved, d)) {
      QelSurLimits grown = existing->GetLimits();
      grown.SetToUnion(moved);
      existing->SetLimits(grown);
    }
    SnapOnExistingSurfaceDo(instance, existing);
    return true;
  }
  return false;
}

void QelExtruder::SnapOnExistingSurfaceDo(QelExtrudedSurface* instance, QelSurface* existing) {
  if (!instance || !existing) return QelVyrnull();
  // The old result has to be fetched before SetResult replaces it. Once marked for removal, it is
  // skipped as a candidate by later snaps.
  QelGeometry* discarded = instance->GetCurrentResult();
  AddToRemove(discarded);
  instance->SetResult(existing);
  QelGeoDebug::MoveTagFollowing(discarded, existing);
}

}  // namespace galvorn
