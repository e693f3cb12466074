// Points, derivatives and support normals of a chain.

#include <algorithm>
#include <cmath>

#include "curve/composite/chain/chain.h"
#include "galvorn/core/numerics/curvature.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/vector_2d.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

using Chain = QelFrFCompositeCurveCx2;

constexpr QelMathVector kFallbackNormal(1, 0, 0);
constexpr int kOrderCount = 4;

double PullInside(double value, double low, double high, double margin) {
  if (value < low + margin) return low + margin;
  return value > high - margin ? high - margin : value;
}

/// Whether a value lies within the margin of one end of [low, high].
bool NearEnd(double value, double low, double high, double margin) {
  return value < low + margin || value > high - margin;
}

/// Moves a surface parameter inside the limits by the noise length. A parameter counts as a
/// length, unless the surface is faster than that: then the margin along u is the noise length over
/// the speed |Su| at the point (along v over |Sv|), so that the point never moves by more than the
/// noise length. A margin in parameter alone would move the point of a surface of speed 3e3 by 3e3
/// noise lengths, and tilt the normal out of the tangent plane at the curve.
QelSurParam PullInsideByNoiseLength(const QelSurface& surface, const QelSurParam& param,
                                    const QelTolerance& tolerance) {
  const QelSurLimits& box = surface.GetLimits();
  const double noise = tolerance.GetNoiseLength();
  double u = param.GetU();
  double v = param.GetV();
  const bool nearU = NearEnd(u, box.GetULow(), box.GetUHigh(), noise);
  const bool nearV = NearEnd(v, box.GetVLow(), box.GetVHigh(), noise);
  if (!nearU && !nearV) return param;  // inside by more than any margin: no evaluation needed

  QelMathVector su, sv;
  surface.EvalFirstDeriv(param, su, sv);
  const auto marginOf = [noise](double speed) { return noise / std::max(1.0, speed); };
  if (nearU) u = PullInside(u, box.GetULow(), box.GetUHigh(), marginOf(su.Norm()));
  if (nearV) v = PullInside(v, box.GetVLow(), box.GetVHigh(), marginOf(sv.Norm()));
  QelSurParam inside = param;
  inside.SetParam(u, v);
  return inside;
}

/// Where the normal with its derivative is a limit, its step of difference, and the step along the
/// curve that gives the way into a pole: this share of the curve's limits. Far out the normals
/// beside a pole carry the rounding of the vanishing partial, which a shorter step would divide
/// into the derivative.
constexpr double kLimitStep = 1e-4;

/// The way along the chain's curve from a position, in the support's parameters: towards its point
/// a step ahead, or behind at the end of the curve's limits.
QelMathVector2D WayAlongTheCurve(const Chain& chain, const ChainLink& link,
                                 const QelFrFCCvParam& position) {
  const int i = position.GetCurveIndex();
  const QelCrvLimits limits = chain.GetCurveLimits(i);
  const double w = position.GetCrvParam().GetParam();
  const double h = kLimitStep * (limits.GetHighValue() - limits.GetLowValue());
  const double next = w + h <= limits.GetHighValue() ? w + h : w - h;
  QelSurParam here, there;
  chain.EvalSurParam(position, here);
  chain.EvalSurParam(QelFrFCCvParam(i, link.curve->CreateParam(next)), there);
  return there - here;
}

/// The normal from the evaluator of the link's support, with its side. Where a partial of the
/// support vanishes (a pole, a row gathered into a point) the evaluator finds no normal and the
/// former answer is (1, 0, 0), a direction of no surface; far out the partial is only rounding,
/// and the evaluator takes its noise for a direction. From the level that takes poles so, such a
/// point, a partial null by the rounding of coordinates as far out as it, takes the support's
/// limit from inside its limits, as the tangent extraction does. From the level that follows
/// poles along the curves, given the chain and the position, that limit is the one along the
/// curve: beside a pole the limit may depend on the way in, and the curve's is the one its
/// neighbours tend to.
QelMathVector NormalOfSupport(const ChainLink& link, double u, double v, short level,
                              const Chain* chain = nullptr,
                              const QelFrFCCvParam* position = nullptr) {
  QelMathVector normal;
  if (level >= QelVyrVersionLevel_Chain_SupportNormalLimitAtPoles) {
    const QelSurface& surface = *link.support->GetSurface();
    const QelSurParam at = surface.CreateParam(u, v);
    constexpr QelNullPartial rule = QelNullPartial::kCoordinateRounding;
    const bool regular =
        !surface.HasNullPartial(at, rule) && link.support->GetNormal().EvalNormal(normal, u, v);
    if (regular) return normal * ChainSense(link.side);
    const bool alongTheCurve =
        chain && position && level >= QelVyrVersionLevel_Chain_PolesAlongSupportCurves;
    const bool limit =
        alongTheCurve
            ? surface.EvalNormal(at, WayAlongTheCurve(*chain, link, *position), normal, rule)
            : surface.EvalNormal(at, normal, rule);
    if (!limit) return kFallbackNormal;
    return normal * ChainSense(link.side);
  }
  if (!link.support->GetNormal().EvalNormal(normal, u, v)) return kFallbackNormal;
  return normal * ChainSense(link.side);
}

