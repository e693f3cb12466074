/*
 * Samples a vectorial function along an interval, with steps that adapt to how far the curve
 * strays from its chords. The sampler tries a step, measures its error, and either accepts the end
 * as the next sample or tries again with a shorter step; it lands exactly on each stop parameter.
 * All accepted parameters are recorded, but only a limited number of nodes, so a run that finds
 * too many is thinned and evaluated again at the end. A value that is not finite stops the run,
 * and the output sets then stay empty.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/vectorial_function.h"
#include "platform/numerics/function/options.h"
#include "platform/numerics/function/rows.h"

namespace galvorn {
namespace {

using numerics::Row;

constexpr double kDefaultSagInResolutions = 10.0;
constexpr double kDefaultLeastStepRatio = 1e-3;
constexpr double kDefaultGreatestStepRatio = 0.1;
constexpr double kSmallestStepRatio = 1e-5;
constexpr double kHermiteShareOfSag = 0.01;
constexpr double kCuspWidthRatio = 1e-6;
// The next step aims a little below the allowed error, so that it is seldom rejected. An excess of
// 2 scales the step by 0.45, one of 0.1 would give 9 and is held to 4, and one of 20 is held to
// 0.1.
constexpr double kStepMargin = 0.9;
constexpr double kGreatestGrowth = 4.0;
constexpr double kGreatestShrink = 0.1;
// A remainder that exceeds a step by no more than rounding is taken in one.
constexpr double kRoundingSlack = 1.0 + 1e-12;

// ChooseDensity keeps leastStep <= firstStep <= greatestStep, which the clamp in TryStep relies
// on.
struct Density {
  double sag, leastStep, firstStep, greatestStep;
};

Density ChooseDensity(const QelMathAttrList* attributes, double range,
                      const QelTolerance& tolerance) {
  const QelMathAttrRepartition standard(kDefaultSagInResolutions * tolerance.GetResolution(),
                                        kDefaultLeastStepRatio * range,
                                        kDefaultGreatestStepRatio * range);
  const auto* given = numerics::FindAttribute<QelMathAttrRepartition>(attributes, AttrRepartition);
  const QelMathAttrRepartition& asked = given ? *given : standard;
  const double smallest = kSmallestStepRatio * range;
  // A greatest step that is not positive means no limit but the range. For a range of 100, steps
  // asked as 0 become 0.001 for the least and the first, and 100 for the greatest. If one argument
  // is NaN, fmax returns the other.
  const double greatest =
      asked.GetGreatestStep() > 0.0 ? std::fmax(asked.GetGreatestStep(), smallest) : range;
  const double least = std::fmin(std::fmax(asked.GetLeastStep(), smallest), greatest);
  return {std::fmax(asked.GetSag(), tolerance.GetZeroLength()), least,
          std::fmin(std::fmax(asked.GetFirstStep(), least), greatest), greatest};
}

/// The stop parameters inside the interval, rising, then its end.
std::vector<double> ListStops(const QelMathAttrList* attributes, const QelMathInterval& interval) {
  // The end is always a stop, so Run needs no separate last step.
  std::vector<double> stops = {interval.GetEnd()};
  const auto* attribute =
      numerics::FindAttribute<QelMathAttrPointerValue>(attributes, AttrStopParam);
  const auto* set =
      static_cast<QelMathSetOfPointsND*>(attribute ? attribute->GetPointer() : nullptr);
  for (int i = 0; set && i < set->GetNumberOfPoints(); ++i) {
    const double t = *set->GetPoint(i);
    if (interval.GetStart() < t && t < interval.GetEnd()) stops.push_back(t);
  }
  std::sort(stops.begin(), stops.end());
  // A repeated stop would get the same rank twice, and Thin would then store its node twice.
  stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
  return stops;
}

struct Node {
  double t = 0.0;
  Row point;
  Row derivative;
};

class Sampler {
 public:
  // At least two points are allowed, one for each end.
  Sampler(const QelMathVectorialFunctionX& f, const QelMathInterval& interval,
          const QelMathAttrList* attributes, int mostPoints)
      : _Function(f),
        _Dimension(f.GetNumberOfFunctions()),
        _Interval(interval),
        _Density(ChooseDensity(attributes, interval.GetLength(), f.GetTolerance())),
        _Stops(ListStops(attributes, interval)),
        _MostPoints(std::max(mostPoints, 2)),
        _Step(_Density.firstStep),
        _Middle(_Dimension) {}

  /// False when a value is not finite.
  bool Run() {
    // The start is accepted without a test and becomes _Last, from which the first step is
    // measured. An interval within the noise length gives this one sample.
    Accept(Evaluate(_Interval.GetStart()));
    if (_Interval.GetLength() <= _Function.GetTolerance().GetNoiseLength()) return _IsFinite;
    for (const double stop : _Stops) {
      while (_IsFinite && _Last.t < stop) TryStep(stop);
      // The last accepted parameter is the stop itself, because ChooseEnd returns it unchanged, so
      // its rank is that of the last entry.
      _StopRanks.push_back(static_cast<int>(_Parameters.size()) - 1);
    }
    if (_IsFinite && _Parameters.size() > _Nodes.size()) Thin();
    return _IsFinite;
  }

  const std::vector<Node>& GetNodes() const { return _Nodes; }
  bool HasCusp() const { return _HasCusp; }

 private:
  Node Evaluate(double t) {
    Node node{t, Row(_Dimension), Row(_Dimension)};
    _Function.Eval(t, node.point.data(), node.derivative.data());
    _IsFinite = _IsFinite && numerics::IsFinite(node.point) && numerics::IsFinite(node.derivative);
    return node;
  }

  /// The end of the next step. The last two before a stop are evened out.
  double ChooseEnd(double stop) const {
    // With a step of 1, a remainder of 1.5 is taken as 0.75 twice and not as 1 and 0.5. The
    // nextafter makes sure that t advances even when the step is lost in rounding.
    const double remainder = stop - _Last.t;
    if (remainder <= _Step * kRoundingSlack) return stop;
    return std::max(_Last.t + std::min(_Step, 0.5 * remainder), std::nextafter(_Last.t, stop));
  }

  // A rejected step leaves _Last in place, and Run calls again with the shorter _Step. A step
  // already at the least length is accepted whatever its error, or the loop would not end. That
  // test must come before _Step is changed.
  void TryStep(double stop) {
    Node end = Evaluate(ChooseEnd(stop));
    const double length = end.t - _Last.t;
    const double excess = MeasureExcess(_Last, end);
    const bool isShortest = std::min(_Step, length) <= _Density.leastStep;
    const double factor = std::clamp(kStepMargin / excess, kGreatestShrink, kGreatestGrowth);
    _Step = std::clamp(std::min(length, _Step) * factor, _Density.leastStep, _Density.greatestStep);
    if (excess <= 1.0 || isShortest) Accept(std::move(end));
  }

  /// How many times too long the step is, going by the orders of the two errors.
  double MeasureExcess(const Node& a, const Node& b) {
    const double h = b.t - a.t;
    _Function.Eval(a.t + 0.5 * h, _Middle.data());
    _IsFinite = _IsFinite && numerics::IsFinite(_Middle);

    const auto bulge = [&](int i) { return _Middle[i] - 0.5 * (a.point[i] + b.point[i]); };
    // On a parabola this equals the bulge at the middle. It also catches an S-shaped step whose
    // middle lies on the chord: t^3 on [-1, 1] has no bulge, but gives 0.25 * (2 * 3 - 2) = 1
    // here.
    const auto sagByDerivative = [&](const Node& node) {
      return numerics::Largest3DNorm(_Dimension, [&](int i) {
        return 0.25 * (h * node.derivative[i] - (b.point[i] - a.point[i]));
      });
    };
    const double sag = std::max(
        {numerics::Largest3DNorm(_Dimension, bulge), sagByDerivative(a), sagByDerivative(b)});
    // The distance at the middle between f and the cubic that matches both ends and their
    // derivatives.
    const double hermiteError = numerics::Largest3DNorm(
        _Dimension, [&](int i) { return bulge(i) - h * (a.derivative[i] - b.derivative[i]) / 8; });
    // The sag grows with the square of the step and the Hermite error with its fourth power, hence
    // one root and two. A sag 4 times too large, or a Hermite error 16 times too large, both mean
    // a step 2 times too long.
    return std::sqrt(std::max(sag / _Density.sag,
                              std::sqrt(hermiteError / (kHermiteShareOfSag * _Density.sag))));
  }

  void Accept(Node node) {
    if (!_IsFinite) return;
    // A null derivative has no direction, so a cusp is sought between the samples on either side
    // of it.
    if (numerics::Norm(node.derivative) > 0.0) {
      if (!_HasCusp && !_LastMoving.derivative.empty()) _HasCusp = HoldsCusp(_LastMoving, node);
      _LastMoving = node;
    }
    _Parameters.push_back(node.t);
    // Nodes beyond the limit are not kept, but their parameters are, which is how Run sees that
    // thinning is needed.
    if (static_cast<int>(_Nodes.size()) < _MostPoints) _Nodes.push_back(node);
    _Last = std::move(node);
  }

  /// Whether the derivatives still oppose each other when bisection has closed in on the turn.
  bool HoldsCusp(Node a, Node b) {
    // Off centre, so that a symmetric cusp is not hit where the derivative is null.
    constexpr double kSplitRatio = 0.4871;
    const auto oppose = [](const Node& p, const Node& q) {
      return numerics::Dot(p.derivative, q.derivative) < 0.0;
    };
    // On a smooth turn the halves soon stop opposing each other, and the answer is false. At a
    // cusp the derivatives still oppose on a span of a millionth of the interval.
    while (oppose(a, b)) {
      const double t = std::lerp(a.t, b.t, kSplitRatio);
      if (b.t - a.t <= kCuspWidthRatio * _Interval.GetLength() || t <= a.t) return true;
      Node middle = Evaluate(t);
      (oppose(a, middle) ? b : a) = std::move(middle);
    }
    return false;
  }

  /// Spreads fewer samples evenly over the ranks of those found. The stops are kept.
  void Thin() {
    // Each stop takes one step and the spare steps are shared out by rank. With 10 steps found, 5
    // points allowed and only the end as stop, 3 are spare, so the ranks are 0, 2.5, 5, 7.5 and
    // 10.
    const int foundSteps = static_cast<int>(_Parameters.size()) - 1;
    const int spareSteps = std::max(_MostPoints - 1 - static_cast<int>(_Stops.size()), 0);
    // Differences of this running total add up to exactly spareSteps, whereas shares rounded one
    // by one might not.
    const auto spareUpTo = [&](int rank) {
      return static_cast<int>(1L * spareSteps * rank / foundSteps);
    };
    _Nodes.resize(1);
    int firstRank = 0;
    for (const int stopRank : _StopRanks) {
      const int steps = 1 + spareUpTo(stopRank) - spareUpTo(firstRank);
      for (int k = 1; k < steps; ++k) {
        // Interpolating between found parameters keeps the samples denser where the steps were
        // short.
        const double rank = std::lerp(1.0 * firstRank, 1.0 * stopRank, 1.0 * k / steps);
        const int below = static_cast<int>(rank);
        _Nodes.push_back(
            Evaluate(std::lerp(_Parameters[below], _Parameters[below + 1], rank - below)));
      }
      _Nodes.push_back(Evaluate(_Parameters[stopRank]));
      firstRank = stopRank;
    }
  }

  // The order matters for construction: _Step is set from _Density, and _Middle from _Dimension.
  const QelMathVectorialFunctionX& _Function;
  int _Dimension;
  QelMathInterval _Interval;
  Density _Density;
  std::vector<double> _Stops;
  int _MostPoints;

  double _Step;
  Row _Middle;
  // Where the next step starts; it changes only when a sample is accepted.
  Node _Last;
  Node _LastMoving;  // the last sample whose derivative is not null
  std::vector<double> _Parameters;
  std::vector<int> _StopRanks;
  std::vector<Node> _Nodes;  // no more than the most points
  bool _IsFinite = true;
  bool _HasCusp = false;
};

void StoreNodes(const std::vector<Node>& nodes, QelMathSetOfPointsND& points,
                QelMathSetOfPointsND& parameters) {
  // The type of the set decides what is stored: derivatives at every point, only those at the two
  // ends, or points alone.
  auto* withVectors = dynamic_cast<QelMathSetOfPointsNDWithVectors*>(&points);
  for (const Node& node : nodes) {
    parameters.AddPoint(node.t);
    if (withVectors) {
      withVectors->AddPoint(node.point.data(), node.derivative.data());
    } else {
      points.AddPoint(node.point.data());
    }
  }
  auto* withTangents = dynamic_cast<QelMathSetOfPointsNDTwoTangents*>(&points);
  if (withTangents && !nodes.empty()) {
    withTangents->SetFirstTangent(nodes.front().derivative.data());
    withTangents->SetLastTangent(nodes.back().derivative.data());
  }
}

}  // namespace

QelMathDiagnostic QelMathVectorialFunctionX::Sample(const QelMathInterval& interval,
                                                    QelMathSetOfPointsND& points,
                                                    QelMathSetOfPointsND& parameters,
                                                    const QelMathAttrList* attributes,
                                                    int mostPoints) const {
  QelRequireEqual(points.GetDimension(), _Dimension, "dimension", "the dimension of the sampler");
  QelRequireEqual(parameters.GetDimension(), 1, "dimension", "that of a parameter");
  // Cleared first, so that a cusp found by an earlier call is not reported again.
  _Diagnostic = 0;
  points.RemoveAll();
  parameters.RemoveAll();
  if (!std::isfinite(interval.GetLength())) return QelMathKO;

  // _Sampled holds this interval only while the sampler runs. The scope guard restores the former
  // one on every way out, including the early return on failure.
  const QelMathInterval formerBounds = std::exchange(_Sampled, interval);
  const QelScopeExit restoreBounds([&] { _Sampled = formerBounds; });
  Sampler sampler(*this, interval, attributes, mostPoints);
  if (!sampler.Run()) return QelMathKO;
  if (sampler.HasCusp()) _Diagnostic = QelMathCuspDiagnostic;
  StoreNodes(sampler.GetNodes(), points, parameters);
  return QelMathOK;
}

}  // namespace galvorn
