#include "platform/analysis/intersection/curve_tie.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "platform/analysis/search/operator_support.h"
#include "platform/analysis/search/rounding.h"

namespace galvorn::analysis {
namespace {

/// The share of the resolution that a map may miss at the samples: half of what it promises.
constexpr double kAccuracyShare = 0.05;
constexpr double kCheckRatios[] = {0.5, 0.2, 0.8};
constexpr int kMaxPasses = 40;
/// The most pairs a map of the newest rule takes: a map that needs more is not found.
constexpr std::size_t kMaxPairs = 8192;
/// The points at which the curves are measured inside each interval between two pairs of a map.
constexpr int kPointsBetweenPairs = 16;

/// The largest coordinate of the boxes of the pieces of a range of a curve, in absolute value.
double MagnitudeOf(const CurveTree& tree) {
  double magnitude = 0;
  for (const CurvePiece& piece : tree.Pieces()) {
    magnitude =
        std::max({magnitude, Magnitude(piece.box.GetLow()), Magnitude(piece.box.GetHigh())});
  }
  return magnitude;
}

/// How closely the map meets the feet: half of the tenth of the resolution that it promises. From
/// the rule that follows the feet, not closer than the rounding of the points of the curves, which
/// is coarser beyond some 1e9 resolutions from the origin: a map held closer meets the feet as
/// closely as they are known after a few passes, and then splits every interval whose noise misses
/// until it passes its cap of pairs.
double MapAccuracy(const QelGeoFactory& factory, const CurvePair& pair, TieRule rule) {
  const double share = kAccuracyShare * factory.GetResolution();
  if (rule < TieRule::kFollowsTheFeet) return share;
  return std::max(share, TieLength(std::max(MagnitudeOf(pair.Tree(0)), MagnitudeOf(pair.Tree(1)))));
}

/// The golden section steps that climb a gap between two samples of a map.
constexpr int kClimbSteps = 24;

/// The top of a distance over [low, high] that rises towards a point inside, by golden sections.
template <class Distance>
double ClimbedGap(const Distance& distance, double low, double high) {
  constexpr double kShare = 0.3819660112501051;  // (3 - sqrt 5) / 2
  double a = AtRatio(low, high, kShare), b = AtRatio(low, high, 1 - kShare);
  double atA = distance(a), atB = distance(b);
  for (int step = 0; step < kClimbSteps; ++step) {
    if (atA >= atB) {
      high = b, b = a, atB = atA;
      a = AtRatio(low, high, kShare), atA = distance(a);
    } else {
      low = a, a = b, atA = atB;
      b = AtRatio(low, high, 1 - kShare), atB = distance(b);
    }
  }
  return std::max(atA, atB);
}

/// Finds the map between the parameters of two curves over an overlap.
class CurveTie {
 public:
  CurveTie(const QelCurve& first, const QelCurve& second, const CurvePair& pair,
           const CurveOverlap& overlap, double accuracy, TieRule rule)
      : _First(first),
        _Second(second),
        _Pair(pair),
        _Overlap(overlap),
        _Sense(overlap.end.v > overlap.start.v ? 1 : -1),
        _Accuracy(accuracy),
        _Rule(rule) {
    PairJoints();
    if (_Rule != TieRule::kSplitEveryMiss) PairEndsWithFeet();
  }

  std::optional<QelMapX> FindMap() {
    if (_Pairs.front().second == _Pairs.back().second) return std::nullopt;
    const bool pairsHold = std::all_of(_Pairs.begin(), _Pairs.end(), [&](const QelParamPair& pair) {
      return Holds(AffineMap(), pair);
    });
    if (pairsHold && Misses(AffineMap()).empty()) return AffineMap();

    for (int pass = 0; pass < kMaxPasses && IsMonotone(); ++pass) {
      const std::vector<QelParamPair> misses = Misses(InterpolatingMap());
      if (misses.empty()) return InterpolatingMap();
      if (_Rule != TieRule::kSplitEveryMiss && _Pairs.size() + misses.size() > kMaxPairs) {
        qelvyrerror();  // the map would need more pairs than it may take
        return std::nullopt;
      }
      _Pairs.insert(_Pairs.end(), misses.begin(), misses.end());
      std::sort(_Pairs.begin(), _Pairs.end());
    }
    return std::nullopt;
  }

  /// The largest distance seen between the two curves.
  double Gap() const { return _Gap; }

  /// The largest distance between the points of the two curves that a map pairs, inside the
  /// intervals between its pairs: sampled, and climbed about the highest sample of each interval.
  /// At the pairs it is the gap of their feet.
  double GapBetweenPairs(const QelMapX& map) const {
    const auto apart = [&](double t) {
      const QelMathPoint onSecond = _Pair.Tree(1).Curve().Eval(map.Eval(t)[0], 0).point;
      return _Pair.Tree(0).Curve().Eval(t, 0).point.DistanceTo(onSecond);
    };
    double gap = 0;
    for (std::size_t i = 1; i < _Pairs.size(); ++i) {
      const double low = _Pairs[i - 1].first, high = _Pairs[i].first;
      const auto at = [&](int k) {
        return AtRatio(low, high, double(k) / (kPointsBetweenPairs + 1));
      };
      int highest = 1;
      double highestGap = apart(at(1));
      for (int k = 2; k <= kPointsBetweenPairs; ++k) {
        const double here = apart(at(k));
        if (here > highestGap) highest = k, highestGap = here;
      }
      gap = std::max({gap, highestGap, ClimbedGap(apart, at(highest - 1), at(highest + 1))});
    }
    return gap;
  }

