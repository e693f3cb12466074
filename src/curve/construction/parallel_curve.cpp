#include "galvorn/curve/construction/parallel_curve.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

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
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/platform/stream/levels.h"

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

std::string DescribeLimits(const QelSurLimits& limits) {
  return QelDescribeValue("[%g, %g] x [%g, %g]", limits.GetULow(), limits.GetUHigh(),
                          limits.GetVLow(), limits.GetVHigh());
}

/// Refuses an exact parallel, a new curve of the factory, that leaves the maximal limits of its
/// plane by more than the resolution; it then leaves the factory.
QelCurve* KeptWithinPlane(QelTemporary<QelPCurve> parallel, const QelPlane& plane, double offset) {
  const QelSurLimits box = parallel->GetUVBox();
  const QelSurLimits& domain = plane.GetMaxLimits();
  if (!domain.IsContaining(box, plane.GetFactory()->GetResolution(0))) {
    RaiseBadValue(
        "OffsetToLarge",
        QelDescribeValue("the offset %g takes the parallel over %s in (u, v), beyond "
                         "the limits %s of its plane",
                         offset, DescribeLimits(box).c_str(), DescribeLimits(domain).c_str()));
  }
  return parallel.Release();
}

/// The share by which a step along the curve moves its parallel the same way: 1 - d kappa. The
/// parallel runs back where it is not above 0.
double ForwardShare(const QelParallelVectFunctX& function, double t) {
  return 1.0 - function.EvalOffset(t) * function.EvalCurvature(t);
}

/// The length in (u, v) of the parallel over [a, b], by Simpson's rule on 16 pieces.
double ParallelLength(const QelParallelVectFunctX& function, double a, double b) {
  constexpr int kPieces = 16;
  const auto speed = [&](double t) {
    double df[2];
    function.EvalFirstDeriv(t, df);
    return std::hypot(df[0], df[1]);
  };
  const double h = (b - a) / kPieces;
  double sum = speed(a) + speed(b);
  for (int k = 1; k < kPieces; ++k) sum += (k % 2 ? 4.0 : 2.0) * speed(a + k * h);
  return sum * h / 3.0;
}

/// Refuses the parallel where it folds back by more than the resolution: where the forward share
/// is not above 0, taken at the samples, halfway between them, and by a bracketed search about the
/// lowest of those and each that is lower than a neighbour and not above the other. A fold runs
/// back between its two cusps, the roots of the share about its low; a fold whose parallel there
/// is no longer than the resolution makes a loop that the resolution does not tell from a point,
/// and is answered.
void RequireForward(const QelParallelVectFunctX& function, const std::vector<double>& samples,
                    double resolution) {
  std::vector<double> params;
  for (size_t k = 0; k < samples.size(); ++k) {
    if (k > 0) params.push_back(0.5 * (samples[k - 1] + samples[k]));
    params.push_back(samples[k]);
  }
  if (params.empty()) return;
  const auto share = [&](double t) { return ForwardShare(function, t); };
  std::vector<double> shares(params.size());
  for (size_t k = 0; k < params.size(); ++k) shares[k] = share(params[k]);

  const size_t lowest = std::min_element(shares.begin(), shares.end()) - shares.begin();
  for (size_t k = 0; k < params.size(); ++k) {
    const size_t before = k > 0 ? k - 1 : k, after = std::min(k + 1, params.size() - 1);
    const double a = shares[before], b = shares[after];
    if (k != lowest && (shares[k] > std::min(a, b) || shares[k] == std::max(a, b))) continue;
    const QelSearchResult low =
        FindBracketedMinimum(share, params[before], params[after], params[k], shares[k]);
    if (low.value > 0.0) continue;
    // The fold's ends: the roots of the share between its low and the nearest places where the
    // parallel goes forward, or the ends of the curve.
    size_t first = before, last = after;
    while (first > 0 && !(shares[first] > 0.0)) --first;
    while (last + 1 < params.size() && !(shares[last] > 0.0)) ++last;
    const double from =
        shares[first] > 0.0 && params[first] < low.x
            ? FindBracketedRoot(share, params[first], low.x, shares[first], low.value).x
            : params[first];
    const double to = shares[last] > 0.0 && low.x < params[last]
                          ? FindBracketedRoot(share, low.x, params[last], low.value, shares[last]).x
                          : params[last];
    const double length = ParallelLength(function, from, to);
    if (!(length > resolution)) continue;
    RaiseBadValue(
        "QelParallelVectFunctX::OffsetToLarge",
        QelDescribeValue("the offset %g at %g reaches the radius of curvature %g on the "
                         "side it goes: the parallel folds back over %g, more than the "
                         "resolution %g",
                         std::abs(function.EvalOffset(low.x)), low.x,
                         1.0 / std::abs(function.EvalCurvature(low.x)), length, resolution));
  }
}

