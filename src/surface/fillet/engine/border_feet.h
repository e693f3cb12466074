#pragma once

#include <memory>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn {

/// The feet on a support of the points of a fitted fillet's border, taken one after the other
/// along it: one search operator, started from the last foot.
class QelFrFFSBorderFeet {
 public:
  QelFrFFSBorderFeet(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                     const QelSurface& support)
      : _Factory(factory), _Configuration(configuration), _Support(support) {}

  /// Searches the foot of `point`; false when there is none (the place is then not judged).
  bool Find(const QelMathPoint& point) {
    try {
      if (!_Search) {
        _Search.reset(
            QelCreateDistanceMin(_Factory, _Configuration, point, &_Support, QelSkillBasic));
        if (!_Search) return false;
      } else if (_HasFoot) {
        _Search->SetPoint(point, _Foot);
      } else {
        _Search->SetPoint(point);
      }
      if (_Search->Run() != 0 || _Search->GetStatus() != 0) return false;
      _Foot = _Search->GetSurParam();
      _HasFoot = true;
      return true;
    } catch (const QelError&) {
      return false;
    }
  }

  /// The support's unit normal at the last foot; false where it has none.
  bool Normal(QelMathVector& normal) const {
    try {
      return _HasFoot && _Support.EvalNormal(_Foot, normal) && normal.NormalizeOrZero();
    } catch (const QelError&) {
      return false;
    }
  }

  const QelSurface& Support() const { return _Support; }
  /// The last foot found.
  const QelSurParam& Foot() const { return _Foot; }

 private:
  QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration;
  const QelSurface& _Support;
  std::unique_ptr<QelDistanceMinPtSur> _Search;
  QelSurParam _Foot;
  bool _HasFoot = false;
};

}  // namespace galvorn
