/*
 * Expresses points relative to a surface as (u, v, w), with u and v scaled so that the limits run
 * from 0 to 1 and w an offset from the surface. In analysis, EvaluateKuvw projects a point to find
 * all three; in synthesis it reads u and v and evaluates the surface there. Both end in
 * EvaluateSurfAndNormal, which takes its data from the projector while _ProjectionValid is set and
 * from the surface otherwise. That flag must therefore be cleared whenever the projector's last
 * foot is not the place wanted.
 */
#include "galvorn/deformation/surface_frame.h"

#include "galvorn/deformation/surface_projections.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/checks.h"

namespace galvorn {

/// S, its derivatives in the normalised parameters and, when asked, N with its derivatives.
struct QelTkvPatch::SurfacePoint {
  // The normal and its derivatives are filled only on request; the derivatives are per unit of
  // normalised u and v, not of the surface's own parameters.
  QelMathPoint s;
  QelMathVector su, sv;
  QelMathDirection n;
  QelMathVector nu, nv;
};

namespace {

/// Ends that are no number raise 0x20008; a degenerate range is left to the frame's own check.
void RequireFiniteEnds(const QelSurLimits& limits) {
  for (const double end :
       {limits.GetULow(), limits.GetUHigh(), limits.GetVLow(), limits.GetVHigh()}) {
    QelRequireFinite(end, "limits", QelInputErrorClass::kOperator);
  }
}

}  // namespace

QelTkvPatch::QelTkvPatch(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                         const QelNurbsSurface* surface)
    : QelTkvBase(factory, configuration), _Surface(surface) {
  InitializeSurface();
}

QelTkvPatch::QelTkvPatch(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                         const QelSurface* surface, const QelSurLimits& limits)
    : QelTkvBase(factory, configuration),
      _Surface(surface),
      _Limits(std::make_unique<QelSurLimits>(limits)) {
  // This has to precede InitializeSurface: a NaN width compares false with the floor there and
  // would pass.
  RequireFiniteEnds(limits);
  InitializeSurface();
}

QelTkvPatch::~QelTkvPatch() { Remove(_Projector); }

void QelTkvPatch::SetOtherSurface(const QelNurbsSurface* surface) {
  _Limits.reset();
  _Surface = surface;
  // MakeProjector keeps a projector that exists, so the one built on the former surface has to go
  // first.
  Remove(_Projector);
  InitializeSurface();
  _UpToDate = 0;
}

void QelTkvPatch::SetOtherSurface(const QelSurface* surface, const QelSurLimits& limits) {
  // Checked before any member changes, so refused limits leave the frame on its former surface.
  RequireFiniteEnds(limits);
  _Limits = std::make_unique<QelSurLimits>(limits);
  _Surface = surface;
  Remove(_Projector);
  InitializeSurface();
  _UpToDate = 0;
}

void QelTkvPatch::InitializeSurface() {
  if (!_Surface) return QelVyrnull();
  const QelSurLimits& limits = _Limits ? *_Limits : _Surface->GetLimits();
  _UMin = limits.GetULow();
  _VMin = limits.GetVLow();
  _DU = limits.GetUHigh() - _UMin;
  _DV = limits.GetVHigh() - _VMin;
  const QelTolerance& tolerance = _GeoFactory && _GeoFactory->GetTolerance()
                                      ? *_GeoFactory->GetTolerance()
                                      : QelGetDefaultTolerance();
  // A resolution of 0.001 gives a floor of 1e-13. Reversed limits give a negative width and are
  // refused too, which keeps _DU and _DV fit to divide by in EvaluateKuvw.
  const double floor = tolerance.GetResolution() * 1e-10;
  if (_DU < floor || _DV < floor) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NonConvertibleSurfaceType, "QelTkvPatch");
  }
  _ProjectionValid = 0;
}

bool QelTkvPatch::MakeProjector() {
  if (!_Projector && _Surface) {
    _Projector = CreateQelTkvSurProjections(_GeoFactory, _Configuration, _Surface);
  }
  return _Projector != nullptr;
}

void QelTkvPatch::InitializeK() {
  if (_Projector) return;
  // A synthesis frame projects onto its surface only for a second guide on its own base.
  if (_IsSynthesis && (!_HasSurII || _SurII || (_DefaultDirection && !_StoreN))) return;
  // This only brings the creation forward; EvaluateKuvw and ProjOnKuv0 call MakeProjector
  // themselves.
  MakeProjector();
}

void QelTkvPatch::VeryCloseAtK(int on) {
  if (_Projector) _Projector->SetVeryClose(on);
}