 private:
  QelParamPair PairAt(double t, double guess) {
    const Contact contact = _Pair.Foot(0, t, guess);
    _Gap = std::max(_Gap, contact.distance);
    return {t, contact.foot.u};
  }

  /// Starts from the ends of the overlap and the joints of the pieces of both curves between them.
  void PairJoints() {
    std::vector<double> joints;
    for (const CurvePiece& piece : _Pair.Tree(0).Pieces()) joints.push_back(piece.low);
    const QelMathInterval feet = SortedRange(_Overlap.start.v, _Overlap.end.v);
    double guess = _Sense > 0 ? _Overlap.start.u : _Overlap.end.u;
    for (const CurvePiece& piece : _Pair.Tree(1).Pieces()) {
      if (!feet.Contains(piece.low)) continue;
      guess = _Pair.Foot(1, piece.low, guess).foot.u;
      joints.push_back(guess);
    }
    std::sort(joints.begin(), joints.end());

    _Pairs = {{_Overlap.start.u, _Overlap.start.v}};
    for (double t : joints) {
      if (!AreApart(_Pairs.back().first, t) || !AreApart(t, _Overlap.end.u)) continue;
      _Pairs.push_back(PairAt(t, _Pairs.back().second));
    }
    _Pairs.emplace_back(_Overlap.end.u, _Overlap.end.v);
  }

  /// The search may have snapped the parameter of the second curve to its end, a little away from
  /// the foot: neighbouring merges that end at one point of the first curve would then end at two
  /// points of the second.
  void PairEndsWithFeet() {
    for (QelParamPair* end : {&_Pairs.front(), &_Pairs.back()})
      *end = PairAt(end->first, end->second);
  }

  /// Whether two parameters of the first curve, in order, are more than twice the accuracy apart.
  bool AreApart(double a, double b) const {
    const CurveEvaluator& curve = _Pair.Tree(0).Curve();
    return a < b && curve.Eval(a, 0).point.DistanceTo(curve.Eval(b, 0).point) > 2 * _Accuracy;
  }

  bool IsMonotone() const {
    const auto turnsBack = [this](const QelParamPair& a, const QelParamPair& b) {
      return !(b.first > a.first && _Sense * (b.second - a.second) > 0);
    };
    return std::adjacent_find(_Pairs.begin(), _Pairs.end(), turnsBack) == _Pairs.end();
  }

  QelCrvLimits FirstLimits() const { return LimitsOn(_First, {_Overlap.start.u, _Overlap.end.u}); }
  QelCrvLimits SecondLimits() const {
    return LimitsOn(_Second, SortedRange(_Pairs.front().second, _Pairs.back().second));
  }

  QelMapX AffineMap() const {
    return QelLinearMapX(&_First, FirstLimits(), &_Second, SecondLimits(), _Gap, _Sense);
  }

  /// The slopes are those of the feet, or the ratios of the speeds under the former rules; the
  /// secant where the slope is not finite (the second curve stands still, or the first lies at its
  /// centre of curvature) or, of the feet, not of the map's sense.
  QelMapX InterpolatingMap() const {
    std::vector<double> slopes;
    for (std::size_t i = 0; i < _Pairs.size(); ++i) {
      const QelParamPair& other = _Pairs[i == 0 ? 1 : i - 1];
      const double secant = (other.second - _Pairs[i].second) / (other.first - _Pairs[i].first);
      const bool ofTheFeet = _Rule >= TieRule::kFollowsTheFeet;
      const double slope = ofTheFeet ? SlopeOfTheFeet(_Pairs[i]) : RatioOfSpeeds(_Pairs[i]);
      const bool taken = std::isfinite(slope) && (!ofTheFeet || _Sense * slope >= 0);
      slopes.push_back(taken ? slope : secant);
    }
    return QelSetOfPointsMapX(&_First, FirstLimits(), &_Second, SecondLimits(), _Gap, _Sense,
                              _Pairs, slopes);
  }

