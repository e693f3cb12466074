#include "galvorn/platform/spline/knot_reduction.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <tuple>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/spline/multiform.h"
#include "platform/spline/flat_spline.h"

namespace galvorn {
namespace {

constexpr double kRefused = std::numeric_limits<double>::infinity();
constexpr int kSamplesPerDegree = 4;

/// A removal that waits for its turn. Among equal errors the narrowest goes first, so that long
/// arcs grow evenly instead of being measured again at every step.
struct Candidate {
  double error;
  int extent;
  int knot;

  bool operator>(const Candidate& other) const {
    return std::tie(error, extent, knot) > std::tie(other.error, other.extent, other.knot);
  }
};

/// Removes knots from a copy of a spline, always measuring against the spline it started from.
///
/// The deviation is kept per pole of the input: the distance to the same pole of the present spline
/// refined back onto the input's knots. For rational forms it is sampled, and kept at the first
/// pole of each input arc.
class KnotReducer {
 public:
  KnotReducer(const QelMathNurbsMultiForm& clamped, const QelKnotReduction& reduction)
      : _Reduction(reduction),
        _Knots(*clamped.GetKnotVector()),
        _Degree(clamped.GetDegree()),
        _Rational(clamped.IsRational()),
        _Input(clamped.GetHomogeneousSpline()),
        _Current(_Input),
        _Multiplicities(_Knots.GetMultiplicities(),
                        _Knots.GetMultiplicities() + _Knots.GetNumberOfKnots()),
        _Kept(_Multiplicities.size()),
        _Deviations(_Input.PoleCount()),
        _Factors(_Degree + 1),
        _Value(_Input.width),
        _InputValue(_Input.width) {
    for (const int knot : reduction.keptKnots) {
      QelMathCheckIndex(knot, _Knots.GetNumberOfKnots());
      _Kept[knot] = true;
    }
    double size = 0.0;
    for (const double coordinate : _Input.poles) size = std::max(size, std::abs(coordinate));
    _Rounding = clamped.GetTolerance()->GetZeroRatio() * size;
  }

  /// Takes each inner knot down to that multiplicity in one go, or leaves it alone.
  void ReachMultiplicity(int multiplicity) { Reduce(std::max(0, multiplicity), _Degree + 1); }
  /// Removes single copies for as long as any can go.
  void RemoveSingleCopies() { Reduce(0, 1); }

  bool HasChanged() const { return _Current.PoleCount() < _Input.PoleCount(); }
  double GetDeviation() const { return *std::max_element(_Deviations.begin(), _Deviations.end()); }
  QelSpline GetResult() const { return _Current.ToSpline(_Knots); }

 private:
  /// A refused knot may pass once its neighbours have gone, hence the repeated passes.
  void Reduce(int leastMultiplicity, int mostCopies) {
    _LeastMultiplicity = leastMultiplicity;
    _MostCopies = mostCopies;
    while (RunPass()) {
    }
  }

  bool RunPass() {
    const int formerCount = _Current.PoleCount();
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue;
    const auto offer = [&](int knot) {
      if (_Kept[knot] || CopiesToRemove(knot) <= 0) return;
      const Candidate candidate = Try(knot);
      if (IsAcceptable(candidate)) queue.push(candidate);
    };
    for (int knot = 1; knot < _Knots.GetNumberOfArcs(); ++knot) offer(knot);

    while (!queue.empty()) {
      const Candidate candidate = Try(queue.top().knot);  // its neighbours may have changed
      queue.pop();
      if (!IsAcceptable(candidate)) continue;
      if (!queue.empty() && candidate > queue.top()) {
        queue.push(candidate);
        continue;
      }
      CommitTrial(candidate.knot);
      offer(candidate.knot);
    }
    return _Current.PoleCount() < formerCount;
  }

  int CopiesToRemove(int knot) const {
    return std::min(_MostCopies, _Multiplicities[knot] - _LeastMultiplicity);
  }

  bool IsAcceptable(const Candidate& candidate) const {
    return candidate.error < kRefused &&
           (_Reduction.tolerance < 0.0 || candidate.error <= _Reduction.tolerance);
  }

  /// Carries out the removal on a window, and measures it.
  Candidate Try(int knot) {
    const double value = _Knots.GetKnots()[knot];
    const int copies = CopiesToRemove(knot);
    const int lastPole = _Current.PoleCount() - 1;
    const int lowest = std::max(0, _Current.LastKnotUpTo(value) - _Degree - copies);
    const int highest = std::min(lastPole, _Current.FirstKnotFrom(value) + copies - 1);

    // The margin of `degree` poles serves the arcs on which the moved poles act.
    _WindowStart = std::max(0, lowest - _Degree);
    _Window.CopyWindow(_Current, _WindowStart, std::min(lastPole, highest + _Degree));
    for (int i = 0; i < copies; ++i) _Window.RemoveKnotOnce(value);

    const double error = Measure(_Current.knots[lowest], _Current.knots[highest + _Degree + 1]);
    return {error, static_cast<int>(_TrialDeviations.size()), knot};
  }

  void CommitTrial(int knot) {
    const int copies = CopiesToRemove(knot);
    _Current.ReplaceWindow(_Window, _WindowStart, copies);
    _Multiplicities[knot] -= copies;
    std::copy(_TrialDeviations.begin(), _TrialDeviations.end(), _Deviations.begin() + _TrialStart);
  }