/// Whether the support's normal at (u, v) is a limit: a partial there is null by the rounding of
/// coordinates as far out as the point, or the link's evaluator finds no normal.
bool NormalIsALimit(const ChainLink& link, const QelSurParam& param) {
  const QelSurface& surface = *link.support->GetSurface();
  QelMathVector normal;
  return surface.HasNullPartial(param, QelNullPartial::kCoordinateRounding) ||
         !link.support->GetNormal().EvalNormal(normal, param.GetU(), param.GetV());
}

/// The normal where it is a limit, as `NormalOfSupport` gives it, and its derivative along the
/// chain: the difference of such normals a step on either side, or at an end of the curve's limits
/// two steps into them, to the second order. The evaluator's derivatives of the normal do not
/// exist there.
void LimitNormalAndDeriv(const Chain& chain, const ChainLink& link, const QelFrFCCvParam& position,
                         short level, QelMathVector& normal, QelMathVector& normalDeriv) {
  const int i = position.GetCurveIndex();
  const QelCrvLimits limits = chain.GetCurveLimits(i);
  const double low = limits.GetLowValue();
  const double high = limits.GetHighValue();
  const double w = position.GetCrvParam().GetParam();
  const auto normalAt = [&](double at) {
    const QelFrFCCvParam there(i, link.curve->CreateParam(at));
    QelSurParam param;
    chain.EvalSurParam(there, param);
    return NormalOfSupport(link, param.GetU(), param.GetV(), level, &chain, &there);
  };
  normal = normalAt(w);
  normalDeriv = {};
  const double h = kLimitStep * (high - low);
  if (!(h > 0)) return;
  QelMathVector byW;
  if (w - h >= low && w + h <= high) {
    byW = (normalAt(w + h) - normalAt(w - h)) * (1 / (2 * h));
  } else {
    const double step = w + 2 * h <= high ? h : -h;
    byW = (normalAt(w + step) * 4 - normalAt(w + 2 * step) - normal * 3) * (1 / (2 * step));
  }
  normalDeriv = byW * link.Sense();
}

/// The former speed ratio: the plain derivative of a correspondence that is made for the occasion.
double DerivativeOfParamMap(const ChainLink& link, double w) {
  const std::unique_ptr<QelMathFunctionX> map(
      link.edgeCurve->CreateParamMap(link.curve, link.pCurve));
  return map->EvalFirstDeriv(w);
}

}  // namespace

void Chain::Eval(const QelFrFCCvParam& position, QelCrvEvalCommand command, QelMathPoint* point,
                 QelMathVector* first, QelMathVector* second, QelMathVector* third) const {
  const ChainLink* link = Enter(position.GetCurveIndex());
  if (!link) return;
  link->curve->Eval(position.GetCrvParam(), command, point, first, second, third);
  if (link->Sense() > 0) return;
  if (first && QelAsksForOrder(command, 1)) *first = -*first;
  if (third && QelAsksForOrder(command, 3)) *third = -*third;
}

void Chain::EvalPoint(const QelFrFCCvParam& position, QelMathPoint& point) const {
  if (const ChainLink* link = Enter(position.GetCurveIndex())) {
    point = link->curve->EvalPoint(position.GetCrvParam());
  }
}

void Chain::EvalFirstDerivative(const QelFrFCCvParam& position, QelMathVector& first) const {
  if (const ChainLink* link = Enter(position.GetCurveIndex())) {
    first = link->curve->EvalFirstDeriv(position.GetCrvParam()) * link->Sense();
  }
}

void Chain::EvalSurParam(const QelFrFCCvParam& position, QelSurParam& surParam) const {
  const ChainLink* link = Enter(position.GetCurveIndex());
  if (!link) return;
  if (!link->pCurve) return QelVyrnull();
  surParam = link->pCurve->EvalSurParam(link->OnPCurve(position.GetCrvParam()));
}

void Chain::EvalSupport(const QelFrFCCvParam& position, QelSurface*& support, QelSurParam& surParam,
                        QelMathVector& normal) const {
  normal = kFallbackNormal;
  EvalSupportParam(position, support, surParam);
  if (!support) return;
  // The link is there, since it has a support; entering it again would dump the chain once more.
  const ChainLink& link = _Links[position.GetCurveIndex()];
  normal = NormalOfSupport(link, surParam.GetU(), surParam.GetV(), _VyrLevel, this, &position);
}

