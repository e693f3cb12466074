/*
 * Cuts a NURBS surface into pieces at a point, along an iso line or along p-curves. The creators
 * check the inputs, choose the operator that suits them and wrap it in a handle, which the caller
 * frees with Remove. A run empties the result slots and fills them again in a fixed order. The
 * slots are shared state: a piece belongs to the operator until GetSurface hands it over, and
 * whatever is still owned goes at the next run or with the operator.
 */
#include "galvorn/surface/editing/surface_break.h"

#include <array>
#include <memory>
#include <new>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/string.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "surface/editing/surface_break_cx2.h"

namespace galvorn {
namespace {

constexpr const char* kOperatorId = "QelBreakSurface";
constexpr unsigned kBadInput = 0x20003;
constexpr unsigned kBadKind = 0x20009;

}  // namespace

QelBreakSurfaceCx2::QelBreakSurfaceCx2(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration)
    : QelVyrOperator(factory), _Configuration(configuration) {
  const QelTolerance* tolerance = factory ? factory->GetTolerance() : nullptr;
  // The default is 30 times the resolution, so a resolution of 0.001 gives 0.03; SetTolerance
  // replaces it. Without a factory, or without a tolerance on it, the default tolerance serves.
  _Tol = 30 * (tolerance ? *tolerance : QelGetDefaultTolerance()).GetResolution();
}

QelBreakSurfaceCx2::~QelBreakSurfaceCx2() { ClearResults(); }

const QelString* QelBreakSurfaceCx2::GetOperatorId() const {
  static const QelString identifier(kOperatorId);
  return &identifier;
}

// The kind is read from the borrowed inputs: the point and iso constructors set their own pointer,
// and with neither set the cut is along p-curves.
int QelBreakSurfaceCx2::GetKindOfBreak() const { return _Point ? 1 : _Line ? 2 : 3; }

QelSurface* QelBreakSurfaceCx2::GetSurface(int index) {
  // Before a run the current index is -1, so asking for the current piece then raises. After an
  // iso break 0 and 1 are accepted and 2 raises.
  if (index < 0 || index >= _NumberOfResults) {
    throw QelFrFOpeInputError(kBadInput, "BreakSurface", "CreateBreakSurface");
  }
  // The slot keeps its pointer: asking again gives the same surface, but the operator will no
  // longer remove it.
  _Owned[index] = false;
  return _Results[index];
}

void QelBreakSurfaceCx2::ClearResults() {
  for (int k = 0; k < 4; ++k) {
    if (_Results[k] && _Owned[k]) QelRemoveGeometry(_Results[k]);
    _Results[k] = nullptr;
    // Ownership is reset along with the pointer; otherwise a slot handed over in one run would
    // start the next one as not owned.
    _Owned[k] = true;
  }
  _NumberOfResults = 0;
  _CurrentIndex = -1;
}

// There is no check on the count here: a run may add at most four pieces after ClearResults, and
// the point break uses all four.
void QelBreakSurfaceCx2::AddResult(QelSurface* surface) {
  _Results[_NumberOfResults] = surface;
  _Owned[_NumberOfResults] = true;
  ++_NumberOfResults;
}

// The bipar is restricted to the rectangle as it is built, then turned back into a surface made by
// the factory. The factory is therefore required, although the tolerance has a fallback.
void QelBreakSurfaceCx2::ExtractPatch(const QelNurbsSurface& surface, double u0, double u1,
                                      double v0, double v1) {
  const QelTolerance* tolerance = GetFactory() ? GetFactory()->GetTolerance() : nullptr;
  const QelSurLimits rectangle(u0, v0, u1, v1);
  const QelMathNurbsBipar bipar(_Configuration.GetSoftwareConfiguration(), &surface, &rectangle,
                                tolerance ? tolerance : &QelGetDefaultTolerance());
  AddResult(bipar.ConvertToNurbsSurface(GetFactory(), 0));
}

QelBreakSurfacePointCx2::QelBreakSurfacePointCx2(QelGeoFactory* factory,
                                                 QelSoftwareConfiguration* configuration,
                                                 QelPointOnSurface* point)
    : QelBreakSurfaceCx2(factory, configuration) {
  _Point = point;
}

int QelBreakSurfacePointCx2::RunOperator() {
  ClearResults();
  // The cast is used unchecked because the creator has already refused a support that is not
  // NURBS.
  const QelNurbsSurface& surface = *QelCast<QelNurbsSurface>(_Point->GetSupport());
  const QelSurLimits& limits = surface.GetLimits();
  const double u = _Point->GetParam().GetU();
  const double v = _Point->GetParam().GetV();
  // On [0, 10] x [0, 4] with the point at (3, 1) the pieces are [0, 3] x [0, 1], [0, 3] x [1, 4],
  // [3, 10] x [0, 1] and [3, 10] x [1, 4]. Callers reach them by index, so the order matters.
  ExtractPatch(surface, limits.GetULow(), u, limits.GetVLow(), v);
  ExtractPatch(surface, limits.GetULow(), u, v, limits.GetVHigh());
  ExtractPatch(surface, u, limits.GetUHigh(), limits.GetVLow(), v);
  ExtractPatch(surface, u, limits.GetUHigh(), v, limits.GetVHigh());
  // Set last, so that GetSurface without an index gives the first piece straight after a run.
  _CurrentIndex = 0;
  return 0;
}

QelBreakSurfaceIsoCx2::QelBreakSurfaceIsoCx2(QelGeoFactory* factory,
                                             QelSoftwareConfiguration* configuration,
                                             QelPLine* line)
    : QelBreakSurfaceCx2(factory, configuration) {
  _Line = line;
}

int QelBreakSurfaceIsoCx2::RunOperator() {
  const QelIsoParameter iso = _Line->GetIsoParameter();
  // Tested before ClearResults, so a refused line leaves the pieces of an earlier run in place.
  if (iso != QelIsoParameterU && iso != QelIsoParameterV) {
    throw QelFrFOpeInputError(kBadKind, "BreakSurface::Run", "PLine");
  }
  ClearResults();
  const QelNurbsSurface& surface = *QelCast<QelNurbsSurface>(_Line->GetSupport());
  const QelSurLimits& limits = surface.GetLimits();
  const QelSurParam at = _Line->GetIsoValue();
  // Only the coordinate held constant is read from the iso value. On [0, 10] x [0, 4], a line at u
  // = 3 gives [0, 3] x [0, 4], then [3, 10] x [0, 4].
  if (iso == QelIsoParameterU) {
    ExtractPatch(surface, limits.GetULow(), at.GetU(), limits.GetVLow(), limits.GetVHigh());
    ExtractPatch(surface, at.GetU(), limits.GetUHigh(), limits.GetVLow(), limits.GetVHigh());
  } else {
    ExtractPatch(surface, limits.GetULow(), limits.GetUHigh(), limits.GetVLow(), at.GetV());
    ExtractPatch(surface, limits.GetULow(), limits.GetUHigh(), at.GetV(), limits.GetVHigh());
  }
  _CurrentIndex = 0;
  return 0;
}

QelBreakSurfaceCx2& QelBreakSurfaceHandle::Get() const {
  // The handle is empty once ReleaseImplementation has been called; any forwarded call then raises
  // instead of using a null pointer.
  if (!_Implementation) QelVyrRaiseNull();
  return *_Implementation;
}

namespace {

// The exact breaks receive the configuration only from this level on, and null below it. The break
// along p-curves is given the configuration as it stands.
QelSoftwareConfiguration* ExactBreakConfiguration(QelSoftwareConfiguration* configuration) {
  return GetVyrLevel(configuration, "") >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13
             ? configuration
             : nullptr;
}

QelBreakSurface* Wrap(std::unique_ptr<QelBreakSurfaceCx2> implementation, QelSkillValue skill) {
  // With the basic skill the pieces are ready on return. With any other skill nothing has run yet,
  // so the caller can set options first and must call Run. If Run raises, the unique pointer frees
  // the operator.
  if (skill == QelSkillBasic) implementation->Run();
  return new QelBreakSurfaceHandle(std::move(implementation));
}

}  // namespace

QelBreakSurface* QelPrivCreateBreakSurface(QelGeoFactory* factory,
                                           QelSoftwareConfiguration* configuration,
                                           QelListPtrQelPCurve& curves, QelSkillValue skill) {
  if (!factory || curves.Size() == 0) {
    throw QelFrFOpeInputError(kBadInput, kOperatorId,
                              curves.Size() == 0 ? "Pas de Pcurves!!" : "QelGeoFactory");
  }
  // The list counts from 1. Only the first curve and its support are checked here.
  QelPCurve* first = curves[1];
  if (!first) QelVyrRaiseNull();
  if (!QelCast<QelNurbsSurface>(first->GetSupport())) {
    throw QelFrFOpeInputError(kBadInput, kOperatorId, "QelNurbsSurface");
  }
  QelPLine* line = QelCast<QelPLine>(first);
  // A single iso line is cut exactly. Two or more curves take the general operator even if the
  // first is an iso line, as does a single p-line that is not iso.
  if (curves.Size() == 1 && line &&
      (line->GetIsoParameter() == QelIsoParameterU ||
       line->GetIsoParameter() == QelIsoParameterV)) {
    return Wrap(std::make_unique<QelBreakSurfaceIsoCx2>(
                    factory, ExactBreakConfiguration(configuration), line),
                skill);
  }
  return Wrap(std::make_unique<QelPrivBreakSurfaceCx2>(factory, configuration, curves), skill);
}

QelBreakSurface* QelPrivCreateBreakSurface(QelGeoFactory* factory,
                                           QelSoftwareConfiguration* configuration,
                                           QelPointOnSurface* point, QelSkillValue skill) {
  if (!factory || !point) {
    throw QelFrFOpeInputError(kBadInput, kOperatorId,
                              point ? "QelGeoFactory" : "QelPointOnSurface");
  }
  if (!QelCast<QelNurbsSurface>(point->GetSupport())) {
    throw QelFrFOpeInputError(kBadInput, kOperatorId, "QelNurbsSurface");
  }
  return Wrap(std::make_unique<QelBreakSurfacePointCx2>(
                  factory, ExactBreakConfiguration(configuration), point),
              skill);
}

QelBreakSurface* QelCreateBreakSurface(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration,
                                       QelListPtrQelPCurve& curves, QelSkillValue skill) {
  return QelPrivCreateBreakSurface(factory, configuration, curves, skill);
}

QelBreakSurface* QelCreateBreakSurface(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration,
                                       QelPointOnSurface* point, QelSkillValue skill) {
  return QelPrivCreateBreakSurface(factory, configuration, point, skill);
}

QelBreakSurface* PrivCreateBreakSurface(QelGeoFactory* factory, QelListPtrQelPCurve& curves,
                                        QelSkillValue skill) {
  return QelPrivCreateBreakSurface(factory, nullptr, curves, skill);
}

QelBreakSurface* PrivCreateBreakSurface(QelGeoFactory* factory, QelPointOnSurface* point,
                                        QelSkillValue skill) {
  return QelPrivCreateBreakSurface(factory, nullptr, point, skill);
}

QelBreakSurface* PrivCreateBreakSurface(QelGeoFactory* factory, QelPCurve* curve,
                                        QelSkillValue skill) {
  QelListPtrQelPCurve curves;
  curves.Append(curve);
  return QelPrivCreateBreakSurface(factory, nullptr, curves, skill);
}

// Deletes the handle with its operator, and so the pieces not handed over; a null pointer is
// accepted, and the caller's pointer is null afterwards.
void Remove(QelBreakSurface*& operation) {
  delete operation;
  operation = nullptr;
}

}  // namespace galvorn
