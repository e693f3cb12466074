/*
 * Holds the state shared by one extrusion and builds the lines, points and edge curves its
 * extruded objects need. A line or point is stored in the object's reference instance, and a
 * result already there is kept, so a repeated call makes nothing new. The factory may be null: the
 * methods that make lines, points and edge curves then report it through QelVyrnull. Geometry
 * noted for removal stays referenced until RemoveGeometryToRemove runs, at the latest in the
 * destructor.
 */
#include "galvorn/extrusion/extruder.h"

#include <algorithm>
#include <cmath>

#include "galvorn/extrusion/extruded.h"
#include "galvorn/extrusion/extruded_instance.h"
#include "galvorn/platform/analysis/check_curve.h"
#include "galvorn/platform/analysis/edge_curve_computation.h"
#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/call_backs.h"

namespace galvorn {

QelExtruder::QelExtruder(QelGeoFactory* factory, QelSoftwareConfiguration* configuration)
    : _ExtrudedByPair(std::make_unique<QelMapGeometry>()),
      _Factory(factory),
      _Configuration(configuration) {
  QelSoftwareConfigurationAddRef(_Configuration, this);
}

// The link stores the shared cell, not the extruder's address. The destructor writes null into
// that cell, so surviving links see the end of the extruder without being visited.
QelExtruderLink& QelExtruderLink::operator=(QelExtruder* extruder) {
  _Cell = extruder ? extruder->_Self : nullptr;
  return *this;
}

QelExtruder::~QelExtruder() {
  *_Self = nullptr;  // the objects that outlive it read null from here on
  // The instances that own their cells go on answering for themselves: an object's orientation
  // is read from its reference instance.
  for (QelExtrudedInstance* cell : _Cells) {
    if (cell) cell->KeepOwnCell();
  }
  // This must come before _Factory is cleared: with a null factory the removal is skipped and only
  // the references are dropped.
  RemoveGeometryToRemove();
  _Cells.clear();
  _ExtrudedByPair.reset();
  _Factory = nullptr;
  _ExistingSurfaces = nullptr;
  QelSoftwareConfigurationRelease(_Configuration, this);
  if (_CallBacks) _CallBacks->DetachObject(this);
  _MeridianLimits.reset();
}

QelPGMExtruded* QelExtruder::CreateExtruded(QelGeometry* profile, QelCrvLimits* profileLimits,
                                            QelGeometry* center, QelCrvLimits* centerLimits,
                                            const QelListPtrQelPGMExtruded& related,
                                            const QelListPtrQelGeometry& geometries,
                                            const QelRawCollint& orientations,
                                            Continuity continuity) {
  auto extruded = std::make_unique<QelExtruded>();  // deleted when Init raises
  extruded->Init(profile, profileLimits, center, centerLimits, related, geometries, orientations,
                 this, _Configuration, continuity);
  return extruded.release();
}

void QelExtruder::SetCenterCurves(QelListPtrQelCurve& curves, QelRawCollint& orientations) {
  _CenterCurves = curves;
  _CenterOrientations = orientations;
}

// Turns the one-based list position into a zero-based index: the third curve gives 2, an unlisted
// one -1. The orientation is left untouched when the curve has no entry, so the caller should
// preset it.
void QelExtruder::GetCenterCurve(const QelCurve* curve, int& index, short& orientation) {
  const int position = _CenterCurves.Locate(const_cast<QelCurve*>(curve));
  index = position - 1;
  if (position > 0 && position <= _CenterOrientations.Size()) {
    orientation = static_cast<short>(_CenterOrientations[position]);
  }
}

// The body is not read; the call only empties the row key history, and only under discontinuity
// treatment 1.
void QelExtruder::SetCenterBody(const QelBody* /*body*/) {
  if (_DiscontinuityTreatment == 1) _RowKeyHistory.RemoveAll();
}

void QelExtruder::SetTopologyCallBacks(QelTopologyCallBacks* callBacks) {
  // Setting the same object again must not detach it. On a change the old one is detached first;
  // null only detaches.
  if (callBacks == _CallBacks) return;
  if (_CallBacks) _CallBacks->DetachObject(this);
  _CallBacks = callBacks;
  if (_CallBacks) _CallBacks->AttachObject(this);
}

// The list is kept by pointer and must outlive its use here, while the index is built from its
// present content. Call this again after changing the list.
void QelExtruder::SetExistingSurfaces(QelListPtrQelSurface* surfaces) {
  _ExistingSurfaces = surfaces;
  _ExistingIndex.reset();
  if (surfaces) {
    _ExistingIndex = std::make_unique<QelVyrHashTable<QelSurface>>(surfaces->Size());
    for (QelSurface* surface : *surfaces) _ExistingIndex->Insert(surface);
  }
  FilterExistingSurfaces();
}

void QelExtruder::GetEquivalentPoints(const QelEdgeCurve*, const QelEdgeCurve*, const QelSurface*,
                                      int, const QelCrvParam[], const QelCrvParam[],
                                      QelSurParam[]) {
  QelGeoObIntError error(7, "GeoObIntMethodCall", "QelGeometricObjects");
  error.SetParameters("GetEquivalentPoints", "QelExtruder sub class");
  throw error;
}

// Makes the line and keeps it only if the curve check finds no fault. A line found too short
// leaves the object without a result and raises nothing, so callers must accept a missing result;
// other faults throw.
void QelExtruder::CreatePLine(QelExtrudedCurve* curve, QelSurParam& start, QelSurParam& end,
                              QelSurface* surface) {
  QelExtrudedInstance* reference = curve ? curve->GetRefInstance() : nullptr;
  if (!reference || !_Factory) return QelVyrnull();
  if (reference->GetCurrentResult()) return;
  QelPLine* pline = _Factory->CreatePLine(start, end, surface);
  reference->SetResult(pline);
  std::unique_ptr<QelCheckCurve> check(QelCreateCheckCurve(_Factory, _Configuration, pline));
  if (!check) return;
  check->Run();
  const std::vector<std::unique_ptr<QelError>> faults = check->GetCheckResult();
  // The vector owns the errors, so they outlive the checker, which is released before its line may
  // be removed.
  check.reset();
  if (faults.empty()) return;
  const bool degenerate = std::any_of(faults.begin(), faults.end(), [](const auto& fault) {
    return fault->GetId() == QelCheckCurve::kTooShort;
  });
  // The reference instance lets go of the line first, or it would point to removed geometry.
  reference->SetResult(nullptr);
  _Factory->Remove(pline);
  if (!degenerate) {
    throw QelGeoOpInError("GeoOpInSweepDegeneratedCurve_ERR_3032", "QelGeometricOperators");
  }
}

void QelExtruder::CreatePoec(QelExtrudedPoint* point, QelCurve* curve, const QelCrvParam& param,
                             QelEdgeCurve* edge) {
  QelExtrudedInstance* reference = point ? point->GetRefInstance() : nullptr;
  if (!reference || !_Factory) return QelVyrnull();
  if (reference->GetCurrentResult()) return;
  reference->SetResult(_Factory->CreatePointOnEdgeCurve(curve, param, edge));
}

QelMacroPoint* QelExtruder::CreateMacroPoint(QelListPtrQelPoint& points) {
  if (!_Factory) {
    QelVyrnull();
    return nullptr;
  }
  // This shortens the caller's own list.
  points.RemoveDuplicates();
  return _Factory->CreateMacroPoint(std::span<QelPoint* const>(points.begin(), points.end()));
}

QelEdgeCurve* QelExtruder::CreateEdgeCurve(QelListPtrQelCurve& curves,
                                           QelListPtrQelCrvLimits& limits,
                                           QelRawCollint& orientations) {
  if (!_Factory) {
    QelVyrnull();
    return nullptr;
  }
  const int n = curves.Size();
  // The gap is the largest distance from an end of the first curve to the matching end of another;
  // it stays 0 for a single curve.
  double gap = 0;
  if (n > 1) {
    QelMathPoint referenceStart, referenceEnd;
    double largest = 0;
    for (int k = 1; k <= n; ++k) {
      if (!curves[k] || !limits[k]) {
        QelVyrnull();
        return nullptr;
      }
      // A reversed curve starts at its high limit: with limits 0 to 5 and orientation -1, the
      // start is evaluated at 5 and the end at 0.
      const int o = orientations[k];
      const QelMathPoint start =
          curves[k]->EvalPoint(o < 1 ? limits[k]->GetHigh() : limits[k]->GetLow());
      const QelMathPoint end =
          curves[k]->EvalPoint(o > 0 ? limits[k]->GetHigh() : limits[k]->GetLow());
      if (k == 1) {
        referenceStart = start, referenceEnd = end;
        continue;
      }
      // Squares are compared and the root is taken once: a largest square of 0.0004 gives a gap of
      // 0.02.
      largest = std::max(
          {largest, (start - referenceStart).SquareNorm(), (end - referenceEnd).SquareNorm()});
    }
    gap = std::sqrt(largest);
  }
  // From this level on, the line leads. The three parallel lists, which are the caller's, must be
  // swapped together, and before the signs are computed relative to the first entry. The gap is
  // the same either way round.
  if (n == 2 && curves[1]->IsATypeOf(QelPCircleType) && curves[2]->IsATypeOf(QelPLineType) &&
      GetVyrLevel(_Configuration, "") >= QelVyrVersionLevel_Extremum_Cylinder) {
    curves.Swap(1, 2);
    limits.Swap(1, 2);
    orientations.Swap(1, 2);
  }
  std::vector<QelCrvLimits> values;
  std::vector<int> signs;
  // Orientations -1, -1, 1 give signs 1, 1, -1.
  for (int k = 1; k <= n; ++k) {
    values.push_back(*limits[k]);
    // The factory counts orientations relative to the first curve.
    signs.push_back(orientations[k] * orientations[1] >= 0 ? 1 : -1);
  }
  return _Factory->CreateEdgeCurve(std::span<QelCurve* const>(curves.begin(), curves.end()), values,
                                   signs, gap);
}

// Finds the common curve of two inputs by intersecting them within their limits. No curve, or more
// than one, gives null. The factory is used unchecked, so the caller must have tested it.
QelEdgeCurve* QelExtruder::IntersectTwoCurves(QelCurve* first, QelCurve* second,
                                              const QelCrvLimits& limits1,
                                              const QelCrvLimits& limits2) {
  const short level = GetVyrLevel(_Configuration, "Sweep_NewIntersectionSurSur");
  std::unique_ptr<QelIntersectionCrvCrv> intersection(QelCreateIntersection(
      _Factory, level >= QelVyrVersionLevel_Sweep_NewIntersectionSurSur ? _Configuration : nullptr,
      first, second, QelSkillBasic));
  intersection->SetLimits(limits1, limits2);
  if (level >= QelVyrVersionLevel_Extrude_NoStabConf) intersection->SetStabilizeConfusions(false);
  intersection->Run();
  if (intersection->GetNumberOfCurves() != 1) return nullptr;
  intersection->BeginCurves();
  intersection->NextCurve();
  // GetEdgeCurve also hands out the end points; only the curve is wanted, so they are removed
  // again.
  QelPointOnEdgeCurve *start = nullptr, *end = nullptr;
  QelEdgeCurve* curve = intersection->GetEdgeCurve(&start, &end);
  _Factory->Remove(start);
  _Factory->Remove(end);
  return curve;
}

// Merges from left to right: curves 1 and 2 give an edge curve, which is then merged with 3.
// Orientations and functions are not used. Null means a null input was reported; a failed merge
// ends in an exception.
QelEdgeCurve* QelExtruder::CreateEdgeCurve(QelListPtrQelCurve& curves,
                                           QelListPtrQelCrvLimits& limits,
                                           QelRawCollint& /*orientations*/,
                                           QelListPtrQelMathFunctionX& /*functions*/) {
  if (!_Factory) {
    QelVyrnull();
    return nullptr;
  }
  const int n = curves.Size();
  QelCurve* current = n >= 1 ? curves[1] : nullptr;
  QelCrvLimits currentLimits = n >= 1 && limits[1] ? *limits[1] : QelCrvLimits();
  QelCurve* stoppedAt = nullptr;
  for (int k = 2; k <= n && current; ++k) {
    if (!curves[k]) {
      QelVyrnull();
      return nullptr;
    }
    std::unique_ptr<QelEdgeCurveComputation> computation(
        QelCreateEdgeCurveComputation(_Factory, _Configuration, current, curves[k]));
    computation->SetLimits(currentLimits, limits[k] ? *limits[k] : curves[k]->GetLimits());
    computation->Run();
    QelEdgeCurve* merged = computation->GetEdgeCurve();
    if (!merged) {
      // Kept so that the error can point to the curve where merging stopped.
      stoppedAt = curves[k];
      current = nullptr;
      break;
    }
    current = merged;
    currentLimits = merged->GetLimits();
  }
  // Intersection is a second attempt for exactly two curves; a longer list goes straight to the
  // error.
  if (!current && n == 2 && curves[1]) {
    current =
        IntersectTwoCurves(curves[1], curves[2], limits[1] ? *limits[1] : curves[1]->GetLimits(),
                           limits[2] ? *limits[2] : curves[2]->GetLimits());
  }
  if (!current) {
    std::unique_ptr<QelError> error;
    // The call-back object may supply the error; without one, or if it returns null, the general
    // error is thrown.
    if (_CallBacks) {
      QelListPtrQelGeometry located{curves.Size() >= 1 ? curves[1] : nullptr, stoppedAt};
      error = _CallBacks->CreateError("TopOpInSweepEdgeCurveCreation_ERR_7055", _Factory,
                                      _Configuration, located, QelListPtrQelGeometry());
    }
    if (!error) {
      error = std::make_unique<QelGeoOpInError>("GeoOpInSweepEdgeCurveCreation_ERR_3031",
                                                "QelGeometricOperators");
    }
    error->Throw();
  }
  // Merged and intersected results are edge curves already. Only a single input curve of another
  // type reaches the wrapping below.
  if (auto* edge = QelCast<QelEdgeCurve>(current)) return edge;
  return GetFactoryProtectedInterface(_Factory)->CreateSimCurve(current);
}

// Each geometry is entered once with one reference, which RemoveGeometryToRemove gives back.
void QelExtruder::AddToRemove(QelGeometry* geometry) {
  if (!geometry || _ToRemove.Locate(geometry) != 0) return;
  QelAddRef(geometry, this);
  _ToRemove.Insert(geometry);
}

void QelExtruder::RemoveGeometryToRemove() {
  for (int i = 1; i <= _ToRemove.Count(); ++i) {
    QelGeometry* geometry = _ToRemove.Get(i);
    // An object that is no longer valid is not removed again, but its reference is still released.
    if (_Factory && QelVyrValidObject(geometry)) _Factory->Remove(geometry, 1);
    QelRelease(geometry, this);
  }
  _ToRemove.RemoveAll();
}

void QelExtruder::AddMeridianPCurveLimit(QelEdgeCurve* edge, QelPCurve* pcurve,
                                         const QelCrvLimits& limits) {
  if (!_MeridianLimits) _MeridianLimits = std::make_unique<QelMeridianPCurveLimitTable>();
  QelMeridianPCurveLimit* record = _MeridianLimits->FindOrCreate(edge, pcurve);
  if (!record) return QelVyrnull();
  record->Unite(limits);
}

// Null covers a missing table, a missing record and an empty range, so a returned range is not
// empty.
QelCrvLimits* QelExtruder::GetUnionOfMeridianPCurveLimit(QelEdgeCurve* edge, QelPCurve* pcurve) {
  if (!_MeridianLimits) return nullptr;
  QelMeridianPCurveLimit* record = _MeridianLimits->Find(edge, pcurve);
  return record && !record->GetLimits()->IsEmpty() ? record->GetLimits() : nullptr;
}

}  // namespace galvorn
