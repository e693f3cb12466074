#include "galvorn/curve/query/localizer.h"

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"

namespace galvorn {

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
  if (limits) {
    _Limits = std::make_unique<QelSurLimits>(*limits);
  } else if (support) {
    _Limits = std::make_unique<QelSurLimits>(support->GetLimits());
  }
}

QelGeometricLocalizer2DFrom3D::~QelGeometricLocalizer2DFrom3D() = default;

int QelGeometricLocalizer2DFrom3D::WhatSupportOfCurve(const QelPCurve* pcurve, int& support,
                                                      const QelCrvLimits* /*limits*/) {
  if (!pcurve || pcurve->GetSupport() != _Support) return 1;
  support = 1;
  return 0;
}

int QelGeometricLocalizer2DFrom3D::WhatSupportOfCurve(const QelPCurve* pcurve, int& support) {
  return WhatSupportOfCurve(pcurve, support, nullptr);
}

int QelGeometricLocalizer2DFrom3D::ProjPoint3DOnSupportBoundary(const QelMathPoint&, int, int,
                                                                QelSurParam&, QelSurParam&) {
  return 1;
}

int QelGeometricLocalizer2DFrom3D::ProjPoint3DOnSupport(const QelMathPoint& point, int /*support*/,
                                                        QelSurParam& surParam) {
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

}  // namespace galvorn