void Chain::EvalSupportParam(const QelFrFCCvParam& position, QelSurface*& support,
                             QelSurParam& surParam) const {
  support = nullptr;
  const ChainLink* link = Enter(position.GetCurveIndex());
  if (!link || !link->support) return;
  support = link->support->GetSurface();
  EvalSurParam(position, surParam);
}

void Chain::EvalNormal(const QelFrFCCvParam& position, QelMathVector& normal) const {
  normal = kFallbackNormal;
  const ChainLink* link = Enter(position.GetCurveIndex());
  if (!link || !link->support) return;

  QelSurParam param;
  EvalSurParam(position, param);
  const QelSurface* surface = link->pCurve->GetSupport();
  // Far out the partial that vanishes at a pole is rounding above the noise length, whose
  // direction the normal would take: from the level that follows poles along the curves the
  // normal there is the limit along the curve, as the support normal of `EvalSupport`.
  if (_VyrLevel >= QelVyrVersionLevel_Chain_PolesAlongSupportCurves &&
      surface->HasNullPartial(param, QelNullPartial::kCoordinateRounding)) {
    normal = NormalOfSupport(*link, param.GetU(), param.GetV(), _VyrLevel, this, &position);
    return;
  }
  param = PullInsideByNoiseLength(*surface, param, GetTolerance());
  if (surface->EvalNormal(param, normal)) normal *= ChainSense(link->side);
}

void Chain::EvalNormalAndDeriv(const QelFrFCCvParam& position, QelMathVector& normal,
                               QelMathVector& normalDeriv) const {
  normal = kFallbackNormal;
  normalDeriv = {};
  const ChainLink* link = Enter(position.GetCurveIndex());
  if (!link || !link->support) return;

  const QelCrvParam& w = position.GetCrvParam();
  QelSurParam param;
  QelMathVector2D speed;
  link->pCurve->EvalUV(link->OnPCurve(w), QelCrvEvalCommand::EvalUpToFirstDerivative, &param,
                       &speed);
  if (_VyrLevel >= QelVyrVersionLevel_Chain_PolesAlongSupportCurves &&
      NormalIsALimit(*link, param)) {
    return LimitNormalAndDeriv(*this, *link, position, _VyrLevel, normal, normalDeriv);
  }
  QelMathVector n, nu, nv;
  if (!link->support->GetNormal().EvalNormalAndDeriv(n, nu, nv, param.GetU(), param.GetV())) return;

  double ratio = 1;
  if (link->hasEdgeCurve) {
    ratio = _VyrLevel >= QelVyrVersionLevel_Sweep_NormalDerivativeV3
                ? EvalSpeedRatio(*link, w.GetParam())
                : DerivativeOfParamMap(*link, w.GetParam());
  }
  const int side = ChainSense(link->side);
  normal = n * side;
  normalDeriv = (nu * speed.GetX() + nv * speed.GetY()) * (side * link->Sense() * ratio);
}

void Chain::EvalNormalCurvature(const QelFrFCCvParam& position, QelMathDirection* direction,
                                double& curvature) const {
  curvature = 0;
  const ChainLink* link = Enter(position.GetCurveIndex());
  if (!link || !link->support) return;
  QelSurParam param;
  EvalSurParam(position, param);
  curvature = ChainSense(link->side) *
              galvorn::EvalNormalCurvature(link->support->GetSurface(), param, direction,
                                           SupportCurvatureTestsAt(_VyrLevel));
}

void Chain::EvalNormalCurvatureFromSide(const QelFrFCCvParam& position, const QelCrvParam& inside,
                                        QelMathDirection* direction, double& curvature) const {
  curvature = 0;
  const ChainLink* link = Enter(position.GetCurveIndex());
  if (!link || !link->support) return;
  if (!link->pCurve) return QelVyrnull();
  // The side is read on the p-curve, whose parameter may run against the curve's.
  const QelCrvParam onPCurve = link->OnPCurve(position.GetCrvParam());
  const double towards = link->OnPCurve(inside).GetParam() - onPCurve.GetParam();
  const QelSurParam param = link->pCurve->EvalSurParamFromSide(onPCurve, towards < 0 ? -1 : 1);
  const QelSurface* surface = link->support->GetSurface();
  // Taken on the knot, the place may stand a rounding off the curve's: the direction goes into
  // the tangent plane there.
  if (direction) {
    QelMathVector du, dv;
    surface->EvalFirstDeriv(param, du, dv);
    QelMathVector normal = du.Cross(dv);
    if (normal.NormalizeOrZero() > 0.0) {
      const QelMathVector raw = *direction;
      *direction = QelMathDirection::FromRaw(raw - raw.Dot(normal) * normal);
    }
  }
  curvature =
      ChainSense(link->side) *
      galvorn::EvalNormalCurvature(surface, param, direction, SupportCurvatureTestsAt(_VyrLevel));
}

