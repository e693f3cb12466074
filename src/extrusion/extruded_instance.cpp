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
  _Extruder->Subscribe(this);
}

QelExtrudedInstance::~QelExtrudedInstance() {
  *_SelfCell = nullptr;
  if (_Extruder) _Extruder->UnSubscribe(this);
  _ProfileKey = _CenterKey = _RelatedGeometry = nullptr;
  _Related = _Owner = nullptr;
  SetResult(nullptr);
  _Configuration = nullptr;
  _Extruder = nullptr;
}

QelGeometry* QelExtrudedInstance::GetResult() {
  if (!_Result && _Extruder) {
    QelExtrudedInstance* reference = GetRefInstance();
    if (reference) SetResult(_Extruder->GetResult(reference));
  }
  if (!_Result && !_Extruder) QelVyrnull();  // the extruder is gone: nothing more is built
  return _Result;
}

QelExtrudedInstance* QelExtrudedInstance::GetRefInstance() const {
  if (_Extruder) return _Extruder->GetRefInstance(this);
  return _OwnsCell ? const_cast<QelExtrudedInstance*>(this) : nullptr;
}

void QelExtrudedInstance::SetResult(QelGeometry* geometry) {
  QelGeometry* old = _Result;
  if (old == geometry) return;
  if (old) {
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
      _CenterLimits(centerLimits) {
  auto* reference = static_cast<QelExtrudedSurface*>(GetRefInstance());
  _Reference = reference;
  if (reference && reference != this) {
    if (reference->GetColumn() == GetColumn())
      reference->_ProfileLimits->SetToUnion(*_ProfileLimits);
    if (reference->GetRow() == GetRow()) reference->_CenterLimits->SetToUnion(*_CenterLimits);
  }
}

QelExtrudedSurface::~QelExtrudedSurface() {
  _Reference = nullptr;
  _ProfileLimits = _CenterLimits = nullptr;
}

void QelExtrudedSurface::SetParametrization(QelIsoParameter iso,
                                            QelMathTransformation2D* transformation,
                                            QelMathFunctionX* profileFunction,
                                            QelMathFunctionX* centerFunction) {
  if (!transformation) {
    _Regular = false;
    return;
  }
  _Iso = iso;
  _Transformation.reset(transformation);
  _ProfileFunction.reset(profileFunction);
  _CenterFunction.reset(centerFunction);
  _OrientationChanged = transformation->Determinant() < 0;
}

bool QelExtrudedSurface::ChangeOrientation() {
  _OrientationChanged = !_OrientationChanged;
  return _OrientationChanged;
}

const QelExtrudedSurface* QelExtrudedSurface::Reference() const {
  auto* reference = static_cast<const QelExtrudedSurface*>(_Reference.Get());
  if (!reference) QelVyrnull();
  return reference;
}

bool QelExtrudedSurface::IsRegular() const { return Reference() && Reference()->_Regular; }
bool QelExtrudedSurface::IsOrientationChanged() const {
  return Reference() && Reference()->_OrientationChanged;
}
QelMathFunctionX* QelExtrudedSurface::GetProfileFunction() const {
  return Reference() ? Reference()->_ProfileFunction.get() : nullptr;
}
QelMathFunctionX* QelExtrudedSurface::GetCenterFunction() const {
  return Reference() ? Reference()->_CenterFunction.get() : nullptr;
}
bool QelExtrudedSurface::MapsProfileParameter() const {
  return Reference() &&
         (Reference()->_Iso == QelIsoParameterU || Reference()->_Iso == QelIsoParameterUV);
}
bool QelExtrudedSurface::MapsCenterParameter() const {
  return Reference() &&
         (Reference()->_Iso == QelIsoParameterV || Reference()->_Iso == QelIsoParameterUV);
}

void QelExtrudedSurface::MapToSurface(int count, const QelCrvParam* profileParams,
                                      const QelCrvParam* centerParams, QelSurParam* results) {
  QelExtrudedSurface* record = this;
  while (record->_Reference.Get() && record->_Reference.Get() != record) {
    record = static_cast<QelExtrudedSurface*>(record->_Reference.Get());
  }
  if (record->_Reference.IsSet() && !record->_Reference.Get()) {
    // The reference died first: what it knew of the parametrisation went with it.
    QelVyrnull();
    record = this;
  }
  const bool usable = (record->_Iso == 1 && record->_ProfileFunction) ||
                      (record->_Iso == 2 && record->_CenterFunction) || record->_Iso >= 3 ||
                      (record->_Iso == 0 && record->_ProfileFunction && !record->_CenterFunction);
  auto* surface = QelCast<QelSurface>(record->GetResult());
  if (!usable || !record->_Transformation || !surface) {
    if (!GetExtruder()) return QelVyrnull();
    GetExtruder()->GetEquivalentPoints(QelCast<QelEdgeCurve>(GetProfileKey()),
                                       QelCast<QelEdgeCurve>(GetCenterKey()), surface, count,
                                       profileParams, centerParams, results);
    return;
  }
  for (int i = 0; i < count; ++i) {
    double u = profileParams[i].GetParam(), v = centerParams[i].GetParam();
    if (record->_ProfileFunction) u = record->_ProfileFunction->Eval(u);
    if (record->_CenterFunction) v = record->_CenterFunction->Eval(v);
    const QelMathPoint2D uv = *record->_Transformation * QelMathPoint2D(u, v);
    results[i] = surface->CreateParam(uv.GetX(), uv.GetY());
  }
}

QelExtrudedTopSurface::QelExtrudedTopSurface(QelSoftwareConfiguration* configuration,
                                             QelSurface* profile, QelMacroPoint* center,
                                             QelExtruded* owner)
    : QelExtrudedInstance(KindTopSurface, configuration, profile, center, owner, nullptr, nullptr) {
}

bool QelExtrudedTopSurface::IsOrientationChanged() const {
  auto* reference = static_cast<const QelExtrudedTopSurface*>(GetRefInstance());
  return reference ? reference->_OrientationChanged : _OrientationChanged;
}

}  // namespace galvorn
