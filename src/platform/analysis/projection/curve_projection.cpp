/*
 * Projects a curve onto a surface, along a given direction or without one, and returns the images
 * as curves in the surface's parameters. `Run` traces the feet of the curve, and `BeginCurves` and
 * `NextCurve` then walk the traces. The getters read the trace the walk stands on, so they need a
 * `Run` and a successful step first. An image is built in the simplest form that holds: exact on a
 * plane, else a straight parameter line, else a fitted spline.
 */
#include "galvorn/platform/analysis/curve_projection.h"

#include <algorithm>

#include "galvorn/platform/analysis/continuity_analysis.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "platform/analysis/fit/adaptive_fit.h"
#include "platform/analysis/fit/fit_geometry.h"
#include "platform/analysis/projection/foot_tracer.h"
#include "platform/analysis/search/operator_support.h"

namespace galvorn {
namespace {

using namespace analysis;

/// A trace is fitted within this share of the resolution, on as many arcs as that takes.
constexpr double kFitShare = 0.1;
constexpr int kMaxFitArcs = 10000;
/// It is affine when it is so within this share at its feet and halfway between them.
constexpr double kAffineShare = 0.01;

// Holds plain pointers to the curve and the surface, which must outlive it. The parameter curves
// it creates go to the caller.
class CurveProjection final : public QelProjectionCrvSur {
 public:
  CurveProjection(const QelGeoFactory* factory, const QelCurve& curve, const QelCrvLimits& limits,
                  const QelSurface& surface, const QelSurLimits& surfaceLimits,
                  const QelMathVector* direction)
      : _Factory(FactoryOf(factory, curve)),
        _Curve(&curve),
        _Range(RangeOf(limits)),
        _Surface(&surface),
        _Domain(BoxOf(surfaceLimits)) {
    if (!direction) return;
    // Checked before normalizing, which would divide by the length.
    QelMathRequire(RequireFinite(direction->Norm(), "direction") > 0, "direction", [&] {
      return QelDescribeValue(
          "(%s, %s, %s) has no length above 0", QelNumberText(direction->GetX()).c_str(),
          QelNumberText(direction->GetY()).c_str(), QelNumberText(direction->GetZ()).c_str());
    });
    _Direction = direction->Normalized();
  }

  int Run() override {
    // Emptied first, so that a tracing that throws leaves no results of an earlier run behind.
    _Traces.Assign({});
    // Built once and kept for later runs, since its inputs are fixed at construction.
    if (!_Tracer) _Tracer.emplace(*_Curve, _Range, *_Surface, _Domain, _Direction);
    _Traces.Assign(_Tracer->TraceAll());
    return 0;
  }

  int GetNumberOfCurves() const override { return _Traces.Count(); }
  void BeginCurves() override { _Traces.Begin(); }
  bool NextCurve() override { return _Traces.Next(); }

  QelCrvLimits GetCurveLimits() const override {
    return LimitsOn(*_Curve, {_Traces.Current().front().t, _Traces.Current().back().t});
  }

  // Each form is tried only when the one before fails. A trace of a single foot skips the plane,
  // passes `IsAffine` and becomes a line whose two ends coincide.
  QelPCurve* GetPCurve() const override {
    const FootTrace& trace = _Traces.Current();
    const auto* plane = QelCast<QelPlane>(_Surface);
    if (plane && trace.size() > 1) {
      if (QelPCurve* exact = MappedOnPlane(*plane)) return exact;
    }
    if (!IsAffine(trace)) return Fitted(trace);
    return _Factory->CreatePLine(ParamOf(trace.front().at), ParamOf(trace.back().at), _Surface);
  }