  /// d s / d t along the feet s(t) of the first curve on the second, from the derivative of their
  /// condition (C1(t) - C2(s)) . C2'(s) = 0:
  ///   d s / d t = C1'(t) . C2'(s) / (|C2'(s)|^2 - (C1(t) - C2(s)) . C2''(s)).
  /// The denominator is the second derivative of half the squared distance along the second curve:
  /// not positive where the foot is no nearest point (the first curve at or beyond the second's
  /// centre of curvature), where the feet have no such slope and this is not a number, whatever the
  /// sign of the numerator. Not a number either where the second curve stands still, whose feet
  /// then turn vertical: where at its speed its whole range would move it less than the map's
  /// accuracy, since its derivatives there are the rounding of its poles.
  double SlopeOfTheFeet(const QelParamPair& pair) const {
    const CurveJet first = Jet(0, pair.first, 1), second = Jet(1, pair.second, 2);
    const double span = _Pair.Tree(1).Range().GetLength();
    if (!(second.d1.Norm() * span > _Accuracy)) return std::numeric_limits<double>::quiet_NaN();
    const double stiffness = second.d1.SquareNorm() - (first.point - second.point).Dot(second.d2);
    if (!(stiffness > 0)) return std::numeric_limits<double>::quiet_NaN();
    return first.d1.Dot(second.d1) / stiffness;
  }

  /// The slope of the feet where the two curves coincide.
  double RatioOfSpeeds(const QelParamPair& pair) const {
    return _Sense * Jet(0, pair.first, 1).d1.Norm() / Jet(1, pair.second, 1).d1.Norm();
  }

  CurveJet Jet(int side, double t, int order) const {
    const CurveTree& tree = _Pair.Tree(side);
    return tree.Eval(tree.Piece(tree.Locate(t)), t, order);
  }

  bool Holds(const QelMapX& map, const QelParamPair& pair) const {
    const CurveEvaluator& curve = _Pair.Tree(1).Curve();
    const QelMathPoint mapped = curve.Eval(map.Eval(pair.first)[0], 0).point;
    return mapped.DistanceTo(curve.Eval(pair.second, 0).point) <= _Accuracy;
  }

  /// The middle pair of each interval on which the map does not hold.
  std::vector<QelParamPair> Misses(const QelMapX& map) {
    std::vector<QelParamPair> misses;
    for (std::size_t i = 1; i < _Pairs.size(); ++i) {
      if (_Rule != TieRule::kSplitEveryMiss && !AreApart(_Pairs[i - 1].first, _Pairs[i].first)) {
        continue;
      }
      CheckedFeet& feet = _Checked[{_Pairs[i - 1], _Pairs[i]}];
      const auto pairAt = [&](int check) {
        if (!feet[check]) {
          const double ratio = kCheckRatios[check];
          feet[check] = PairAt(AtRatio(_Pairs[i - 1].first, _Pairs[i].first, ratio),
                               AtRatio(_Pairs[i - 1].second, _Pairs[i].second, ratio));
        }
        return *feet[check];
      };
      bool holds = true;  // in the order of the ratios, up to the first miss
      for (int check = 0; holds && check < int(std::size(kCheckRatios)); ++check) {
        holds = Holds(map, pairAt(check));
      }
      if (!holds) misses.push_back(pairAt(0));  // the middle one
    }
    return misses;
  }

  /// The feet at the check ratios of one interval, found when first asked. An interval between
  /// the same two pairs is checked again at every pass, against a new map, from the same feet.
  using CheckedFeet = std::array<std::optional<QelParamPair>, std::size(kCheckRatios)>;

  const QelCurve& _First;
  const QelCurve& _Second;
  const CurvePair& _Pair;
  const CurveOverlap& _Overlap;
  int _Sense;
  double _Accuracy;
  TieRule _Rule;
  double _Gap = 0;
  std::vector<QelParamPair> _Pairs;
  std::map<std::pair<QelParamPair, QelParamPair>, CheckedFeet> _Checked;
};

}  // namespace

QelEdgeCurve* MergeOverlap(const QelGeoFactory& factory, const QelCurve& first,
                           const QelCurve& second, const CurvePair& pair,
                           const CurveOverlap& overlap, TieRule rule, double tolerance) {
  // A curve coincides with itself without a map.
  if (&first == &second) {
    QelEdgeCurve* alone = factory.CreateSimCurve(&first);
    alone->SetLimits(LimitsOn(*alone, {overlap.start.u, overlap.end.u}));
    return alone;
  }
  const double accuracy = MapAccuracy(factory, pair, rule);
  CurveTie tie(first, second, pair, overlap, accuracy, rule);
  const std::optional<QelMapX> map = tie.FindMap();
  if (!map) return nullptr;
  // The search of the overlap steps over what is shorter than its steps: a foot of the map's
  // samples may still lie beyond the tolerance.
  const double least = pair.Tree(0).Curve().Tolerance().GetNoiseLength();  // as the search's
  if (rule != TieRule::kSplitEveryMiss && tie.Gap() > std::max(tolerance, least)) return nullptr;
  double gap = tie.Gap();
  if (rule >= TieRule::kHeldBetweenSamples) {
    // Between its samples the map is only as close as it promises, and the curves may part more.
    const double promise = 2 * accuracy;
    gap = std::max(gap, tie.GapBetweenPairs(*map));
    if (gap > std::max({tolerance, promise, least})) return nullptr;
  }
  const QelMapX* maps[] = {&*map};
  return factory.CreateMergedCurve(maps, gap);
}

}  // namespace galvorn::analysis