/// Refuses the parallel where a sample of it lies beyond the maximal limits of its support by more
/// than the resolution. A p-curve without support has no limits.
void RequireWithinSupport(const QelParallelVectFunctX& function, const QelMathSetOfPointsND& points,
                          const std::vector<double>& params, const QelSurface* support) {
  if (!support) return;
  const QelSurLimits& domain = support->GetMaxLimits();
  const double resolution = support->GetFactory()->GetResolution(0);
  for (int k = 0; k < points.GetNumberOfPoints(); ++k) {
    const double* uv = points.GetPoint(k);
    if (domain.IsContaining(QelSurParam(uv[0], uv[1]), resolution)) continue;
    RaiseBadValue("QelParallelVectFunctX::OffsetToLarge",
                  QelDescribeValue("the offset %g at %g takes the parallel to (%g, %g) in (u, v), "
                                   "beyond the limits %s of its support",
                                   std::abs(function.EvalOffset(params[k])), params[k], uv[0],
                                   uv[1], DescribeLimits(domain).c_str()));
  }
}

/// The spline through the samples of the parallel, with its end tangents, made again with a sample
/// added halfway between two wherever it strays there from the parallel by more than the
/// resolution, as near a jump of the curve's curvature, at most `kMostRounds` times and up to
/// `kMostSamples` samples; a spline that still strays is refused. The samples and their parameters
/// grow.
QelCurve* InterpolateWithinResolution(const QelParallelVectFunctX& function,
                                      QelMathSetOfPointsND& points, std::vector<double>& params,
                                      const double* first, const double* last,
                                      const QelGeoFactory& factory, const QelSurface* support) {
  constexpr int kMostRounds = 12;
  constexpr size_t kMostSamples = 8 * QelMathVectorialFunctionX::kDefaultMostPoints;
  const double resolution = factory.GetResolution(0);
  double stray = 0.0;
  for (int round = 0; round < kMostRounds && params.size() < kMostSamples; ++round) {
    QelTemporary<QelPNurbs> spline(
        factory.CreateInterpolatingPNurbs(points, params.data(), first, last, 0, 1, support));
    stray = 0.0;
    for (int k = static_cast<int>(params.size()) - 1; k > 0; --k) {
      const double t = 0.5 * (params[k - 1] + params[k]);
      if (!(params[k - 1] < t && t < params[k])) continue;
      QelUVDerivatives uv;
      spline->EvalUVDerivatives(QelCrvParam(t), 0, uv);
      double exact[2];
      function.Eval(t, exact);
      const double gap = std::hypot(uv[0].GetX() - exact[0], uv[0].GetY() - exact[1]);
      if (!(gap > resolution)) continue;
      stray = std::max(stray, gap);
      if (params.size() >= kMostSamples) break;
      points.InsertPoint(exact, k);
      params.insert(params.begin() + k, t);
    }
    if (stray == 0.0) return spline.Release();
  }
  RaiseBadValue("QelParallelVectFunctX::OffsetToLarge",
                QelDescribeValue("the spline through %d samples of the parallel still strays %g "
                                 "from it, more than the resolution %g",
                                 static_cast<int>(params.size()), stray, resolution));
}

}  // namespace

QelParallelCurve::QelParallelCurve(QelGeoFactory* factory, const QelGeometry* geometry,
                                   short curveSide, const QelSurface* surface, short surfaceSide,
                                   double offset, QelSurLimits* limits)
    : QelParallelCurve(factory, nullptr, geometry, curveSide, surface, surfaceSide, offset,
                       limits) {}