// ---- From the curve to its p-curve ----

void Chain::GetPCurveParam(int i, const QelCrvParam& onCurve, QelCrvParam& onPCurve,
                           double* speedRatio) const {
  if (i < 0 || i >= Count()) QelVyrnull();
  const bool converts = HasEdgeCurve(i);
  if (speedRatio) *speedRatio = converts ? EvalSpeedRatio(_Links[i], onCurve.GetParam()) : 1.0;
  onPCurve = converts ? _Links[i].OnPCurve(onCurve) : onCurve;
}

/// At the ends of the correspondence, a difference that looks inwards.
double Chain::EvalSpeedRatio(const ChainLink& link, double w) const {
  if (!link.paramMap) link.paramMap.reset(link.edgeCurve->CreateParamMap(link.curve, link.pCurve));
  const QelMathFunctionX& map = *link.paramMap;
  const QelCrvLimits domain = link.edgeCurve->GetMapLimits(link.curve);
  const QelTolerance& tolerance = GetTolerance();
  const double step =
      QelMathh1 * (_VyrLevel >= QelVyrVersionLevel_Sweep_XScaleStep15 ? tolerance.GetScale() : 1.0);

  if (std::abs(w - domain.GetLowValue()) <= tolerance.GetNoiseLength()) {
    if (w + step <= domain.GetHighValue()) return (map.Eval(w + step) - map.Eval(w)) / step;
  } else if (std::abs(w - domain.GetHighValue()) <= tolerance.GetNoiseLength()) {
    if (w - step >= domain.GetLowValue()) return (map.Eval(w) - map.Eval(w - step)) / step;
  }
  return map.EvalFirstDeriv(w);
}

// ---- By equations ----

void Chain::EvalByEquations(int i, double w, int orders, double* point, double* first,
                            double* second, double* third) const {
  const ChainLink* link = Enter(i);
  if (!link) return;
  double* const outputs[kOrderCount] = {point, first, second, third};
  int wanted = 0;
  int highest = 0;
  for (int order = 0; order < kOrderCount; ++order) {
    if (!outputs[order] || !(orders & (1 << order))) continue;
    wanted |= 1 << order;
    highest = order;
  }

  EvalCache& cache = _EvalCache;
  if (cache.curve != i || cache.w != w || (wanted & ~cache.orders) != 0) {
    // The equations are views of the curve: one evaluation of it gives all three, and all orders.
    QelEvalBuffer<QelCrvDerivatives> buffer;
    link->curve->EvalDerivatives(link->curve->CreateParam(w), highest, buffer.values);
    for (int order = 0; order <= highest; ++order) {
      (buffer.values[order] * (order % 2 ? link->Sense() : 1)).GetCoord(cache.values[order].data());
    }
    cache.orders = (2 << highest) - 1;
    cache.curve = i;
    cache.w = w;
  }
  for (int order = 0; order <= highest; ++order) {
    if (wanted & (1 << order)) std::copy_n(cache.values[order].data(), 3, outputs[order]);
  }
}

void Chain::EvalPointByEquations(int i, double w, double* point) const {
  EvalByEquations(i, w, kPoint, point, nullptr, nullptr, nullptr);
}

void Chain::EvalFirstDerivativeByEquations(int i, double w, double* first) const {
  EvalByEquations(i, w, kFirstDeriv, nullptr, first, nullptr, nullptr);
}

void Chain::EvalPCurveByEquations(int i, double w, double* uv) const {
  const ChainLink* link = Enter(i);
  if (!link) return;
  if (!link->pCurve) return QelVyrnull();
  if (link->hasEdgeCurve) w = link->OnPCurve(link->curve->CreateParam(w)).GetParam();
  uv[0] = link->equations.uv[0]->Eval(w);
  uv[1] = link->equations.uv[1]->Eval(w);
}

void Chain::EvalNormalByEquations(int i, const double* uv, QelMathVector& normal) const {
  normal = kFallbackNormal;
  const ChainLink* link = Enter(i);
  if (!link) return;
  if (!link->support) return QelVyrnull();
  normal = NormalOfSupport(*link, uv[0], uv[1], _VyrLevel);
}

void Chain::EvalNormalCurvatureByEquations(int i, const double* uv, QelMathDirection* direction,
                                           double& curvature) const {
  const QelMathFunctionXY *x, *y, *z;
  GetCurveSurfaceFunctions(i, x, y, z);
  curvature = EvalNormalCurvatureOfFunctionsXY(x, y, z, uv[0], uv[1], direction);
  if (x) curvature *= ChainSense(_Links[i].side);
}

}  // namespace galvorn
