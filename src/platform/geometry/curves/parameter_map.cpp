/*
 * Maps parameters of one curve to those of another and back, with derivatives. A linear map is
 * affine between the two limits; otherwise it is a piecewise cubic through pairs of parameters,
 * continued along its end tangents. `SetPairs` puts the pairs in rising order of their first
 * members and limits the slopes so that each cubic stays monotone, and both span searches and the
 * inverse rely on that. `EvalInverse` finds the span by the second members, solves the cubic for
 * the parameter and inverts the derivatives there.
 */
#include "galvorn/platform/geometry/parameter_map.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/math/transformation_1d.h"
#include "galvorn/platform/numerics/function/hermite.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "platform/geometry/curves/horner.h"

namespace galvorn {
namespace {

using geometry_checks::Require;
using geometry_checks::RequireFinite;
using MapDerivatives = QelMapX::Derivatives;

// Used in the initialisers of both limits, so a null curve and empty or infinite limits are
// refused before the constructor's body runs.
QelCrvLimits CheckedOn(const QelCurve* curve, QelCrvLimits limits) {
  limits.SetReference(geometry_checks::RequireOperand(curve, "curve")->GetParamReference());
  if (limits.IsEmpty()) geometry_checks::RaiseBadValueWithDetail("limits of map", "not set");
  if (!std::isfinite(limits.GetLength())) {
    geometry_checks::RaiseBadValueWithDetail("limits of map", "from %g to %g, not finite",
                                             limits.GetLowValue(), limits.GetHighValue());
  }
  return limits;
}

/// The affine map between two limits. The ends are exact, and so is the identity. Between limits
/// without length it only shifts.
MapDerivatives EvalAffine(const QelCrvLimits& from, const QelCrvLimits& to, int orientation,
                          double t) {
  if (orientation > 0 && from == to) return {t, 1};
  // A length of 0 on either side would give a slope of 0 or a division by 0, so the slope is then
  // taken as 1 in size.
  const bool isProper = from.GetLength() > 0 && to.GetLength() > 0;
  const double slope = orientation * (isProper ? to.GetLength() / from.GetLength() : 1);
  // With orientation -1 the low end goes to the high end: from 0..2 to 10..14 the slope is -2 and
  // the start 14, so t = 0.5 gives 13.
  const double start = orientation > 0 ? to.GetLowValue() : to.GetHighValue();
  const double end = orientation > 0 ? to.GetHighValue() : to.GetLowValue();
  // Returned directly, because start + slope * length may miss the end by a rounding.
  if (isProper && t == from.GetHighValue()) return {end, slope};
  return {start + slope * (t - from.GetLowValue()), slope};
}

double Secant(std::span<const QelParamPair> pairs, int span) {
  return (pairs[span + 1].second - pairs[span].second) /
         (pairs[span + 1].first - pairs[span].first);
}

/// The slope at a pair of the parabola through it and its two nearest neighbours.
double EstimateSlope(std::span<const QelParamPair> pairs, int i) {
  const int count = static_cast<int>(pairs.size());
  if (count == 2) return Secant(pairs, 0);
  // The end pairs have a neighbour on one side only, so the clamp makes them use the first or last
  // three pairs.
  const int first = std::clamp(i - 1, 0, count - 3);
  const double bending = (Secant(pairs, first + 1) - Secant(pairs, first)) /
                         (pairs[first + 2].first - pairs[first].first);
  const double t = pairs[i].first;
  // The derivative of Newton's form of the parabola. For (0, 0), (1, 1), (2, 4) the secants are 1
  // and 3 and the bending is 1, which gives a slope of 2 at the middle pair and 0 at the first.
  return Secant(pairs, first) + bending * ((t - pairs[first].first) + (t - pairs[first + 1].first));
}

/// A cubic is monotone when its end slopes are between 0 and 3 times its secant. Staying inside
/// that range keeps its derivative away from 0, so that the inverse has one too.
double LimitSlope(std::span<const QelParamPair> pairs, int i, int orientation, double slope) {
  constexpr double kLeastRatio = 1e-3;
  constexpr double kGreatestRatio = 2.9;
  const int lastSpan = static_cast<int>(pairs.size()) - 2;
  // The smaller of the two adjacent secants is taken, so one slope suits the cubics on both sides.
  // At the first and last pair the two indices coincide.
  const double secant = std::min(std::abs(Secant(pairs, std::max(i - 1, 0))),
                                 std::abs(Secant(pairs, std::min(i, lastSpan))));
  // Multiplying by the orientation makes a proper slope positive for the clamp, and again restores
  // its sign. With secants 1 and 3, a wanted slope of 5 becomes 2.9 and one of 0 becomes 0.001.
  return orientation *
         std::clamp(orientation * slope, kLeastRatio * secant, kGreatestRatio * secant);
}

/// The derivatives of the inverse function, which takes the value `t`.
MapDerivatives Invert(double t, const MapDerivatives& f) {
  // Needs f' other than 0, which the limited slopes provide. With f' = 2, f'' = 4 and f''' = 0,
  // the results are 1/2, -4/8 = -0.5 and 48/32 = 1.5.
  const double g1 = 1 / f[1];
  const double cube = g1 * g1 * g1;
  return {t, g1, -f[2] * cube, (3 * f[2] * f[2] - f[1] * f[3]) * cube * g1 * g1};
}

}  // namespace

QelMapX::QelMapX(const QelCurve* curve1, const QelCrvLimits& limits1, const QelCurve* curve2,
                 const QelCrvLimits& limits2, double tolerance, int orientation)
    : _Curve1(const_cast<QelCurve*>(curve1)),
      _Curve2(const_cast<QelCurve*>(curve2)),
      _Limits1(CheckedOn(curve1, limits1)),
      _Limits2(CheckedOn(curve2, limits2)),
      _Tolerance(tolerance),
      _Orientation(orientation) {
  if (orientation != 1 && orientation != -1)
    geometry_checks::RaiseBadValueWithDetail("orientation", "%d is not 1 or -1", orientation);
  RequireFinite({tolerance}, "tolerance of map");
}

void QelMapX::SetPairs(std::span<const QelParamPair> pairs, std::span<const double> derivatives) {
  const int count = static_cast<int>(pairs.size());
  if (count < 2 || (!derivatives.empty() && derivatives.size() != pairs.size())) {
    geometry_checks::RaiseBadValueWithDetail(
        "number of pairs",
        "%d pairs and %zu derivatives, where at least 2 pairs and none or as "
        "many derivatives are needed",
        count, derivatives.size());
  }
  RequireFinite(derivatives, "derivative of map");
  _Pairs.assign(pairs.begin(), pairs.end());
  _Slopes.assign(derivatives.begin(), derivatives.end());
  // The first two pairs decide the direction, and the loop below refuses pairs that do not follow
  // it. Reversing the order changes no slope, so the derivatives are just reversed along.
  if (_Pairs[0].first > _Pairs[1].first) {
    std::reverse(_Pairs.begin(), _Pairs.end());
    std::reverse(_Slopes.begin(), _Slopes.end());
  }
  for (int span = 0; span + 1 < count; ++span) {
    const double secant = _Orientation * Secant(_Pairs, span);
    // Equal first members make the secant infinite or NaN; the negated test refuses these together
    // with a wrong direction.
    if (!(_Pairs[span].first < _Pairs[span + 1].first && secant > 0 && std::isfinite(secant))) {
      geometry_checks::RaiseBadValueWithDetail(
          "pairs of map",
          "pairs %d and %d, (%.17g, %.17g) and (%.17g, %.17g), do not increase along orientation "
          "%d",
          span + 1, span + 2, _Pairs[span].first, _Pairs[span].second, _Pairs[span + 1].first,
          _Pairs[span + 1].second, _Orientation);
    }
  }

  _Slopes.resize(count);
  for (int i = 0; i < count; ++i) {
    // Given slopes are read from `_Slopes`, not from `derivatives`, as they may have been reversed
    // above. They pass through the limit as well, so a given derivative outside the range is
    // changed.
    const double wanted = derivatives.empty() ? EstimateSlope(_Pairs, i) : _Slopes[i];
    _Slopes[i] = LimitSlope(_Pairs, i, _Orientation, wanted);
  }
}

MapDerivatives QelMapX::EvalSpan(int span, double t1) const {
  const QelParamPair& start = _Pairs[span];
  const QelParamPair& end = _Pairs[span + 1];
  double cubic[4];
  QelMathPointsToCubic(start.second, _Slopes[span], end.second, _Slopes[span + 1],
                       end.first - start.first, cubic);
  MapDerivatives values;
  curves::EvalByHorner<3, 1>(3, cubic, t1 - start.first, values.data());
  // Rounding in the cubic could miss the pair; setting the value keeps the map exact there and
  // continuous with the next span.
  if (t1 == end.first) values[0] = end.second;
  return values;
}

MapDerivatives QelMapX::Eval(double t1) const {
  if (IsLinear()) return EvalAffine(_Limits1, _Limits2, _Orientation, t1);

  const auto tangentAt = [&](std::size_t i) {
    return MapDerivatives{_Pairs[i].second + _Slopes[i] * (t1 - _Pairs[i].first), _Slopes[i]};
  };
  if (t1 < _Pairs.front().first) return tangentAt(0);
  if (t1 > _Pairs.back().first) return tangentAt(_Pairs.size() - 1);
  // Searching the inner pairs alone keeps the span valid at both ends. With first members 0, 1, 2,
  // both t1 = 1 and t1 = 2 give span 1.
  const auto next = std::partition_point(_Pairs.begin() + 1, _Pairs.end() - 1,
                                         [&](const QelParamPair& p) { return p.first <= t1; });
  return EvalSpan(static_cast<int>(next - _Pairs.begin()) - 1, t1);
}

double QelMapX::InvertSpan(int span, double t2) const {
  const QelParamPair& start = _Pairs[span];
  const QelParamPair& end = _Pairs[span + 1];
  // The ends are answered without iteration, which also leaves the solver with gaps of strictly
  // opposite sign for a value inside the span.
  if (t2 == start.second) return start.first;
  if (t2 == end.second) return end.first;
  const auto gap = [&](double t1, double& slope) {
    const MapDerivatives values = EvalSpan(span, t1);
    slope = values[1];
    return values[0] - t2;
  };
  // The secant's own inverse is the first guess. Rounding may push it just outside the span, hence
  // the clamp.
  const double guess = start.first + (t2 - start.second) / Secant(_Pairs, span);
  return FindBracketedRootByNewton(gap, start.first, end.first, start.second - t2, end.second - t2,
                                   std::clamp(guess, start.first, end.first))
      .x;
}

MapDerivatives QelMapX::EvalInverse(double t2) const {
  if (IsLinear()) return EvalAffine(_Limits2, _Limits1, _Orientation, t2);

  const auto tangentAt = [&](std::size_t i) {
    return MapDerivatives{_Pairs[i].first + (t2 - _Pairs[i].second) / _Slopes[i], 1 / _Slopes[i]};
  };
  // Signed by the orientation, so that it falls from pair to pair for rising and falling maps
  // alike. With second members 10, 6, 0, orientation -1 and t2 = 6, it is 4, 0, -6, which selects
  // span 1.
  const auto advance = [&](const QelParamPair& pair) { return _Orientation * (t2 - pair.second); };
  if (!(advance(_Pairs.front()) >= 0)) return tangentAt(0);
  if (advance(_Pairs.back()) > 0) return tangentAt(_Pairs.size() - 1);
  const auto next = std::partition_point(_Pairs.begin() + 1, _Pairs.end() - 1,
                                         [&](const QelParamPair& p) { return advance(p) >= 0; });
  const int span = static_cast<int>(next - _Pairs.begin()) - 1;
  const double t1 = InvertSpan(span, t2);
  // The derivatives are taken from the forward cubic at the solved parameter, so they agree with
  // those of `Eval`.
  return Invert(t1, EvalSpan(span, t1));
}

QelMapX QelMapX::Transferred(const QelCurve* curve1, const QelMathTransformation1D& map1,
                             const QelCurve* curve2, const QelMathTransformation1D& map2) const {
  QelCrvLimits limits1 = _Limits1;
  QelCrvLimits limits2 = _Limits2;
  limits1.ApplyTransformation1D(map1);
  limits2.ApplyTransformation1D(map2);
  // Slopes are second over first, so they scale by this quotient: scales 2 and -6 give -3, and the
  // negative sign turns the orientation round. The tolerance follows the first curve's scale
  // alone.
  const double slopeFactor = map2.GetScale() / map1.GetScale();
  QelMapX image(curve1, limits1, curve2, limits2, _Tolerance * std::abs(map1.GetScale()),
                slopeFactor < 0 ? -_Orientation : _Orientation);
  if (IsLinear()) return image;

  std::vector<QelParamPair> pairs;
  std::vector<double> slopes;
  for (std::size_t i = 0; i < _Pairs.size(); ++i) {
    pairs.emplace_back(map1.Apply(_Pairs[i].first), map2.Apply(_Pairs[i].second));
    slopes.push_back(_Slopes[i] * slopeFactor);
  }
  // A negative scale in `map1` leaves the pairs in falling order, which `SetPairs` turns round.
  // Slopes and secants scale alike, so the limits bring no change beyond rounding.
  image.SetPairs(pairs, slopes);
  return image;
}

}  // namespace galvorn