void QelTkvPatch::EvaluateSurfAndNormal(double u, double v, SurfacePoint& result, bool normal,
                                        bool normalDerivatives) const {
  QelMathVector suu, suv, svv;
  // On this branch u and v are ignored: the data are those of the projector's last foot.
  if (_ProjectionValid) {
    _Projector->GetPoint(&result.s);
    _Projector->GetFirstDerivatives(&result.su, &result.sv);
    if (normalDerivatives) _Projector->GetSecondDerivatives(&suu, &suv, &svv);
  } else {
    QelSurEvalLocal local;
    _Surface->Eval(_Surface->CreateParam(_UMin + u * _DU, _VMin + v * _DV),
                   normalDerivatives ? 2 : 1, local);
    result.s = local.GetPoint();
    result.su = local.GetDu();
    result.sv = local.GetDv();
    suu = local.GetDuu(), suv = local.GetDuv(), svv = local.GetDvv();
  }
  if (normal) {
    const QelMathVector n = result.su.Cross(result.sv);
    const double square = n.SquareNorm();
    if (square == 1) {
      result.n.SetRaw(n);
    } else if (square == 0) {
      // Parallel or vanishing partials give no normal, so a fixed unit vector stands in for it and
      // the division by zero is avoided.
      result.n.SetRaw(QelMathVector(1, 0, 0));
    } else {
      result.n.SetRaw(n / std::sqrt(square));
    }
    if (normalDerivatives) {
      const QelMathVector nu = suu.Cross(result.sv) + result.su.Cross(suv);
      const QelMathVector nv = suv.Cross(result.sv) + result.su.Cross(svv);
      const double length = std::sqrt(square);
      // The cap keeps the factor finite where the partials' cross product vanishes.
      const double k = length <= 1e-15 ? 1e15 : 1 / length;
      const QelMathVector& unit = result.n;
      // Derivative of a normalised vector: the part along the normal is removed, as a unit vector
      // cannot change in length, and _DU converts it to normalised u.
      result.nu = (nu * k - unit * (nu * k).Dot(unit)) * _DU;
      result.nv = (nv * k - unit * (nv * k).Dot(unit)) * _DV;
    }
  }
  // Scaled last, because the normal's derivatives above combine these partials with second
  // derivatives in the surface's own parameters. With limits 2 to 6, su is multiplied by 4.
  result.su *= _DU;
  result.sv *= _DV;
}

int QelTkvPatch::EvaluateKuvw() {
  if (!_LocalCoord) return 0;
  double u = 0, v = 0;
  if (_IsAnalysis) {
    if (!MakeProjector()) return 0;
    // Cleared before the run, so a projection that fails does not leave an earlier foot marked as
    // valid.
    _ProjectionValid = 0;
    if (!_HasSurI && _VectorDirection && _Vector) {
      _Projector->SetPointAndDirection(_Point, _Vector);
    } else {
      // When _FootI is projected instead of the point, it must already have been computed.
      _Projector->SetPoint(_HasSurI && !_DefaultDirection ? &_FootI : _Point);
    }
    if (!_Projector->Run()) return 0;
    QelSurParam param;
    _Projector->GetSurParam(param);
    // With limits 2 to 6, a foot at parameter 3 gives u = (3 - 2) / 4 = 0.25.
    u = (param.GetU() - _UMin) / _DU;
    v = (param.GetV() - _VMin) / _DV;
    _ProjectionValid = 1;
  } else {
    u = _LocalCoord->GetX();
    v = _LocalCoord->GetY();
    // Forces an evaluation at the given u and v, since ProjOnKuv0 may have left the flag set for
    // another foot.
    _ProjectionValid = 0;
  }
  const bool ownsNormal = OwnsW() && _DuWDir && _DvWDir;
  SurfacePoint point;
  if (_HasSurI && _Kuv0ForSurII) {
    // The normal is asked for even when the frame does not own W, because _NormalII needs it; its
    // derivatives serve only an owned W.
    EvaluateSurfAndNormal(u, v, point, true, ownsNormal);
    _Kuv0 = point.s;
    _DuK = point.su, _DvK = point.sv;
    if (ownsNormal) *_WDir = point.n, *_DuWDir = point.nu, *_DvWDir = point.nv;
    _NormalII = point.n;
    _FootII = _Kuv0;
  } else {
    const bool normal = ownsNormal && (_HasSurI || !_VectorDirection);
    EvaluateSurfAndNormal(u, v, point, normal, normal);
    (_HasSurI ? _Kuv0 : _FootI) = point.s;
    _DuK = point.su, _DvK = point.sv;
    if (normal) *_WDir = point.n, *_DuWDir = point.nu, *_DvWDir = point.nv;
  }
  // In synthesis w is an input, so the local coordinates are left as they are.
  if (!_IsAnalysis) return 1;
  double w = 0;
  if (!_HasSurI) {
    const QelMathVector* direction = _VectorDirection && _Vector ? _Vector : _WDir;
    if (!direction) return QelVyrnull(), 0;
    // The offset is signed: a foot (1, 2, 0), a point (1, 2, 5) and the direction (0, 0, 1) give w
    // = 5, and the opposite direction gives -5.
    const QelMathVector offset = *_Point - _FootI;
    w = offset.Dot(*direction);
  } else if (_DefaultDirection) {
    w = (*_Point - _Kuv0).Dot(*_WDir);
  } else {
    w = (_FootI - _Kuv0).Dot(*_WDir);
  }
  _LocalCoord->SetCoord(u, v, w);
  return 1;
}

// Projects _FootI along _NDir to set _FootII and _NormalII, and answers 0 without touching them
// when there is no direction or no foot. After success _ProjectionValid stays set, so the next
// evaluation reads this foot unless the flag is cleared.
int QelTkvPatch::ProjOnKuv0() {
  if (!MakeProjector() || !_NDir) return 0;
  _Projector->SetPointAndDirection(&_FootI, _NDir);
  if (!_Projector->Run()) return 0;
  _ProjectionValid = 1;
  _Projector->GetPoint(&_FootII);
  QelMathVector su, sv;
  _Projector->GetFirstDerivatives(&su, &sv);
  // The partials are not scaled by _DU and _DV here; both are positive, so the unit normal would
  // be the same.
  QelMathVector n = su.Cross(sv);
  if (n.NormalizeOrZero() == 0) n = QelMathVector(1, 0, 0);
  _NormalII.SetRaw(n);
  return 1;
}

}  // namespace galvorn
