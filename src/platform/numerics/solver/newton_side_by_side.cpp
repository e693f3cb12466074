#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/numerics/solver/roots.h"
#include "platform/numerics/function/horner.h"
#include "platform/numerics/solver/bracketed_newton.h"
#include "platform/numerics/solver/sampling.h"

// The searches of `SolveNewtonPolynomial` taken one evaluation at a time, so that several of them
// advance side by side: each search waits for the value and slope at one point, and the driver
// evaluates the points of all waiting searches together, so that their Horner chains overlap.
// Every branch below is the one of the lone search (newton.cpp and bracketed_newton.h) in the same
// order: a search gives the bits and the diagnostic it gives alone.

namespace galvorn {
namespace {

using numerics::HaveOppositeSigns;
using numerics::Sample;

constexpr int kMaxSteps = 100;
constexpr int kMaxHalvings = 30;
constexpr double kNullRatio = 1e-12;

/// One search, resumed after each evaluation.
class SteppedNewton {
 public:
  SteppedNewton(const QelNewtonPolynomialSearch& search, double valueScale)
      : _Interval(search.interval), _EndValues(search.endValues), _ValueScale(valueScale) {
    const double x = search.x;
    Wait(Stage::kStart, _Interval.Clamp(std::isfinite(x) ? x : _Interval.GetMiddle()));
  }

  /// Whether the search waits for an evaluation, at `Pending()`.
  bool IsWaiting() const { return _Stage != Stage::kDone; }
  double Pending() const { return _Pending; }

  /// Resumes the search with f and f' at the pending point.
  void Take(double value, double slope) {
    const Point point{_Pending, value, slope};
    switch (_Stage) {
      case Stage::kStart:
        _Best = point;
        _Step = 0;
        BeginStep();
        return;
      case Stage::kTrial:
        TakeTrial(point);
        return;
      case Stage::kBracket:
        TakeBracket(point);
        return;
      case Stage::kStartEndValue:
        _Ends[0].value = value;
        Wait(Stage::kEndEndValue, _Interval.GetEnd());
        return;
      case Stage::kEndEndValue:
        _Ends[1].value = value;
        OrderEnds();
        return;
      case Stage::kDone:
        return;
    }
  }

  /// The result once the search has ended: the diagnostic, and x as the lone search leaves it.
  QelMathDiagnostic Result(double& x) const {
    x = _Best.x;
    return _Diagnostic;
  }

 private:
  enum class Stage { kStart, kTrial, kBracket, kStartEndValue, kEndEndValue, kDone };
  // Where a bracketed solve returns: to the step, or to the loop over the two ends.
  enum class Caller { kStep, kFirstEnd, kSecondEnd };
  enum class Progress { kAdvanced, kSolved, kStalled };

  struct Point {
    double x = 0.0;
    double value = 0.0;
    double slope = 0.0;
  };

  void Wait(Stage stage, double x) {
    _Stage = stage;
    _Pending = x;
  }

  bool IsNull(const Point& point) const {
    const double sensitivity = std::isfinite(point.slope) ? std::abs(point.slope * point.x) : 0.0;
    return std::abs(point.value) <= kNullRatio * std::max(_ValueScale, sensitivity);
  }

  /// One Newton step of the descent from the best point, up to its first trial.
  void BeginStep() {
    if (_Step >= kMaxSteps) return EndDescent(Progress::kAdvanced);
    if (_Best.value == 0.0) return EndDescent(Progress::kSolved);
    const double newton = -_Best.value / _Best.slope;
    if (!std::isfinite(newton) || !std::isfinite(_Best.slope)) {
      return EndDescent(Progress::kStalled);
    }
    if (std::abs(newton) <= numerics::kEpsilon * std::abs(_Best.x)) {
      return EndDescent(Progress::kSolved);
    }
    _Halvings = 0;
    TryPoint(_Interval.Clamp(_Best.x + newton));
  }

  /// The next trial of the halvings, unless they are over.
  void TryPoint(double x) {
    if (_Halvings < kMaxHalvings && x != _Best.x) return Wait(Stage::kTrial, x);
    EndStep(Progress::kStalled);
  }

  void TakeTrial(const Point& trial) {
    if (std::isfinite(trial.value) && HaveOppositeSigns(trial.value, _Best.value)) {
      return BeginBetween({trial.x, trial.value}, trial, Caller::kStep);
    }
    if (std::abs(trial.value) < std::abs(_Best.value)) {
      _Best = trial;
      return EndStep(Progress::kAdvanced);
    }
    if (IsNull(_Best)) return EndStep(Progress::kStalled);  // only noise is left
    ++_Halvings;
    TryPoint(0.5 * (trial.x + _Best.x));
  }