  /// The largest deviation of the window, which differs from the present spline on [start, end].
  double Measure(double start, double end) {
    const int firstPole = _Input.FirstKnotFrom(start);
    const int endPole = _Input.LastKnotUpTo(end) - _Degree;
    _TrialDeviations.clear();
    if (MovesHeldPole(firstPole, endPole)) return kRefused;

    if (_Rational) {
      if (!QelWeightsKeepSign(_Window.poles, _Window.width, _Input.Pole(0))) return kRefused;
      _TrialStart = _Input.LastKnotUpTo(start) - _Degree;
      for (int span = _TrialStart + _Degree; _Input.knots[span] < end; ++span) {
        _TrialDeviations.push_back(SampledDeviation(span));
      }
    } else {
      _TrialStart = firstPole;
      for (int pole = firstPole; pole < endPole; ++pole) {
        _TrialDeviations.push_back(Distance(WindowPoleOnInputKnots(pole), _Input.Pole(pole)));
      }
    }
    return *std::max_element(_TrialDeviations.begin(), _TrialDeviations.end());
  }

  /// The first k + 1 poles on the input's knots stand for the point and k derivatives at that end.
  bool MovesHeldPole(int firstPole, int endPole) {
    const int heldAtStart = std::min(_Reduction.startOrder, _Degree) + 1;
    const int heldAtEnd = std::min(_Reduction.endOrder, _Degree) + 1;
    for (int pole = firstPole; pole < endPole; ++pole) {
      if (pole >= heldAtStart && pole < _Input.PoleCount() - heldAtEnd) continue;
      const double* moved = WindowPoleOnInputKnots(pole);
      for (int c = 0; c < _Input.width; ++c) {
        if (std::abs(moved[c] - _Input.Pole(pole)[c]) > _Rounding) return true;
      }
    }
    return false;
  }

  const double* WindowPoleOnInputKnots(int pole) {
    const int span = _Window.LastKnotUpTo(_Input.knots[pole]);
    QelBlossomFactors(_Degree, &_Window.knots[span], &_Input.knots[pole + 1], _Factors.data());
    QelCombineRows(_Degree + 1, _Factors.data(), _Window.Pole(span - _Degree), _Window.width,
                   _Value.data());
    return _Value.data();
  }

  /// On the span of the input that starts at that flat knot, both ends included.
  double SampledDeviation(int span) {
    const double start = _Input.knots[span];
    const double length = _Input.knots[span + 1] - start;
    if (length == 0.0) return 0.0;
    const int windowSpan = _Window.LastKnotUpTo(start);
    const int samples = kSamplesPerDegree * std::max(1, _Degree);
    double deviation = 0.0;
    for (int i = 0; i < samples; ++i) {
      const double local = length * i / (samples - 1);
      EvalCartesian(_Input, span, local, _InputValue.data());
      EvalCartesian(_Window, windowSpan, (start - _Window.knots[windowSpan]) + local,
                    _Value.data());
      deviation = std::max(deviation, Distance(_Value.data(), _InputValue.data()));
    }
    return deviation;
  }

  void EvalCartesian(const QelFlatSpline& spline, int span, double local, double* out) const {
    QelEvalArc(_Degree, &spline.knots[span], spline.Pole(span - _Degree), spline.width, local, 0,
               out);
    for (int c = 0; c < spline.width; c += 4) QelRationalDerivatives(0, 3, out + c);
  }

  /// The largest distance over the forms.
  double Distance(const double* a, const double* b) const {
    double square = 0.0;
    for (int c = 0; c < _Input.width; c += _Rational ? 4 : 3) {
      square = std::max(square, QelMathPoint(a + c).SquareDistanceTo(QelMathPoint(b + c)));
    }
    return std::sqrt(square);
  }

  const QelKnotReduction& _Reduction;
  const QelKnotVector _Knots;
  const int _Degree;
  const bool _Rational;
  const QelFlatSpline _Input;
  double _Rounding = 0.0;

  QelFlatSpline _Current;
  std::vector<int> _Multiplicities;  // by input knot; 0 once it has gone
  std::vector<bool> _Kept;
  std::vector<double> _Deviations;
  int _LeastMultiplicity = 0;
  int _MostCopies = 0;

  // The latest trial.
  QelFlatSpline _Window;
  int _WindowStart = 0;
  std::vector<double> _TrialDeviations;
  int _TrialStart = 0;

  std::vector<double> _Factors;
  std::vector<double> _Value;
  std::vector<double> _InputValue;
};

}  // namespace

double QelReduceKnots(QelMathNurbsMultiForm& multiform, const QelKnotReduction& reduction) {
  constexpr int kFirstGoal = 2;
  QelMathRequire(!multiform.IsEmpty(), "empty multiform", "empty, where poles are needed");
  QelMathNurbsMultiForm clamped = multiform;
  clamped.RemovePeriodicity();

  KnotReducer reducer(clamped, reduction);
  const bool allPossible = reduction.continuity < 0;
  reducer.ReachMultiplicity(clamped.GetDegree() -
                            (allPossible ? kFirstGoal : reduction.continuity));
  if (allPossible) reducer.RemoveSingleCopies();

  if (reducer.HasChanged()) multiform.SetHomogeneousSpline(reducer.GetResult());
  return reducer.GetDeviation();
}

}  // namespace galvorn
