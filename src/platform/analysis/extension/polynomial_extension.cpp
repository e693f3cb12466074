/*
 * Extends a NURBS curve in place by continuing the polynomial of its end arc. The constructor
 * checks the input; Run picks the end, walks the length along the spline and moves the end knot
 * out only when the walk leaves the knots. Once Run has succeeded, further calls change nothing.
 */
#include <algorithm>
#include <cmath>

#include "galvorn/platform/analysis/extrapolation.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/multiform/multiform.h"
#include "platform/analysis/extension/curve_end.h"
#include "platform/analysis/extension/end_polynomial.h"
#include "platform/analysis/search/operator_support.h"
#include "platform/analysis/search/rounding.h"

namespace galvorn {

using namespace analysis;

QelExtrapolNurbsCurve::QelExtrapolNurbsCurve(const QelGeoFactory*, QelNurbsCurve* curve,
                                             double length, const QelCrvParam& end, int,
                                             const QelSoftwareConfiguration*)
    : _Curve(RequireInput(curve, "curve")),
      _Length(RequireExtensionLength(length)),
      _End(RequireFinite(end.GetParam(), "parameter")) {}

int QelExtrapolNurbsCurve::Run() {
  if (_HasRun || _Length == 0) return 0;
  const CurveEnd end(*_Curve, _End);
  // A periodic curve is opened at its limits; any other keeps all its knots.
  const QelCrvLimits kept = LimitsOn(*_Curve, end.kept);
  QelFrFNurbsMultiForm form(nullptr, _Curve,
                            _Curve->GetKnotVector()->IsPeriodic() ? &kept : nullptr);
  form.RemovePeriodicity();

  const QelSpline spline = form.GetHomogeneousSpline();
  // Only the place reached is used: a walk cut short by a falling weight or speed gives a shorter
  // extension, not an error.
  const double reached = WalkFrom(spline, end.Joint(), end.sense, _Length).reached;
  // A walk that ends within the knots, as on a curve limited to part of them, needs only wider
  // limits.
  if (reached < spline.knots.GetFirstKnot() || reached > spline.knots.GetLastKnot()) {
    form.SetHomogeneousSpline(Continued(spline, reached, spline.width == 4));
    form.SetGlobalNurbsCurve(_Curve);
  } else if (_Curve->GetKnotVector()->IsPeriodic()) {
    form.SetGlobalNurbsCurve(_Curve);
  }
  _Curve->SetLimits(LimitsOn(*_Curve, end.GrownTo(reached)));
  _HasRun = true;
  return 0;
}

}  // namespace galvorn
