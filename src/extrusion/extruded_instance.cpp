/*
 * Holds what the records of an extrusion have in common: their keys, their subscription to the
 * extruder and the geometry they result in. A record fetches its result on first demand by asking
 * the extruder through its reference record, then holds a reference count on it. Links between
 * records go through a shared cell that is emptied on destruction, so a link can tell that its
 * target has died. Surface records add a shared parametrisation that turns profile and center
 * parameters into surface parameters and outlives the record that created it.
 */
#include "galvorn/extrusion/extruded_instance.h"

#include <cmath>

#include "galvorn/extrusion/extruded.h"
#include "galvorn/extrusion/extruder.h"
#include "galvorn/platform/analysis/point_projection.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/math/point_2d.h"
#include "galvorn/platform/numerics/function/function_x.h"

namespace galvorn {

// ---- The base record ----

QelExtrudedInstanceLink& QelExtrudedInstanceLink::operator=(QelExtrudedInstance* instance) {
  // The link shares the target's cell instead of storing its address. An assigned null drops the
  // cell, which MapToSurface distinguishes from a cell whose record has died.
  if (instance) {
    _Cell = instance->GetSelfCell();
  } else {
    _Cell.reset();
  }
  return *this;
}

QelExtrudedInstance::QelExtrudedInstance(QelExtrudedInstanceKind kind,
                                         QelSoftwareConfiguration* configuration,
                                         QelGeometry* profileKey, QelGeometry* centerKey,
                                         QelExtruded* owner, QelExtruded* related,
                                         QelGeometry* relatedGeometry)
    : _ProfileKey(profileKey),
      _CenterKey(centerKey),
      _Related(related),
      _RelatedGeometry(relatedGeometry),
      _Kind(kind),
      _Owner(owner),
      _Configuration(configuration),
      _SelfCell(std::make_shared<QelExtrudedInstance*>(this)) {
  _Extruder = owner ? owner->GetOwnExtruder() : nullptr;
  if (!_Extruder) {
    QelVyrnull();
    return;
  }
  // Subscribing comes last, once the keys and the self cell are in place. Derived constructors can
  // then ask for the reference record, but the extruder is handed an object whose derived part
  // does not exist yet.
  _Extruder->Subscribe(this);
}

QelExtrudedInstance::~QelExtrudedInstance() {
  *_SelfCell = nullptr;
  // The cell was emptied first, so links already see this record as dead while the extruder drops
  // it.
  if (_Extruder) _Extruder->UnSubscribe(this);
  _ProfileKey = _CenterKey = _RelatedGeometry = nullptr;
  _Related = _Owner = nullptr;
  // The extruder pointer must still be set here, because SetResult asks it whether the old
  // geometry may be removed from its factory. That is why it is cleared last.
  SetResult(nullptr);
  _Configuration = nullptr;
  _Extruder = nullptr;
}

QelGeometry* QelExtrudedInstance::GetResult() {
  if (!_Result && _Extruder) {
    QelExtrudedInstance* reference = GetRefInstance();
    // The result is cached, so the extruder is asked again only while there is none.
    if (reference) SetResult(_Extruder->GetResult(reference));
  }
  if (!_Result && !_Extruder) QelVyrnull();  // the extruder is gone: nothing more is built
  return _Result;
}

QelExtrudedInstance* QelExtrudedInstance::GetRefInstance() const {
  if (_Extruder) return _Extruder->GetRefInstance(this);
  // Without an extruder there is nobody to name a reference, and a record that owns its cell then
  // stands for itself.
  return _OwnsCell ? const_cast<QelExtrudedInstance*>(this) : nullptr;
}

void QelExtrudedInstance::SetResult(QelGeometry* geometry) {
  QelGeometry* old = _Result;
  // Setting the same geometry again must stop here, or it could be removed and released below
  // while still in use.
  if (old == geometry) return;
  if (old) {
    // The null query asks whether results may be removed at all. The validity check follows before
    // the extruder is asked about this particular geometry, so it is not handed a dead object.
    if (_Extruder && _Extruder->IsInstanceResultRemovable(nullptr) && QelVyrValidObject(old) &&
        _Extruder->IsInstanceResultRemovable(old)) {
      old->GetFactory()->Remove(old);
    }
    QelRelease(old, this);
  }
  _Result = geometry;
  if (geometry) QelAddRef(geometry, this);
}

// ---- Surface and top-surface records ----

QelExtrudedSurface::QelExtrudedSurface(QelSoftwareConfiguration* configuration,
                                       QelEdgeCurve* profile, QelEdgeCurve* center,
                                       QelExtruded* owner, QelCrvLimits* profileLimits,
                                       QelCrvLimits* centerLimits)
    : QelExtrudedInstance(KindParallelSurface, configuration, profile, center, owner, nullptr,
                          nullptr),
      _ProfileLimits(profileLimits),
      _CenterLimits(centerLimits),
      _Parametrisation(std::make_shared<Parametrisation>()) {
  // The initialiser list has already created _Parametrisation, so a record that is its own
  // reference shares a real object here and not null.
  auto* reference = static_cast<QelExtrudedSurface*>(GetRefInstance());
  _Reference = reference;
  if (reference) _ReferenceParametrisation = reference->_Parametrisation;
  if (reference && reference != this) {
    // Limits are joined per direction: a record in the reference's column widens the profile
    // range, one in its row the center range. Profiles 0 to 4 and 4 to 9 in one column give 0 to
    // 9.
    if (reference->GetColumn() == GetColumn())
      reference->_ProfileLimits->SetToUnion(*_ProfileLimits);
    if (reference->GetRow() == GetRow()) reference->_CenterLimits->SetToUnion(*_CenterLimits);
  }
}

QelExtrudedSurface::~QelExtrudedSurface() {
  _Reference = nullptr;
  _ReferenceParametrisation.reset();
  _ProfileLimits = _CenterLimits = nullptr;
}

// Takes ownership of all three pointers when a transformation is given. Without one the surface is
// marked as not regular, PlaceIsoLine then draws nothing on it, and the functions stay with the
// caller.
void QelExtrudedSurface::SetParametrization(QelIsoParameter iso,
                                            QelMathTransformation2D* transformation,
                                            QelMathFunctionX* profileFunction,
                                            QelMathFunctionX* centerFunction) {
  if (!transformation) {
    _Parametrisation->regular = false;
    return;
  }
  _Parametrisation->iso = iso;
  _Parametrisation->transformation.reset(transformation);
  _Parametrisation->profileFunction.reset(profileFunction);
  _Parametrisation->centerFunction.reset(centerFunction);
  // A negative determinant means the map mirrors the parameter plane. Exchanging the two
  // parameters, for instance, has determinant -1.
  _Parametrisation->orientationChanged = transformation->Determinant() < 0;
}

// Flips the flag in the record's own parametrisation and returns the new state, so two calls
// cancel out.
bool QelExtrudedSurface::ChangeOrientation() {
  _Parametrisation->orientationChanged = !_Parametrisation->orientationChanged;
  return _Parametrisation->orientationChanged;
}

// Goes through the shared pointer and not the link, so the accessors below keep answering after
// the reference record is destroyed.
const QelExtrudedSurface::Parametrisation* QelExtrudedSurface::Reference() const {
  const Parametrisation* reference = _ReferenceParametrisation.get();
  if (!reference) QelVyrnull();
  return reference;
}

bool QelExtrudedSurface::IsRegular() const { return Reference() && Reference()->regular; }
bool QelExtrudedSurface::IsOrientationChanged() const {
  return Reference() && Reference()->orientationChanged;
}
QelMathFunctionX* QelExtrudedSurface::GetProfileFunction() const {
  return Reference() ? Reference()->profileFunction.get() : nullptr;
}
QelMathFunctionX* QelExtrudedSurface::GetCenterFunction() const {
  return Reference() ? Reference()->centerFunction.get() : nullptr;
}
bool QelExtrudedSurface::MapsProfileParameter() const {
  return Reference() &&
         (Reference()->iso == QelIsoParameterU || Reference()->iso == QelIsoParameterUV);
}
bool QelExtrudedSurface::MapsCenterParameter() const {
  return Reference() &&
         (Reference()->iso == QelIsoParameterV || Reference()->iso == QelIsoParameterUV);
}

void QelExtrudedSurface::MapToSurface(int count, const QelCrvParam* profileParams,
                                      const QelCrvParam* centerParams, QelSurParam* results) {
  QelExtrudedSurface* record = this;
  // Follows the links up to a record that is its own reference or whose link gives nothing.
  while (record->_Reference.Get() && record->_Reference.Get() != record) {
    record = static_cast<QelExtrudedSurface*>(record->_Reference.Get());
  }
  const Parametrisation* p = record->_Parametrisation.get();
  if (record->_Reference.IsSet() && !record->_Reference.Get()) {
    // The reference died first: this record kept its parametrisation, and maps onto its result.
    p = record->_ReferenceParametrisation.get();
    record = this;
  }
  // An iso kind of 1 needs the profile function and 2 the center function, while 3 and above need
  // neither. Kind 0 is accepted with a profile function alone.
  const bool usable = (p->iso == 1 && p->profileFunction) || (p->iso == 2 && p->centerFunction) ||
                      p->iso >= 3 || (p->iso == 0 && p->profileFunction && !p->centerFunction);
  auto* surface = QelCast<QelSurface>(record->GetResult());
  if (!usable || !p->transformation || !surface) {
    if (!GetExtruder()) return QelVyrnull();
    // When the stored map cannot be used, the extruder finds the points from this record's own
    // edge curves, and surface may be null in that call.
    GetExtruder()->GetEquivalentPoints(QelCast<QelEdgeCurve>(GetProfileKey()),
                                       QelCast<QelEdgeCurve>(GetCenterKey()), surface, count,
                                       profileParams, centerParams, results);
    return;
  }
  for (int i = 0; i < count; ++i) {
    double u = profileParams[i].GetParam(), v = centerParams[i].GetParam();
    // The functions act on each parameter separately before the transformation combines them. With
    // no functions and a transformation that exchanges the axes, profile 2 and center 3 give (3,
    // 2).
    if (p->profileFunction) u = p->profileFunction->Eval(u);
    if (p->centerFunction) v = p->centerFunction->Eval(v);
    const QelMathPoint2D uv = *p->transformation * QelMathPoint2D(u, v);
    results[i] = surface->CreateParam(uv.GetX(), uv.GetY());
  }
}

QelExtrudedTopSurface::QelExtrudedTopSurface(QelSoftwareConfiguration* configuration,
                                             QelSurface* profile, QelMacroPoint* center,
                                             QelExtruded* owner)
    : QelExtrudedInstance(KindTopSurface, configuration, profile, center, owner, nullptr, nullptr) {
  auto* reference = static_cast<const QelExtrudedTopSurface*>(GetRefInstance());
  if (reference) _ReferenceOrientationChanged = reference->_OrientationChanged;
}

// Asks for the reference at each call, so a change of reference is followed; without one the
// record's own flag counts.
bool QelExtrudedTopSurface::IsOrientationChanged() const {
  auto* reference = static_cast<const QelExtrudedTopSurface*>(GetRefInstance());
  return reference ? *reference->_OrientationChanged : *_OrientationChanged;
}

}  // namespace galvorn
