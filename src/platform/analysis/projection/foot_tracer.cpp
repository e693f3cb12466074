#include "platform/analysis/projection/foot_tracer.h"

#include <algorithm>

#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/surface.h"
#include "platform/analysis/search/operator_support.h"

namespace galvorn::analysis {
namespace {

/// Feet are converged within the domain and this share of it around.
constexpr double kSearchMargin = 0.02;
constexpr int kMaxNewtonSteps = 30;

/// A trace takes at least so many steps on a piece of the curve and over the size of the geometry.
/// The normal turns by at most so many radians in one.
constexpr double kStepsPerPiece = 2;
constexpr double kStepsPerSize = 16;
constexpr double kMaxNormalTurn = 0.3;
/// Its ends are found within this share of the resolution.
constexpr double kEndAccuracy = 1e-3;
/// A foot stays the nearest until another is nearer by this share of the resolution.
constexpr double kRivalShare = 0.1;
/// A stretch no longer than so many resolutions only comes from the widening of the domain.
constexpr double kShortestStretch = 3;

/// Between stretches, steps are no finer than the size or the distance over so many.
constexpr double kGapStepsPerSize = 256;
constexpr int kMaxSteps = 1000000;

/// The move of the parameters whose image differs from a vector only along a direction.
UV ObliqueComponents(const SurfaceJet& jet, const QelMathVector& direction,
                     const QelMathVector& vector) {
  const double determinant = jet.du.Cross(jet.dv).Dot(direction);
  if (determinant == 0) return {};
  return {vector.Cross(jet.dv).Dot(direction) / determinant,
          jet.du.Cross(vector).Dot(direction) / determinant};
}

}  // namespace

FootTracer::FootTracer(const QelCurve& curve, const QelMathInterval& range,
                       const QelSurface& surface, const UVBox& domain,
                       const std::optional<QelMathVector>& direction)
    : _Curve(CurveEvaluator(curve), range, PieceShape::kFlat),
      _Chart(surface, domain),
      _SearchBox{Widened(_Chart.Unwrapped().u, kSearchMargin * domain.u.GetLength()),
                 Widened(_Chart.Unwrapped().v, kSearchMargin * domain.v.GetLength())},
      _Direction(direction),
      _Resolution(surface.GetFactory()->GetResolution()),
      _Size(
          std::max(std::min(_Chart.Size(), _Curve.Boxes().Root().box.GetDiagonal()), _Resolution)),
      _Locator(surface, domain) {
  if (direction) _Piercing.emplace(surface, domain);
}

CurveJet FootTracer::CurveAt(double t, int order) const {
  return _Curve.Eval(_Curve.Piece(_Curve.Locate(t)), t, order);
}

UV FootTracer::Converge(const QelMathPoint& point, const UV& guess) const {
  if (!_Direction) return DescendOnSurface(_Chart.Surface(), _SearchBox, point, guess).at;
  UV at = _SearchBox.Clamp(guess);
  for (int step = 0; step < kMaxNewtonSteps; ++step) {
    const SurfaceJet jet = EvalSurface(_Chart.Surface(), _SearchBox, at, 1);
    const QelMathVector gap = point - jet.point;
    if (gap.OrthogonalPart(*_Direction).Norm() <= TieLength(Magnitude(point))) break;
    const UV move = ObliqueComponents(jet, *_Direction, gap);
    at = _SearchBox.Clamp({at.u + move.u, at.v + move.v});
  }
  return at;
}

// The miss adds the offset of the point from the ray of its foot to that of the foot from the
// domain.
FootTracer::Station FootTracer::StationAt(double t, const UV& guess) const {
  const QelSurface& surface = _Chart.Surface();
  const QelMathPoint point = CurveAt(t, 0).point;
  const UV at = Converge(point, guess);
  const SurfaceJet jet = EvalSurface(surface, _SearchBox, at, 1);
  const UV inside = _Chart.Unwrapped().Clamp(at);
  QelMathVector normal = TangentPlane(jet).normal;
  if (normal.SquareNorm() == 0) surface.EvalNormal(surface.CreateParam(inside.u, inside.v), normal);

  const QelMathVector gap = point - jet.point;
  double miss = gap.OrthogonalPart(_Direction.value_or(normal)).Norm();
  if (inside != at) miss += EvalSurface(surface, _SearchBox, inside, 0).point.DistanceTo(jet.point);
  return {{t, at, gap.Norm()}, point, normal, miss};
}

std::optional<GapMinimum> FootTracer::Nearest(const QelMathPoint& point,
                                              const std::optional<UV>& start) {
  if (!_Direction) return _Locator.Nearest(point, start);
  _Ray->Set(point, *_Direction);
  const CurveTree ray(CurveEvaluator(*_Ray), RangeOf(_Ray->GetLimits()), PieceShape::kFlat);
  std::optional<GapMinimum> nearest;
  for (const Contact& hit : _Piercing->Intersect(ray)) {
    if (!nearest || std::abs(hit.t) < nearest->distance) nearest = {hit.foot, std::abs(hit.t)};
  }
  return nearest;
}

/// Whether a station continues the trace from another.
bool FootTracer::Follows(const Station& next, const Station& here) {
  const UV& at = next.foot.at;
  if (next.miss > _Resolution || next.normal.GetAngleTo(here.normal) > kMaxNormalTurn ||
      std::abs(at.u - here.foot.at.u) > _Chart.MaxMove(0) ||
      std::abs(at.v - here.foot.at.v) > _Chart.MaxMove(1)) {
    return false;
  }
  const UVBox& domain = _Chart.Domain();
  const UV wrapped = {_Chart.TurnNear(0, at.u, domain.u.GetMiddle()),
                      _Chart.TurnNear(1, at.v, domain.v.GetMiddle())};
  const std::optional<GapMinimum> nearest = Nearest(next.point, domain.Clamp(wrapped));
  return !nearest || nearest->distance >= next.foot.distance - kRivalShare * _Resolution;
}

/// The step of the parameter that goes about a length, and stays short of a piece.
double FootTracer::StepAt(double t, double length) const {
  const CurvePiece& piece = _Curve.Piece(_Curve.Locate(t));
  const double step = std::min((piece.high - piece.low) / kStepsPerPiece,
                               length / _Curve.Eval(piece, t, 1).d1.Norm());
  return std::max(step, TieLength(std::abs(t)));
}

/// Appends the feet from a station towards a parameter, and answers the first parameter at which
/// the trace fails, or the one aimed at.
double FootTracer::Grow(const Station& start, double end, FootTrace& trace) {
  Station here = start;
  double step = kUnbounded;
  for (int i = 0; here.foot.t != end; ++i) {
    if (i == kMaxSteps) QelVyrRaiseNull();  // a trace that never ends is a failed computation
    step = std::min(step, StepAt(here.foot.t, _Size / kStepsPerSize));
    const double left = end - here.foot.t;
    const double t = step < std::abs(left) ? here.foot.t + std::copysign(step, left) : end;

    const Station next = StationAt(t, here.foot.at);
    if (Follows(next, here)) {
      trace.push_back(next.foot);
      here = next;
      step *= 2;
    } else if (next.point.DistanceTo(here.point) <= kEndAccuracy * _Resolution ||
               step <= TieLength(std::abs(t))) {
      return t;
    } else {
      step = 0.5 * std::abs(t - here.foot.t);
    }
  }
  return end;
}

double FootTracer::Length(const FootTrace& trace) const {
  double length = 0;
  for (std::size_t i = 1; i < trace.size(); ++i) {
    length += CurveAt(trace[i - 1].t, 0).point.DistanceTo(CurveAt(trace[i].t, 0).point);
  }
  return length;
}

std::vector<FootTrace> FootTracer::TraceAll() {
  if (_Direction) _Ray.Reset(_Chart.Surface().GetFactory()->CreateLine(QelMathO, *_Direction));
  const QelScopeExit dropRay([this] { _Ray.Reset(); });

  const QelMathInterval& range = _Curve.Range();
  const QelMathPoint centre =
      EvalSurface(_Chart.Surface(), _SearchBox, _Chart.Domain().At(0.5, 0.5), 0).point;
  std::vector<FootTrace> traces;
  double t = range.GetStart();
  for (int i = 0; i < kMaxSteps; ++i) {
    const QelMathPoint point = CurveAt(t, 0).point;
    const std::optional<GapMinimum> nearest = Nearest(point, std::nullopt);
    const std::optional<Station> station =
        nearest ? std::optional(StationAt(t, nearest->at)) : std::nullopt;

    double gapLength = _Resolution;
    if (station && station->miss <= _Resolution) {
      FootTrace trace;
      Grow(*station, traces.empty() ? range.GetStart() : traces.back().back().t, trace);
      std::reverse(trace.begin(), trace.end());
      trace.push_back(station->foot);
      t = Grow(*station, range.GetEnd(), trace);
      const bool isWhole = trace.front().t == range.GetStart() && trace.back().t == range.GetEnd();
      const bool isOver = trace.back().t == range.GetEnd();
      if (isWhole || Length(trace) > kShortestStretch * _Resolution) {
        traces.push_back(std::move(trace));
      }
      if (isOver) return traces;
    } else if (t == range.GetEnd()) {
      return traces;
    } else {
      const double miss = station
                              ? station->miss
                              : (point - centre).OrthogonalPart(*_Direction).Norm() - _Chart.Size();
      gapLength =
          std::max(0.5 * miss, (_Size + (nearest ? nearest->distance : 0)) / kGapStepsPerSize);
    }
    t = std::min(t + StepAt(t, gapLength), range.GetEnd());
  }
  QelVyrRaiseNull();  // the steps ran out before the range did: a failed computation
}

CurveFootOnSurface FootTracer::FootAt(const FootTrace& trace, double t) const {
  const auto after = std::partition_point(
      trace.begin(), trace.end() - 1, [t](const CurveFootOnSurface& foot) { return foot.t < t; });
  if (after == trace.begin() || after->t == t) return *after;
  const CurveFootOnSurface& before = *(after - 1);
  const double ratio = (t - before.t) / (after->t - before.t);
  const QelMathPoint point = CurveAt(t, 0).point;
  const UV at = Converge(
      point, {AtRatio(before.at.u, after->at.u, ratio), AtRatio(before.at.v, after->at.v, ratio)});
  return {t, at, EvalSurface(_Chart.Surface(), _SearchBox, at, 0).point.DistanceTo(point)};
}

// Along the normal, the derivative of (C - S) . Su = (C - S) . Sv = 0.
UV FootTracer::Velocity(const CurveJet& point, const UV& foot) const {
  constexpr double kSingularRatio = 1e-12;
  const SurfaceJet s = EvalSurface(_Chart.Surface(), _SearchBox, foot, 2);
  if (_Direction) return ObliqueComponents(s, *_Direction, point.d1);

  const QelMathVector gap = point.point - s.point;
  const double uu = s.du.SquareNorm() - gap.Dot(s.duu);
  const double uv = s.du.Dot(s.dv) - gap.Dot(s.duv);
  const double vv = s.dv.SquareNorm() - gap.Dot(s.dvv);
  const double determinant = uu * vv - uv * uv;
  if (std::abs(determinant) <= kSingularRatio * (uu * uu + vv * vv)) {
    return TangentPlane(s).Components(point.d1);
  }
  const double alongU = point.d1.Dot(s.du);
  const double alongV = point.d1.Dot(s.dv);
  return {(vv * alongU - uv * alongV) / determinant, (uu * alongV - uv * alongU) / determinant};
}

}  // namespace galvorn::analysis
