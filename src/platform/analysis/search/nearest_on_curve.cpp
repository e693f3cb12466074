#include "platform/analysis/search/nearest_on_curve.h"

#include <array>

#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "platform/analysis/search/kept_trees.h"

namespace galvorn::analysis {
namespace {

/// How far a place of a curve is from being a foot of a point.
struct FootTrial {
  FootTrial(const CurveEvaluator& curve, const CurveSpan& span, const QelMathPoint& point,
            double at)
      : t(at) {
    const CurveJet jet = curve.Eval(span, t, 2);
    const QelMathVector offset = jet.point - point;
    const double slope = offset.Dot(jet.d1);
    distance = offset.Norm();
    speed = jet.d1.Norm();
    squareBend = jet.d2.SquareNorm();
    residual = std::abs(slope);
    noise = 4 * kEpsilon * (Magnitude(point) + distance + speed * std::abs(t));
    step = -slope / (speed * speed + offset.Dot(jet.d2));
  }

  bool IsFoot() const { return residual <= noise * speed; }

  /// An end of the span in place of a foot that only rounding keeps from it.
  double SnappedTo(const CurveSpan& span) const {
    constexpr double kNearEnd = 1e-4;
    const double end = t - span.low < span.high - t ? span.low : span.high;
    const double offset = std::abs(t - end);
    if (offset > kNearEnd * span.Width()) return t;
    return offset * (speed + offset * std::sqrt(squareBend)) <= 4 * noise ? end : t;
  }

  double t;
  double distance;
  double speed;
  double squareBend;  ///< |C''|^2
  double residual;    ///< |(C - P) . C'|
  double noise;       ///< the rounding of C - P
  double step;        ///< Newton's
};

/// The nearest of the candidates seen so far. Near a minimum the distance is too flat to compare
/// places by, so among equal distances a local minimum wins, and then the preferred parameter.
class BestFoot {
 public:
  BestFoot(const QelMathPoint& point, const NearestHints& hints)
      : _Magnitude(Magnitude(point)), _Start(hints.start), _Reach(hints.upperBound) {}

  const CurveFoot& Foot() const { return _Foot; }
  bool IsSet() const { return _Foot.distance < kUnbounded; }
  /// Nothing farther matters.
  const double& Reach() const { return _Reach; }
  double TieAt(double distance) const { return TieLength(_Magnitude + distance); }

  void Offer(const CurveFoot& foot, bool isMinimum) {
    const double tie = TieAt(foot.distance);
    if (foot.distance > _Foot.distance + tie) return;
    if (foot.distance >= _Foot.distance - tie) {
      if (isMinimum != _IsMinimum ? _IsMinimum : !IsPreferred(foot.t)) return;
    }
    _Foot = foot;
    _IsMinimum = isMinimum;
    _Reach = std::min(_Reach, foot.distance + tie);
  }

 private:
  bool IsPreferred(double t) const {
    return _Start ? std::abs(t - *_Start) < std::abs(_Foot.t - *_Start) : t < _Foot.t;
  }

  double _Magnitude;
  std::optional<double> _Start;
  double _Reach;
  CurveFoot _Foot = {0, kUnbounded};
  bool _IsMinimum = false;
};

class NearestSearch {
 public:
  NearestSearch(const CurveTree& tree, const QelMathPoint& point, const NearestHints& hints)
      : _Tree(tree), _Point(point), _Best(point, hints) {
    if (hints.start) OfferPlace(tree.Range().Clamp(*hints.start));
  }

  CurveFoot Run() {
    _Tree.Boxes().VisitNear(_Point, _Best.Reach(), [this](int index) { SearchPiece(index); });
    if (!_Best.IsSet()) OfferPlace(_Tree.Range().GetStart());
    return _Best.Foot();
  }

 private:
  void OfferPlace(double t) {
    const FootTrial trial(_Tree.Curve(), _Tree.Piece(_Tree.Locate(t)).span, _Point, t);
    _Best.Offer({t, trial.distance}, trial.IsFoot());
  }

  void SearchPiece(int index) {
    const CurvePiece& piece = _Tree.Piece(index);
    for (const auto& root : FindSignChanges(_Tree.Bezier(piece).FootPolynomial(_Point))) {
      if (!root.rising) continue;
      _Best.Offer(FinishFoot(_Tree.Curve(), piece.span, _Point, piece.At(root.ratio)), true);
    }
    OfferEnd(index, false);
    OfferEnd(index, true);
  }

  /// An end of a piece is a minimum when the distance rises from it on both sides.
  void OfferEnd(int index, bool isHigh) {
    const CurvePiece& piece = _Tree.Piece(index);
    const QelMathPoint& end = isHigh ? piece.end : piece.start;
    const double reach = _Best.Reach() + piece.error;
    if (end.SquareDistanceTo(_Point) > reach * reach || !RisesInto(piece, isHigh)) return;

    const int neighbour = isHigh ? index + 1 : index - 1;
    const bool isMinimum = neighbour < 0 || neighbour == _Tree.PieceCount() ||
                           RisesInto(_Tree.Piece(neighbour), !isHigh);
    const double t = isHigh ? piece.high : piece.low;
    _Best.Offer({t, _Tree.Eval(piece, t, 0).point.DistanceTo(_Point)}, isMinimum);
  }

