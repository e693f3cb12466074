#include <cmath>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/plane.h"
#include "surface/development/surface_flattener_cx2.h"

namespace galvorn {

// The p-curve swept along the segment from its middle point by the offset vector, projected on the
// target plane. The curve-curve sweep that makes the surface is not available yet, so this path
// makes no surface and the run answers -1.
int QelSurfaceFlattenerCx2::SweepFlatten() {
  const DevelopmentTolerances tolerances = Tolerances();
  const QelCrvParam middle = _PCurve->CreateParam(
      (_PCurveLimits.GetLow().GetParam() + _PCurveLimits.GetHigh().GetParam()) / 2);
  const QelMathPoint p = _PCurve->EvalPoint(middle);
  const QelMathVector d1 = _PCurve->EvalFirstDeriv(middle), d2 = _PCurve->EvalSecondDeriv(middle);
  if (!(d1.Norm() > tolerances.smallLength)) QelVyrnull();
  if (d2.Norm() > tolerances.smallLength && d1.Norm() > 0) {
    const QelMathVector principal = d1.Cross(d2).Cross(d1);
    if (_Offset.Dot(principal) > 0) {
      const double curvature = d1.Cross(d2).Norm() / std::pow(d1.Norm(), 3);
      if (curvature > 0 && (1 / curvature <= _Resolution || _Length >= 1 / curvature)) {
        QelVyrnull();
      }
    }
  }
  if (!_Plane) return -1;
  double u0, v0, u1, v1;
  _Plane->GetPlane().Project(p, u0, v0);
  _Plane->GetPlane().Project(p + _Offset, u1, v1);
  QelPLine* segment = GetFactory()->GetWorkingFactory()->CreatePLine(
      _Plane->CreateParam(u0, v0), _Plane->CreateParam(u1, v1), _Plane);
  if (!segment) return -1;
  QelVyrOutput::GetOut() << "Error: Sweep surface creation failed"
                         << "\n";
  GetFactory()->Remove(segment);
  return -1;
}

}  // namespace galvorn