  void EndStep(Progress progress) {
    if (progress != Progress::kAdvanced) return EndDescent(progress);
    ++_Step;
    BeginStep();
  }

  void EndDescent(Progress progress) {
    _Progress = progress;
    if (progress == Progress::kSolved || IsNull(_Best)) return Finish(true);
    // The ends serve as a bracket.
    for (int i = 0; i < 2; ++i) _Ends[i] = {_Interval.Data()[i], _EndValues ? _EndValues[i] : 0.0};
    if (!_EndValues) return Wait(Stage::kStartEndValue, _Interval.GetStart());
    OrderEnds();
  }

  void OrderEnds() {
    if (std::abs(_Ends[1].x - _Best.x) < std::abs(_Ends[0].x - _Best.x)) {
      std::swap(_Ends[0], _Ends[1]);
    }
    if (!std::isfinite(_Best.value)) _Best = {_Ends[0].x, _Ends[0].value, 0.0};
    TryEnd(0);
  }

  void TryEnd(int end) {
    for (; end < 2; ++end) {
      if (HaveOppositeSigns(_Ends[end].value, _Best.value)) {
        return BeginBetween(_Ends[end], _Best, end == 0 ? Caller::kFirstEnd : Caller::kSecondEnd);
      }
    }
    for (const Sample& e : _Ends) {
      if (std::abs(e.value) < std::abs(_Best.value)) _Best = {e.x, e.value, 0.0};
    }
    Finish(IsNull(_Best));
  }

  /// The bracketed Newton search between the best point and `other`, from a Newton step off
  /// `from`.
  void BeginBetween(const Sample& other, const Point& from, Caller caller) {
    _Caller = caller;
    _Greatest = std::max(std::abs(_Best.value), std::abs(other.value));
    const double a = _Best.x, b = other.x, fa = _Best.value, fb = other.value;
    const double start = from.x - from.value / from.slope;
    if (const auto settled = numerics::SettleAtBounds(a, b, fa, fb)) return EndBetween(*settled);
    _Closeness = numerics::RootTolerance(a, b, 0.0);
    _Low = {a, fa};
    _High = {b, fb};
    if (a > b) std::swap(_Low, _High);
    _Move = 2.0 * (_High.x - _Low.x);
    _MoveBefore = _Move;
    _BracketSteps = 0;
    BracketPoint(start >= _Low.x && start <= _High.x ? start : 0.5 * (a + b));
  }

  void BracketPoint(double x) {
    if (_BracketSteps < numerics::kMaxBracketedNewtonSteps) return Wait(Stage::kBracket, x);
    EndBetween(BestBound(false));
  }

  QelSearchResult BestBound(bool converged) const {
    const Sample& best = std::abs(_Low.value) <= std::abs(_High.value) ? _Low : _High;
    return {best.x, best.value, converged};
  }

  void TakeBracket(const Point& point) {
    const double x = point.x, value = point.value, slope = point.slope;
    if (!std::isfinite(value)) return EndBetween(BestBound(false));
    const double newton = std::isfinite(slope) ? -value / slope : HUGE_VAL;
    if (value == 0.0 || std::abs(newton) <= _Closeness.At(x)) return EndBetween({x, value, true});
    (HaveOppositeSigns(value, _Low.value) ? _High : _Low) = {x, value};
    if (_High.x - _Low.x <= 2.0 * _Closeness.At(x)) return EndBetween(BestBound(true));
    const bool isSafe = x + newton > _Low.x && x + newton < _High.x &&
                        std::abs(newton) < 0.5 * std::abs(_MoveBefore);
    const double next = isSafe ? x + newton : 0.5 * (_Low.x + _High.x);
    _MoveBefore = std::exchange(_Move, next - x);
    ++_BracketSteps;
    BracketPoint(next);
  }

  void EndBetween(const QelSearchResult& root) {
    bool solved = false;
    if (!(std::abs(root.value) > _Greatest)) {  // else a pole
      _Best = {root.x, root.value, 0.0};
      solved = root.converged;
    }
    switch (_Caller) {
      case Caller::kStep:
        return EndStep(solved ? Progress::kSolved : Progress::kStalled);
      case Caller::kFirstEnd:
        return solved ? Finish(true) : TryEnd(1);
      case Caller::kSecondEnd:
        return solved ? Finish(true) : TryEnd(2);
    }
  }

