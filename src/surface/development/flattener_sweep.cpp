#include <cmath>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/sweep/operator/curve_curve_sweep.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "surface/development/surface_flattener_cx2.h"

namespace galvorn {

namespace {
constexpr int kRunFailed = -1;
}  // namespace

// The p-curve swept along the segment that the offset vector lays on the target plane from the
// projection of the p-curve's middle point. The run fails when no surface comes out.
int QelSurfaceFlattenerCx2::SweepFlatten() {
  ReportSweepCurvature();
  QelPLine* segment = ProjectedSegment();
  if (!segment) return kRunFailed;
  QelSurface* swept = nullptr;
  try {
    swept = SweepAlong(segment);
  } catch (...) {
    GetFactory()->GetWorkingFactory()->Remove(segment);
    throw;
  }
  GetFactory()->GetWorkingFactory()->Remove(segment);
  if (!swept) return kRunFailed;
  _Result = swept;
  return 0;
}

// With kappa = |D1 x D2| / |D1|^3, a radius of curvature 1/kappa at or below the resolution, or
// not above the length on the side the offset points to, would fold the sweep; it is only reported.
void QelSurfaceFlattenerCx2::ReportSweepCurvature() {
  const DevelopmentTolerances tolerances = Tolerances();
  const QelCrvParam middle = _PCurve->CreateParam(
      (_PCurveLimits.GetLow().GetParam() + _PCurveLimits.GetHigh().GetParam()) / 2);
  const QelMathVector d1 = _PCurve->EvalFirstDeriv(middle), d2 = _PCurve->EvalSecondDeriv(middle);
  if (!(d1.Norm() > tolerances.smallLength)) {
    QelVyrnull();
    return;
  }
  if (!(d2.Norm() > tolerances.smallLength)) return;
  const QelMathVector principal = d1.Cross(d2).Cross(d1);
  if (_Offset.Dot(principal) <= 0) return;
  const double curvature = d1.Cross(d2).Norm() / std::pow(d1.Norm(), 3);
  if (curvature > 0 && (1 / curvature <= _Resolution || _Length >= 1 / curvature)) QelVyrnull();
}

QelPLine* QelSurfaceFlattenerCx2::ProjectedSegment() {
  if (!_Plane) return nullptr;
  const QelCrvParam middle = _PCurve->CreateParam(
      (_PCurveLimits.GetLow().GetParam() + _PCurveLimits.GetHigh().GetParam()) / 2);
  const QelMathPoint p = _PCurve->EvalPoint(middle);
  double u0, v0, u1, v1;
  _Plane->GetPlane().Project(p, u0, v0);
  _Plane->GetPlane().Project(p + _Offset, u1, v1);
  return GetFactory()->GetWorkingFactory()->CreatePLine(_Plane->CreateParam(u0, v0),
                                                        _Plane->CreateParam(u1, v1), _Plane);
}

// The sweep's guide must meet its profile at a curve end, so the guide is the segment carried
// from the projection of the p-curve's middle to the p-curve's start: the same direction and
// length, and the same gap to the profile as the segment itself has. A straight guide moves its
// profile by translation, so the surface is the one the segment would sweep from the middle. The
// sweep's own result is kept when it has one, else its support surface; both are handed over to
// the factory.
QelSurface* QelSurfaceFlattenerCx2::SweepAlong(QelPLine* segment) {
  const QelCrvParam low = _PCurveLimits.GetLow(), high = _PCurveLimits.GetHigh();
  const QelMathVector toStart =
      _PCurve->EvalPoint(low) -
      _PCurve->EvalPoint(_PCurve->CreateParam((low.GetParam() + high.GetParam()) / 2));
  QelGeoFactory* working = GetFactory()->GetWorkingFactory();
  QelTemporary<QelLine> line(
      working->CreateLine(segment->EvalPoint(segment->GetStartLimit()) + toStart,
                          segment->EvalPoint(segment->GetEndLimit()) + toStart));
  QelChainRef profile = QelChainRef::Adopt(CreateCompositeCurve(_PCurve, _PCurveLimits));
  QelChainRef guide = QelChainRef::Adopt(CreateCompositeCurve(line.Get(), line->GetLimits()));
  profile->SetSoftwareConfiguration(GetSoftwareConfiguration());
  guide->SetSoftwareConfiguration(GetSoftwareConfiguration());
  QelFrFCompositeCurve* guides[] = {guide.Get()};
  QelFrFCompositeCurve* profiles[] = {profile.Get()};
  std::unique_ptr<QelCrvCrvSweep> sweep(
      CreateCrvCrvSweep(working, guides, 1, profiles, 1, QelSkillAdvanced));
  sweep->SetSoftwareConfiguration(GetSoftwareConfiguration());
  sweep->Run();
  sweep->BeginningExtrudedSweep();
  QelSurface* surface = nullptr;
  if (sweep->NextExtrudedSweep() && sweep->GetNumberOfExtrudedSurfaces() > 0) {
    if (sweep->GetNumberOfExtrudedSurfaces() != 1) {
      QelVyrOutput::GetOut()
          << "Error: Number of sweep surfaces can't be greater than one for a single guide and "
             "profile"
          << "\n";
    }
    QelExtrudedSweepSurface* first = sweep->GetExtrudedSurfaces()[0];
    surface = first->GetSweepSurface(0);
    if (!surface) surface = first->GetSupportSurface(0);
  }
  if (!surface)
    QelVyrOutput::GetOut() << "Error: Sweep surface creation failed"
                           << "\n";
  return surface;
}

}  // namespace galvorn