  // Starts from the largest distance among the feet, then searches around the high ones, because
  // the true maximum may lie between two feet.
  double GetDistance() const override {
    constexpr double kRivalPeak = 0.9;
    const FootTrace& trace = _Traces.Current();
    double largest = 0;
    for (const CurveFootOnSurface& foot : trace) largest = std::max(largest, foot.distance);
    // A slightly lower peak may rise higher between its feet, so it is searched too. With
    // distances 1, 5, 3, 4.6, 2 the bar is 4.5, and both 5 and 4.6 are refined.
    const double rival = kRivalPeak * largest;

    // Negated, so that finding a minimum finds the largest distance.
    const auto depth = [&](double t) { return -_Tracer->FootAt(trace, t).distance; };
    for (std::size_t i = 0; i < trace.size(); ++i) {
      // At either end of the trace the missing neighbour is the foot itself, which makes the
      // bracket one-sided.
      const CurveFootOnSurface& before = trace[i == 0 ? 0 : i - 1];
      const CurveFootOnSurface& after = trace[std::min(i + 1, trace.size() - 1)];
      if (trace[i].distance < std::max({rival, before.distance, after.distance})) continue;
      // The maximum with the old value keeps the sampled distance if the search ends lower.
      largest = std::max(largest, -FindBracketedMinimum(depth, before.t, after.t).value);
    }
    return largest;
  }

 private:
  QelSurParam ParamOf(const UV& at) const { return _Surface->CreateParam(at.u, at.v); }

  /// Null when the curve has no exact image with its own sense.
  QelPCurve* MappedOnPlane(const QelPlane& plane) const {
    const QelCrvLimits limits = GetCurveLimits();
    if (CurveEvaluator(*_Curve).Curve()->IsATypeOf(QelNurbsCurveType)) {
      return MappedPoles(plane, limits);
    }
    // The curve projects itself along the normal, which will do for any direction if it lies flat.
    if (_Direction && GetDistance() > kAffineShare * _Factory->GetResolution()) return nullptr;

    QelSetOfCrvParams ends;
    ends.Append(limits.GetLow());
    ends.Append(limits.GetHigh());
    QelSetOfCrvParams images;
    QelPCurve* created = nullptr;
    // `images` receives the parameters on the image that match the two ends, in the same order.
    if (_Curve->CreatePCurveOnPlane(&plane, created, &ends, &images) != 0) return nullptr;
    // Owned from here on, so the early return below does not leak it.
    QelTemporary<QelPCurve> image(created);
    // The image runs against the curve, as when low maps to 5 and high to 2. It is refused, and
    // `GetPCurve` goes on to a line or a fit.
    if (images.Get(2) < images.Get(1)) return nullptr;
    image->SetLimits({images.Get(1), images.Get(2)});
    return image.Release();
  }

  /// The projection on a plane is affine, so it is that of the poles.
  QelPCurve* MappedPoles(const QelPlane& plane, const QelCrvLimits& limits) const {
    const QelFrFNurbsMultiForm form(nullptr, CurveEvaluator(*_Curve).Curve(), &limits);
    const QelMathPlane& frame = plane.GetPlane();
    const QelMathVector ray = _Direction.value_or(frame.GetNormal());
    // A ray parallel to the plane never meets it, and the division by the dot product below would
    // be by 0.
    if (ray.IsOrthogonal(frame.GetNormal())) return nullptr;

    std::vector<double> poles(2 * static_cast<std::size_t>(form.GetNumberOfCPs()));
    for (int i = 0; i < form.GetNumberOfCPs(); ++i) {
      const QelMathPoint& pole = form.GetControlPoints()[i];
      // The length along the ray from the pole to the plane. A pole 6 above the plane, with a ray
      // whose dot product with the normal is 0.6, travels 10, and stepping back by that much
      // lowers it by exactly 6.
      const double travel = frame.SignedDistanceTo(pole) / ray.Dot(frame.GetNormal());
      frame.Project(pole - ray * travel, poles[2 * i], poles[2 * i + 1]);
    }
    // Knots and weights are passed on unchanged, so the image keeps the curve's parametrization.
    return _Factory->CreatePNurbs(*form.GetKnotVector(), form.IsRational(), poles.data(),
                                  form.GetWeights(), &plane);
  }