  void Finish(bool solved) {
    _Stage = Stage::kDone;
    _Diagnostic = solved                             ? QelMathOK
                  : _Progress == Progress::kAdvanced ? QelMathIterationLimit
                                                     : QelMathKO;
  }

  QelMathInterval _Interval;
  const double* _EndValues;
  double _ValueScale;
  Stage _Stage = Stage::kStart;
  double _Pending = 0.0;
  Point _Best;
  int _Step = 0;
  int _Halvings = 0;
  Progress _Progress = Progress::kAdvanced;
  Sample _Ends[2];
  // The bracketed search.
  Caller _Caller = Caller::kStep;
  double _Greatest = 0.0;
  numerics::RootTolerance _Closeness{0.0, 0.0, 0.0};
  Sample _Low, _High;
  double _Move = 0.0, _MoveBefore = 0.0;
  int _BracketSteps = 0;
  QelMathDiagnostic _Diagnostic = QelMathKO;
};

/// f and f' of a search's polynomial at x, by the sums of its lone evaluation.
inline void EvaluateSearch(const QelNewtonPolynomialSearch& search, double x, double* jet) {
  if (search.degree == 9) {
    numerics::HornerValueAndSlopeOfDegree<9>(search.coefficients, x, jet);
  } else {
    numerics::HornerValueAndSlope(search.coefficients, search.degree, x, jet);
  }
}

/// `HornerValueAndSlopeOfDegree<9>` of two polynomials, each at its own point, one a lane of a
/// vector register: each lane takes the operations of the lone sums in the same order.
inline void EvaluateTwoOfDegreeNine(const double* a, const double* b, double x, double y,
                                    double* jetA, double* jetB) {
  using Lanes = double __attribute__((vector_size(16)));
  const Lanes at = {x, y};
  Lanes value = {a[9], b[9]}, slope = {0.0, 0.0};
#pragma GCC unroll 16
  for (int i = 8; i >= 0; --i) {
    slope = slope * at + value;
    value = value * at + Lanes{a[i], b[i]};
  }
  jetA[0] = value[0];
  jetA[1] = slope[0];
  jetB[0] = value[1];
  jetB[1] = slope[1];
}

/// Room for one search, made only when the search starts: the searches of a batch are many and
/// short, and clearing the room of every lane first would cost a good share of them.
union SearchRoom {
  SearchRoom() {}
  SteppedNewton newton;
};
static_assert(std::is_trivially_destructible_v<SteppedNewton>);

}  // namespace

void SolveNewtonPolynomials(QelNewtonPolynomialSearch* searches, int count,
                            const QelTolerance& tolerance) {
  constexpr int kLanes = 4;
  const double scale = tolerance.GetScale();
  for (int first = 0; first < count; first += kLanes) {
    const int lanes = std::min(kLanes, count - first);
    QelNewtonPolynomialSearch* batch = searches + first;
    SearchRoom room[kLanes];
    bool waiting[kLanes];
    for (int k = 0; k < lanes; ++k) {
      batch[k].diagnostic = QelMathKO;  // an interval that cannot be searched leaves x alone
      waiting[k] = numerics::IsSearchable(batch[k].interval);
      if (waiting[k]) new (&room[k].newton) SteppedNewton(batch[k], scale);
    }
    for (bool any = true; any;) {
      any = false;
      double jets[kLanes][2];
      // The evaluations first, which do not depend on each other, then the decisions. Two
      // searches of degree 9 share a vector register.
      int unpaired = -1;
      for (int k = 0; k < lanes; ++k) {
        if (!waiting[k]) continue;
        if (batch[k].degree != 9) {
          EvaluateSearch(batch[k], room[k].newton.Pending(), jets[k]);
        } else if (unpaired < 0) {
          unpaired = k;
        } else {
          EvaluateTwoOfDegreeNine(batch[unpaired].coefficients, batch[k].coefficients,
                                  room[unpaired].newton.Pending(), room[k].newton.Pending(),
                                  jets[unpaired], jets[k]);
          unpaired = -1;
        }
      }
      if (unpaired >= 0)
        EvaluateSearch(batch[unpaired], room[unpaired].newton.Pending(), jets[unpaired]);
      for (int k = 0; k < lanes; ++k) {
        if (!waiting[k]) continue;
        SteppedNewton& newton = room[k].newton;
        newton.Take(jets[k][0], jets[k][1]);
        if (newton.IsWaiting()) {
          any = true;
        } else {
          waiting[k] = false;
          batch[k].diagnostic = newton.Result(batch[k].x);
        }
      }
    }
  }
}

}  // namespace galvorn