  /// Whether the distance does not fall when going into a piece from one of its ends.
  bool RisesInto(const CurvePiece& piece, bool fromHigh) const {
    const QelMathPoint& end = fromHigh ? piece.end : piece.start;
    const QelMathVector leg = _Tree.Bezier(piece).Point(fromHigh ? piece.degree - 1 : 1) - end;
    const QelMathVector offset = end - _Point;
    const double distance = offset.Norm();
    return offset.Dot(leg) >= -_Best.TieAt(distance) * (leg.Norm() + distance);
  }

  const CurveTree& _Tree;
  QelMathPoint _Point;
  BestFoot _Best;
};

CurveFoot NearestOnLine(const CurveEvaluator& curve, const QelLine& line,
                        const QelMathInterval& range, const QelMathPoint& point) {
  const CurveSpan span = {range.GetStart(), range.GetEnd()};
  return FinishFoot(curve, span, point, (point - line.GetOrigin()).Dot(line.GetDirection()));
}

/// A search in closed form over a whole range, which first offers the preferred place and the
/// ends, an end as a minimum where the distance rises from it into the range.
struct ClosedFormSearch {
  ClosedFormSearch(const CurveEvaluator& curve, const QelMathInterval& range,
                   const QelMathPoint& point, const NearestHints& hints)
      : span{range.GetStart(), range.GetEnd()},
        preferred(range.Clamp(hints.start.value_or(span.low))),
        best(point, hints) {
    for (const double t : {preferred, span.low, span.high}) {
      const FootTrial trial(curve, span, point, t);
      const double outwards = t == span.low ? -trial.step : t == span.high ? trial.step : -1;
      best.Offer({t, trial.distance}, trial.IsFoot() || outwards > 0);
    }
  }

  CurveSpan span;
  double preferred;
  BestFoot best;
};

CurveFoot NearestOnCircle(const CurveEvaluator& curve, const QelCircle& circle,
                          const QelMathInterval& range, const QelMathPoint& point,
                          const NearestHints& hints) {
  ClosedFormSearch search(curve, range, point, hints);

  double x = 0;
  double y = 0;
  circle.GetPlane().Project(point, x, y);
  const double period = circle.GetPeriod();
  const double foot = std::atan2(y, x) * circle.GetParameterRadius();
  const double turnBefore = std::floor((search.preferred - foot) / period);
  for (const double turn : {turnBefore, turnBefore + 1}) {
    const double t = foot + turn * period;
    if (range.Contains(t)) search.best.Offer(FinishFoot(curve, search.span, point, t), true);
  }
  return search.best.Foot();
}

/// A helix without laws, C(t) = O + mz t K + mr (cos a I + sin a J) with a = w t + a0, seen from a
/// point at height h over O along K, at radius rho and angle phi about the axis. Half the square
/// distance is then a constant - mr rho cos(a - phi) + (mz t - h)^2 / 2, of slope
/// g(t) = mr rho w sin(a - phi) + mz (mz t - h), itself of slope mr rho w^2 cos(a - phi) + mz^2.
class HelixGap {
 public:
  HelixGap(const QelHelixDefinition& helix, const QelMathPoint& point)
      : _TurnRate(helix.orientation * helix.angleFactor),
        _Rise(helix.heightFactor),
        _StartAngle(helix.orientation * helix.phase) {
    const QelMathVector offset = point - helix.origin;
    const QelMathVector across = helix.axisDirection.Cross(helix.radialDirection);
    const double x = offset.Dot(helix.radialDirection);
    const double y = offset.Dot(across);
    _Height = offset.Dot(helix.axisDirection);
    _Angle = std::atan2(y, x);
    _Pull = helix.radiusFactor * std::hypot(x, y);
  }

  /// In parameter, infinite where the helix does not turn.
  double Turn() const { return std::abs(Qel2PI / _TurnRate); }
  /// The parameter of the point's height, which the place of least distance is within a turn of:
  /// a place farther has a twin a turn nearer, of the same angle and of a nearer height.
  std::optional<double> Level() const {
    if (_Rise == 0) return std::nullopt;
    return _Height / _Rise;
  }

  /// a - phi
  double AngleFrom(double t) const { return _TurnRate * t + _StartAngle - _Angle; }
  double AtAngleFrom(double angle) const { return (angle + _Angle - _StartAngle) / _TurnRate; }

  double Slope(double t, double& bend) const {
    const double angle = AngleFrom(t);
    bend = _Pull * _TurnRate * _TurnRate * std::cos(angle) + _Rise * _Rise;
    return _Pull * _TurnRate * std::sin(angle) + _Rise * (_Rise * t - _Height);
  }

  /// The cosine of a - phi where the slope turns, -mz^2 / (mr rho w^2): not within (-1, 1) where
  /// it never turns.
  double BendCosine() const { return -_Rise * _Rise / (_Pull * _TurnRate * _TurnRate); }