QelParallelCurve::QelParallelCurve(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   const QelGeometry* geometry, short curveSide,
                                   const QelSurface* surface, short surfaceSide, double offset,
                                   QelSurLimits* /*limits*/)
    : _Geometry(geometry),
      _Surface(surface),
      _Factory(factory),
      _Configuration(configuration),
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

bool QelParallelCurve::RefusesFarOffsets() const {
  return _Configuration.GetLevel() >= QelVyrVersionLevel_ParallelCurve_FoldsAndFarOffsetsRefused;
}

void QelParallelCurve::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  // The former result is the caller's; a run that raises gives none.
  _Result = nullptr;
  if (!_Surface || !_Geometry || !_Factory) QelVyrRaiseNull();
  // The run reads the support as a plane, so another one is refused.
  const auto* plane = dynamic_cast<const QelPlane*>(_Surface);
  if (!plane) {
    RaiseBadValue(
        "ParallelWithBadType",
        QelDescribeValue("the support is a %s, where a plane is needed", _Surface->IsA()));
  }

  if (const auto* pcurve = dynamic_cast<const QelPCurve*>(_Geometry)) {
    _Result = OffsetPCurve(*pcurve);
  } else if (const auto* point = dynamic_cast<const QelPoint*>(_Geometry)) {
    const QelMathVector normal = Unit(plane->GetPlane().GetNormal());
    _Result =
        _Factory->CreateCircle(std::abs(_Offset), QelMathPlane(point->GetMathPoint(), normal));
  } else {
    RaiseBadValue("ParallelWithBadType",
                  QelDescribeValue("the geometry is a %s, where a curve on the plane or a point is "
                                   "needed",
                                   _Geometry->IsA()));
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
    QelTemporary<QelPCurve> line(
        _Factory->CreatePLine(OnPlane(plane, points[0] + sides[0] * distance),
                              OnPlane(plane, points[1] + sides[1] * distance), &plane));
    return RefusesFarOffsets() ? KeptWithinPlane(std::move(line), plane, _Offset) : line.Release();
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
  QelTemporary<QelPCurve> parallel(_Factory->CreatePCircle(at[0], at[2], at[1], &plane));
  return RefusesFarOffsets() ? KeptWithinPlane(std::move(parallel), plane, _Offset)
                             : parallel.Release();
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
      function.Sample(QelMathInterval(t0, t1), points, parameters, &attributes,
                      RefusesFarOffsets() ? QelMathVectorialFunctionX::kDefaultMostPoints : 50);
  std::vector<double> params(parameters.GetNumberOfPoints());
  for (int k = 0; k < parameters.GetNumberOfPoints(); ++k) params[k] = parameters.GetPoint(k)[0];
  // Where the samples are finite, a fold or a far sample is refused with its place and its bound.
  if (diagnostic == 0 && RefusesFarOffsets()) {
    RequireWithinSupport(function, points, params, pcurve.GetSupport());
    RequireForward(function, params, _Factory->GetResolution(0));
  }
  if (diagnostic != 0 || function.GetDiagnostic() == QelMathCuspDiagnostic) {
    RaiseBadValue("QelParallelVectFunctX::OffsetToLarge",
                  QelDescribeValue("the offset %g is more than the curve's curvature allows: the "
                                   "parallel folds",
                                   _Offset));
  }
  double first[2], last[2];
  function.EvalFirstDeriv(t0, first);
  function.EvalFirstDeriv(t1, last);
  if (RefusesFarOffsets()) {
    return InterpolateWithinResolution(function, points, params, first, last, *_Factory,
                                       pcurve.GetSupport());
  }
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

double QelParallelVectFunctX::EvalOffset(double t) const {
  double d = 0;
  Offset(t, d, nullptr);
  return d;
}

/// kappa = (u' v'' - v' u'') / (u'^2 + v'^2)^1.5.
double QelParallelVectFunctX::EvalCurvature(double t) const {
  double u[3], v[3];
  _U->Eval(t, 7, &u[0], &u[1], &u[2]);
  _V->Eval(t, 7, &v[0], &v[1], &v[2]);
  const double q = u[1] * u[1] + v[1] * v[1];
  return q > 0.0 ? (u[1] * v[2] - v[1] * u[2]) / (q * std::sqrt(q)) : 0.0;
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
