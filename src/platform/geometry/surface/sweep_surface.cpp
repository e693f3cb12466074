/*
 * Wraps a NURBS surface held as a component: evaluation, periods, knot vectors, boxes and iso
 * curves are forwarded to it unchanged. The limits are different, since construction copies them
 * from the NURBS surface onto this one. Cloning asks for the image of the component first and then
 * builds a new surface on that image.
 */
#include "galvorn/platform/geometry/sweep_surface.h"

#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/box.h"

namespace galvorn {

QelSweepSurface* QelGeoFactory::CreateSweepSurface(const QelNurbsSurface* nurbs) const {
  return Make<QelSweepSurface>(nurbs);
}

QelSweepSurface::QelSweepSurface(const QelGeoFactory* factory, const QelNurbsSurface* nurbs)
    : QelSurface(factory), _Nurbs(geometry_checks::RequireOperand(nurbs, "NURBS surface")) {
  // The operand check in the initializer list runs before this body, so nurbs is dereferenced only
  // after it.
  DefineLimits(nurbs->GetLimits(), nurbs->GetMaxLimits());
}

void QelSweepSurface::EvalPartials(const QelSurParam& param, int order,
                                   QelMathVector* partials) const {
  _Nurbs->EvalPartials(param, order, partials);
}

double QelSweepSurface::GetPeriodU() const { return _Nurbs->GetPeriodU(); }

double QelSweepSurface::GetPeriodV() const { return _Nurbs->GetPeriodV(); }

const QelKnotVector* QelSweepSurface::GetKnotVectorU() const { return _Nurbs->GetKnotVectorU(); }

const QelKnotVector* QelSweepSurface::GetKnotVectorV() const { return _Nurbs->GetKnotVectorV(); }

QelMathBox QelSweepSurface::GetBoundingBox(const QelSurLimits& limits) const {
  return _Nurbs->GetBoundingBox(limits);
}

QelSurface* QelSweepSurface::GetBasicSurface() const { return _Nurbs.Get(); }

QelGeometry* QelSweepSurface::CreateImage(QelCloneManager& manager) const {
  // The constructor gives the new surface the limits of the NURBS image; WithImageLimits then
  // works on the finished surface.
  return WithImageLimits(
      manager.GetFactory()->CreateSweepSurface(manager.ImageOfComponent(_Nurbs.Get())), manager);
}

std::vector<QelGeometry*> QelSweepSurface::GetRemovableComponents() const { return {_Nurbs.Get()}; }

QelCurve* QelSweepSurface::MakeIsoCurve(QelIsoParameter iso, const QelSurParam& param,
                                        const QelGeoFactory& factory) const {
  return _Nurbs->CreateIsoCurve(iso, param, &factory);
}

// The NURBS surface inverts the point, but only the u and v values are kept: the parameter
// returned is created by this surface.
QelSurParam QelSweepSurface::FindFoot(const QelMathPoint& point) const {
  QelSurParam foot;
  _Nurbs->GetParam(point, foot);
  return CreateParam(foot.GetU(), foot.GetV());
}

}  // namespace galvorn