 private:
  double _TurnRate;  ///< w
  double _Rise;      ///< mz
  double _StartAngle;
  double _Height;
  double _Angle;  ///< phi
  double _Pull;   ///< mr rho
};

/// The places of [low, high] where the slope of the distance turns, between the two ends: at most
/// two a turn, and the window is two turns wide.
struct SlopeTurns {
  static constexpr int kMaxPlaces = 12;
  std::array<double, kMaxPlaces> places;
  int count = 0;

  SlopeTurns(const HelixGap& gap, double low, double high) {
    places[count++] = low;
    const double cosine = gap.BendCosine();
    if (std::abs(cosine) < 1) {
      const double bend = std::acos(cosine);
      const double first = std::min(gap.AngleFrom(low), gap.AngleFrom(high));
      const double last = std::max(gap.AngleFrom(low), gap.AngleFrom(high));
      const double firstTurn = std::floor((first - bend) / Qel2PI);
      for (double turn = firstTurn; turn * Qel2PI - bend <= last; ++turn) {
        for (const double angle : {turn * Qel2PI - bend, turn * Qel2PI + bend}) {
          if (angle > first && angle < last && count < kMaxPlaces - 1)
            places[count++] = std::clamp(gap.AtAngleFrom(angle), low, high);
        }
      }
    }
    places[count++] = high;
    std::sort(places.begin(), places.begin() + count);
  }
};

/// The nearest point lies within a turn of the point's height, clamped to the range (or of the
/// preferred place on a flat helix, whose turns all tie). There the slope of the distance turns at
/// most twice a turn; between two places where it turns it rises through zero at most once, at a
/// minimum, which is solved on the closed form and finished on the curve. The work does not grow
/// with the number of turns.
CurveFoot NearestOnHelix(const CurveEvaluator& curve, const QelHelix& helix,
                         const QelMathInterval& range, const QelMathPoint& point,
                         const NearestHints& hints) {
  ClosedFormSearch search(curve, range, point, hints);

  const HelixGap gap(helix.GetDefinition(), point);
  const double centre = gap.Level() ? range.Clamp(*gap.Level()) : search.preferred;
  const double low = std::max(search.span.low, centre - gap.Turn());
  const double high = std::min(search.span.high, centre + gap.Turn());
  const SlopeTurns turns(gap, low, high);
  const auto slope = [&](double t, double& bend) { return gap.Slope(t, bend); };
  for (int i = 0; i + 1 < turns.count; ++i) {
    const double start = turns.places[i];
    const double end = turns.places[i + 1];
    double bend = 0;
    const double startSlope = gap.Slope(start, bend);
    const double endSlope = gap.Slope(end, bend);
    if (!(startSlope < 0 && endSlope >= 0)) continue;
    const double root =
        FindBracketedRootByNewton(slope, start, end, startSlope, endSlope, 0.5 * (start + end)).x;
    search.best.Offer(FinishFoot(curve, search.span, point, root), true);
  }
  return search.best.Foot();
}

}  // namespace

CurveFoot FinishFoot(const CurveEvaluator& curve, const CurveSpan& span, const QelMathPoint& point,
                     double guess) {
  constexpr int kMaxSteps = 40;
  FootTrial trial(curve, span, point, std::clamp(guess, span.low, span.high));
  for (int i = 0; i < kMaxSteps && !trial.IsFoot() && std::isfinite(trial.step); ++i) {
    const double t = std::clamp(trial.t + trial.step, span.low, span.high);
    if (t == trial.t) break;
    const FootTrial next(curve, span, point, t);
    if (!(next.residual < trial.residual)) break;
    trial = next;
  }
  return {trial.SnappedTo(span), trial.distance};
}

CurveFoot NearestOnCurve(const CurveTree& tree, const QelMathPoint& point,
                         const NearestHints& hints) {
  return NearestSearch(tree, point, hints).Run();
}

CurveLocator::CurveLocator(const CurveEvaluator& curve, const QelMathInterval& range,
                           HelixFeet helixFeet)
    : _Curve(curve),
      _Range(range),
      _Line(QelCast<QelLine>(curve.Curve())),
      _Circle(QelCast<QelCircle>(curve.Curve())),
      _Helix(helixFeet == HelixFeet::kWithinATurn ? QelCast<QelHelix>(curve.Curve()) : nullptr) {
  if (_Helix && _Helix->HasLaws()) _Helix = nullptr;
}

CurveFoot CurveLocator::Nearest(const QelMathPoint& point, const NearestHints& hints) {
  if (_Line) return NearestOnLine(_Curve, *_Line, _Range, point);
  if (_Circle) return NearestOnCircle(_Curve, *_Circle, _Range, point, hints);
  if (_Helix) return NearestOnHelix(_Curve, *_Helix, _Range, point, hints);
  if (_IsKept || !_Tree) {
    _Tree = KeptCurveTree(_Curve, _Range, PieceShape::kAnyBezier);
    _IsKept = _Tree != nullptr;
    if (!_Tree) _Tree = std::make_shared<const CurveTree>(_Curve, _Range, PieceShape::kAnyBezier);
  }
  return NearestOnCurve(*_Tree, point, hints);
}

}  // namespace galvorn::analysis