  // Compares positions at equal curve parameters, so the speed along the line counts as well as
  // its shape. If u runs from 0 to 4 while t runs from 0 to 10, the foot at t = 5 is held against
  // u = 2, and one at u = 3 fails unless the two points nearly coincide in space.
  bool IsAffine(const FootTrace& trace) const {
    const CurveFootOnSurface& first = trace.front();
    const CurveFootOnSurface& last = trace.back();
    const auto isOnLine = [&](const CurveFootOnSurface& foot) {
      const double ratio = (foot.t - first.t) / (last.t - first.t);
      const UV onLine = {AtRatio(first.at.u, last.at.u, ratio),
                         AtRatio(first.at.v, last.at.v, ratio)};
      return _Surface->EvalPoint(ParamOf(onLine))
                 .DistanceTo(_Surface->EvalPoint(ParamOf(foot.at))) <=
             kAffineShare * _Factory->GetResolution();
    };
    // The first foot defines the line and needs no test. A single foot never enters the loop,
    // which avoids a ratio of 0 / 0.
    for (std::size_t i = 1; i < trace.size(); ++i) {
      const double halfway = 0.5 * (trace[i - 1].t + trace[i].t);
      if (!isOnLine(trace[i]) || !isOnLine(_Tracer->FootAt(trace, halfway))) return false;
    }
    return true;
  }

  // The last resort: a spline in u and v, fitted to feet that the tracer computes wherever the fit
  // asks for them.
  QelPCurve* Fitted(const FootTrace& trace) const {
    const QelCrvLimits limits = GetCurveLimits();
    FitProblem problem;
    problem.range = RangeOf(limits);
    problem.elements = {{2, kFitShare * _Factory->GetResolution(), 0, _Surface}};
    problem.settings.maxArcs = kMaxFitArcs;
    problem.settings.internalContinuity = QelContinuityQuery::GetMinContinuity(_Curve, &limits);

    const CurveSource source(CurveEvaluator(*_Curve), problem.range);
    problem.breaks = source.Breaks();
    // `evaluate` supplies the foot and its first derivative only; the higher slots of the jet stay
    // empty.
    problem.maxOrder = 1;
    problem.evaluate = [&](double t, int order, double* out) {
      const UV foot = _Tracer->FootAt(trace, t).at;
      // The velocity takes an extra evaluation of the curve, so it is computed only when a
      // derivative is asked for.
      const UV velocity = order > 0 ? _Tracer->Velocity(source.Eval(t, 1), foot) : UV();
      WriteJet({{foot.u, foot.v, 0}, {velocity.u, velocity.v, 0}, {}, {}}, order, 2, 2, out);
    };
    return CreatePNurbsFrom(*_Factory, FitAdaptively(problem).spline, 0, _Surface);
  }

  const QelGeoFactory* _Factory;
  const QelCurve* _Curve;
  QelMathInterval _Range;
  const QelSurface* _Surface;
  UVBox _Domain;
  std::optional<QelMathVector> _Direction;

  // Empty until the first `Run`; `GetDistance`, `IsAffine` and `Fitted` dereference it without a
  // check.
  std::optional<FootTracer> _Tracer;
  SolutionWalk<FootTrace> _Traces;
};

}  // namespace

// Curve and surface are required and checked before they are dereferenced. Null limits mean the
// full limits of the curve or surface, and a null direction is allowed.
QelProjectionCrvSur* QelCreateProjection(const QelGeoFactory* factory,
                                         const QelSoftwareConfiguration*, const QelCurve* curve,
                                         const QelCrvLimits* curveLimits, const QelSurface* surface,
                                         const QelSurLimits* surfaceLimits,
                                         const QelMathVector* direction, QelSkillValue skill) {
  RequireInput(curve, "curve");
  RequireInput(surface, "surface");
  return CreateOperator<CurveProjection>(
      skill, factory, *curve, curveLimits ? *curveLimits : curve->GetLimits(), *surface,
      surfaceLimits ? *surfaceLimits : surface->GetLimits(), direction);
}

}  // namespace galvorn
