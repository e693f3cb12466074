#include "galvorn/curve/construction/parallel_curve.h"

#include <cmath>
#include <memory>

#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/function/function_x.h"

namespace galvorn {
namespace {

[[noreturn]] void RaiseBadValue(const char* what, const std::string& detail) {
  QelRaiseInvalidValue(QelInputErrorClass::kOperator, what, detail);
}

/// The unit vector, or (1, 0, 0) for a null one.
QelMathVector Unit(const QelMathVector& vector) {
  QelMathVector unit = vector;
  unit.Normalize();
  return unit;
}

/// The parameter of a point of the plane.
QelSurParam OnPlane(const QelPlane& plane, const QelMathPoint& point) {
  double u = 0, v = 0;
  plane.GetPlane().Project(point, u, v);
  return {u, v, plane.GetParamReference()};
}

}  // namespace

QelParallelCurve::QelParallelCurve(QelGeoFactory* factory, const QelGeometry* geometry,
                                   short curveSide, const QelSurface* surface, short surfaceSide,
                                   double offset, QelSurLimits* /*limits*/)
    : _Geometry(geometry),
      _Surface(surface),
      _Factory(factory),
      _SurfaceSide(surfaceSide),
      _CurveSide(curveSide),
      _Offset(offset) {
  if (!geometry) QelVyrRaiseNull();
  QelRequireFinite(offset, "offset", QelInputErrorClass::kOperator);
  // Only a curve has limits; a point has none.
  if (const auto* pcurve = dynamic_cast<const QelPCurve*>(geometry)) _Limits = pcurve->GetLimits();
}

void QelParallelCurve::SetLaw(QelLaw* law, QelFrFCompositeCurveMapping* mapping, int index) {
  _Law = law;
  _Mapping = mapping;
  _MappingIndex = index;
}

void QelParallelCurve::SetLimits(const QelCrvLimits& limits) {
  // The exact cases evaluate the curve at these ends.
  QelRequireFiniteLimits(limits, "limits", QelInputErrorClass::kOperator);
  _Limits = limits;
}

void QelParallelCurve::Run() {
  // The former result is the caller's; a run that raises gives none.
  _Result = nullptr;
  if (!_Surface || !_Geometry || !_Factory) QelVyrRaiseNull();
  // The run reads the support as a plane, so another one is refused.
  const auto* plane = dynamic_cast<const QelPlane*>(_Surface);
  if (!plane) RaiseBadValue("ParallelWithBadType", "the support is not a plane");

  if (const auto* pcurve = dynamic_cast<const QelPCurve*>(_Geometry)) {
    _Result = OffsetPCurve(*pcurve);
  } else if (const auto* point = dynamic_cast<const QelPoint*>(_Geometry)) {
    const QelMathVector normal = Unit(plane->GetPlane().GetNormal());
    _Result =
        _Factory->CreateCircle(std::abs(_Offset), QelMathPlane(point->GetMathPoint(), normal));
  } else {
    RaiseBadValue("ParallelWithBadType",
                  "the geometry is neither a curve on the plane nor a point");
  }
}

QelCurve* QelParallelCurve::OffsetPCurve(const QelPCurve& pcurve) {
  const auto& plane = static_cast<const QelPlane&>(*_Surface);
  const bool isLine = dynamic_cast<const QelPLine*>(&pcurve) != nullptr;
  const auto* circle = dynamic_cast<const QelPCircle*>(&pcurve);
  if (_Law || (!isLine && !circle)) return CreateParallelPCurve(pcurve);

  // The offset directions at the start, the end and the middle: B = unit(N x T), against it for a
  // negative offset.
  const double ratios[3] = {0, 1, 0.5};
  QelMathPoint points[3];
  QelMathVector sides[3];
  const QelMathVector normal = Unit(plane.GetPlane().GetNormal() * _SurfaceSide);
  for (int k = 0; k < 3; ++k) {
    const QelCrvParam param(ratios[k], _Limits);
    points[k] = pcurve.EvalPoint(param);
    const QelMathVector tangent = Unit(pcurve.EvalFirstDeriv(param) * _CurveSide);
    sides[k] = Unit(normal.Cross(tangent)) * (_Offset < 0 ? -1.0 : 1.0);
  }
  const double distance = std::abs(_Offset);

  if (isLine) {
    return _Factory->CreatePLine(OnPlane(plane, points[0] + sides[0] * distance),
                                 OnPlane(plane, points[1] + sides[1] * distance), &plane);
  }
  const double radius = circle->GetRadius();
  const QelMathPoint centre = plane.EvalPoint(circle->GetCenter());
  const bool inwards = (points[0] - centre).Dot(sides[0]) < 0;
  if (inwards && distance >= radius) {
    RaiseBadValue(
        "OffsetToLarge",
        QelDescribeValue("the offset %g inwards is not below the radius %g", distance, radius));
  }
  const double newRadius = inwards ? radius - distance : radius + distance;
  const double sense = inwards ? -1.0 : 1.0;
  QelSurParam at[3];
  for (int k = 0; k < 3; ++k) at[k] = OnPlane(plane, centre + sides[k] * (sense * newRadius));
  return _Factory->CreatePCircle(at[0], at[2], at[1], &plane);
}

/// Samples the parallel on the p-curve's own limits and interpolates it with its end tangents.
QelCurve* QelParallelCurve::CreateParallelPCurve(const QelPCurve& pcurve) const {
  QelParallelVectFunctX function(_Factory, &pcurve, _Offset, _CurveSide, QelGetDefaultTolerance());
  if (_Law) function.SetLaw(_Law, _Mapping, _MappingIndex);

  const QelCrvLimits limits = pcurve.GetLimits();
  const double t0 = limits.GetLowValue(), t1 = limits.GetHighValue(), span = t1 - t0;
  const QelMathAttrRepartition repartition(QelHardTol(0.001) * span, span / 100, span,
                                           _Factory->GetResolution(0), 1);
  QelMathAttrList attributes;
  attributes.Append(&repartition);
  QelMathSetOfPointsND points(2), parameters(1);
  const QelMathDiagnostic diagnostic =
      function.Sample(QelMathInterval(t0, t1), points, parameters, &attributes, 50);
  if (diagnostic != 0 || function.GetDiagnostic() == QelMathCuspDiagnostic) {
    RaiseBadValue("QelParallelVectFunctX::OffsetToLarge",
                  QelDescribeValue("the offset %g is more than the curve's curvature allows: the "
                                   "parallel folds",
                                   _Offset));
  }
  double first[2], last[2];
  function.EvalFirstDeriv(t0, first);
  function.EvalFirstDeriv(t1, last);
  std::vector<double> params(parameters.GetNumberOfPoints());
  for (int k = 0; k < parameters.GetNumberOfPoints(); ++k) params[k] = parameters.GetPoint(k)[0];
  return _Factory->CreateInterpolatingPNurbs(points, params.data(), first, last, 0, 1,
                                             pcurve.GetSupport());
}

QelParallelVectFunctX::QelParallelVectFunctX(QelGeoFactory* /*factory*/, const QelPCurve* pcurve,
                                             double offset, int curveSide,
                                             const QelTolerance& tolerance)
    : QelMathVectorialFunctionX(nullptr, 2, tolerance),
      _PCurve(pcurve),
      _CurveSide(curveSide),
      _Offset(curveSide * offset) {
  if (!pcurve) QelVyrRaiseNull();
  pcurve->GetUVEquations(_U, _V);
}

void QelParallelVectFunctX::SetLaw(const QelLaw* law, const QelFrFCompositeCurveMapping* mapping,
                                   int index) {
  _Law = law;
  _Mapping = mapping;
  _MappingIndex = index;
}

/// d = sigma law(s) with s the global parameter of (index, t); dd/dt = sigma law'(s) / (dt/ds).
void QelParallelVectFunctX::Offset(double t, double& d, double* dByT) const {
  if (!_Law) {
    d = _Offset;
    if (dByT) *dByT = 0;
    return;
  }
  const double s = _Mapping ? _Mapping->GetGlobalParam(_MappingIndex, t) : t;
  d = _CurveSide * _Law->Eval(s);
  if (!dByT) return;
  double speed = 1.0;
  if (_Mapping) _Mapping->EvalCurveParamFirstDerivOnCurve(s, _MappingIndex, speed);
  *dByT = _CurveSide * _Law->EvalFirstDeriv(s) / speed;
}

void QelParallelVectFunctX::Eval(double t, double* f) const {
  double u[2], v[2];
  _U->Eval(t, 3, &u[0], &u[1]);
  _V->Eval(t, 3, &v[0], &v[1]);
  double d = 0;
  Offset(t, d, nullptr);
  const double speed = std::sqrt(u[1] * u[1] + v[1] * v[1]);
  f[0] = u[0] - d * v[1] / speed;
  f[1] = v[0] + d * u[1] / speed;
}

void QelParallelVectFunctX::EvalFirstDeriv(double t, double* df) const {
  double u[3], v[3];
  _U->Eval(t, 7, &u[0], &u[1], &u[2]);
  _V->Eval(t, 7, &v[0], &v[1], &v[2]);
  double d = 0, dd = 0;
  Offset(t, d, &dd);
  const double q = u[1] * u[1] + v[1] * v[1];
  const double speed = std::sqrt(q), cube = q * speed;
  df[0] = u[1] - d * (u[1] * u[1] * v[2] - u[1] * u[2] * v[1]) / cube - v[1] * dd / speed;
  df[1] = v[1] + d * (v[1] * v[1] * u[2] - v[1] * v[2] * u[1]) / cube + u[1] * dd / speed;
}

}  // namespace galvorn
