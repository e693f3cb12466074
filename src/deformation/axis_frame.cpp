/*
 * Serves as a deformation frame on a fixed plane, given by an origin and three directions. In
 * analysis EvaluateKuvw turns a point into local coordinates, and in synthesis it starts from the
 * stored u and v; both ways it fills the feet and directions kept in the object. ProjOnKuv0 works
 * from the foot and W direction already there, so these must be set before it is called.
 */
#include "galvorn/deformation/axis_frame.h"

#include <cmath>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/checks.h"

namespace galvorn {

QelTkvAxis::QelTkvAxis(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                       const QelMathAxis* axis)
    : QelTkvBase(factory, configuration) {
  SetOtherAxis(axis);
}

void QelTkvAxis::SetOtherAxis(const QelMathAxis* axis) {
  // A null axis is reported and the former axis stays in place.
  if (!axis) return QelVyrnull();
  QelRequireFinite(*axis, "axis", QelInputErrorClass::kOperator);
  _Origin = axis->GetOrigin();
  _X.SetRaw(axis->GetFirstDirection());
  _Y.SetRaw(axis->GetSecondDirection());
  _Z.SetRaw(axis->GetThirdDirection());
}

int QelTkvAxis::EvaluateAnalysisAtXYZ(const QelMathPoint&, QelMathPoint&, QelMathPoint&,
                                      QelMathVector&, QelMathVector&, QelMathVector&,
                                      QelMathVector&, QelMathVector&) {
  return 1;
}

int QelTkvAxis::EvaluateSynthesisAtUVW(const QelMathPoint&, QelMathPoint&, QelMathVector&,
                                       QelMathVector&, QelMathVector&, QelMathVector&,
                                       QelMathVector&) {
  return 1;
}

// Solves p = origin + u X + v Y + w d. With the standard axes, d = (0, 1, 1) and p = (1, 5, 2)
// give w = 2, u = 1, v = 3. It answers 0, with the outputs untouched, when d is nearly parallel to
// the plane.
int QelTkvAxis::Get_uvw(const QelMathPoint& p, const QelMathVector& d, double& u, double& v,
                        double& w) const {
  const double c = _Z.Dot(d);
  if (std::fabs(c) < 1e-10) return 0;
  w = (p - _Origin).Dot(_Z) / c;
  const QelMathVector q = p - _Origin - d * w;
  u = q.Dot(_X);
  v = q.Dot(_Y);
  return 1;
}

int QelTkvAxis::EvaluateKuvw() {
  if (!_LocalCoord) {
    QelVyrnull();
    return 0;
  }
  double u = 0, v = 0, w = 0;
  if (_IsAnalysis) {
    if (!_HasSurI && _VectorDirection && _Vector) {
      if (!Get_uvw(*_Point, *_Vector, u, v, w)) return 0;
    } else {
      const QelMathVector d = (EvaluatesPoint() ? *_Point : _FootI) - _Origin;
      u = d.Dot(_X), v = d.Dot(_Y), w = d.Dot(_Z);
    }
    _LocalCoord->SetCoord(u, v, w);
  } else {
    // Only u and v are read: the frame lies on the plane, whatever the w of the point.
    u = _LocalCoord->GetX();
    v = _LocalCoord->GetY();
  }
  _DuK = _X;
  _DvK = _Y;
  // The direction is the same over the whole plane, hence its zero derivatives.
  const auto setW = [&](const QelMathVector& direction) {
    if (!_WDir || !_DuWDir || !_DvWDir) return QelVyrnull(), 0;
    _WDir->SetRaw(direction);
    *_DuWDir = *_DvWDir = QelMathVector();
    return 1;
  };
  if (_HasSurI) {
    if (OwnsW() && !setW(_Z)) return 0;
    if (_IsSynthesis) _Kuv0 = BasePoint(u, v);
    if (_Kuv0ForSurII) {
      _FootII = BasePoint(u, v);
      _NormalII = _Z;
    }
    return 1;
  }
  if (_VectorDirection && _Vector) {
    if (!setW(*_Vector)) return 0;
  } else if (OwnsW() && !setW(_Z)) {
    return 0;
  }
  _FootI = BasePoint(u, v);
  return 1;
}

int QelTkvAxis::ProjOnKuv0() {
  if (!_WDir) return QelVyrnull(), 0;
  double u = 0, v = 0, w = 0;
  if (!Get_uvw(_FootI, *_WDir, u, v, w)) return 0;
  _FootII = BasePoint(u, v);
  _NormalII = _Z;
  return 1;
}

}  // namespace galvorn
