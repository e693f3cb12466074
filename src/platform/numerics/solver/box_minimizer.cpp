/*
 * Minimises a function in a box by a projected quasi-Newton descent. Each round picks a direction
 * from the gradient and the inverse Hessian estimate, searches along it with trial points clamped
 * to the box, then moves there and learns the curvature from the step. The current point, its
 * gradient and the estimate are the shared state, and the gradient must belong to the current
 * point whenever a direction is chosen. When a search fails, the estimate is dropped and steepest
 * descent gets a try before the search ends.
 */
#include "platform/numerics/solver/box_minimizer.h"

#include <optional>
#include <utility>

#include "platform/numerics/function/stencil.h"

namespace galvorn::numerics {
namespace {

constexpr int kLeastIterations = 200;
constexpr int kIterationsPerVariable = 50;
constexpr int kMaxTrials = 40;
constexpr double kArmijoRatio = 1e-4;
constexpr double kFirstStepShareOfBox = 0.1;
// A step gains nothing when it lowers the value by less than these shares of it, and of the whole
// descent. The second one ends a descent to zero.
constexpr double kGainRatio = 1e-12;
constexpr double kDescentRatio = 1e-20;
constexpr int kIdleStepsToStop = 2;

struct Trial {
  Row x;
  double value;
};

class BoxMinimizer {
 public:
  // _Size must be declared before _Current: Evaluate reads it, and start is moved from by then.
  BoxMinimizer(const BoxProblem& problem, Row start)
      : _Problem(problem), _Size(start.size()), _Current(Evaluate(std::move(start))) {}

  BoxMinimum Run() {
    const QelMathDiagnostic diagnostic = std::isfinite(_Current.value) ? Descend() : QelMathKO;
    return {_Current.x, _Current.value, diagnostic};
  }

 private:
  const QelMathInterval& Side(std::size_t i) const {
    return _Problem.box.GetInterval(static_cast<int>(i));
  }

  Trial Evaluate(Row x) const {
    for (std::size_t i = 0; i < _Size; ++i) x[i] = Side(i).Clamp(x[i]);
    const double value = _Problem.value(x);
    // NaN and both infinities become the largest value, so that a plain comparison rejects such a
    // trial.
    return {std::move(x), std::isfinite(value) ? value : HUGE_VAL};
  }

  Row EvalGradient() const {
    Row gradient(_Size);
    if (_Problem.gradient) {
      (*_Problem.gradient)(_Current.x, gradient);
      return gradient;
    }
    Row probe = _Current.x;
    for (std::size_t i = 0; i < _Size; ++i) {
      const Stencil stencil =
          MakeStencil(1, probe[i], _Problem.differenceStep, Side(i).GetStart(), Side(i).GetEnd());
      gradient[i] = stencil.Apply([&](double t) {
        probe[i] = t;
        // Unlike in Evaluate, a value that is not finite passes through here; a gradient spoilt by
        // it makes Descend stop with QelMathKO at the last accepted point.
        return _Problem.value(probe);
      });
      probe[i] = _Current.x[i];
    }
    return gradient;
  }

  QelMathDiagnostic Descend() {
    const double startValue = _Current.value;
    // Four variables get 200 + 4 * 50 = 400 rounds. A round that only drops the estimate counts
    // too.
    const int limit = kLeastIterations + kIterationsPerVariable * static_cast<int>(_Size);
    _Gradient = EvalGradient();
    int idleSteps = 0;
    for (int i = 0; i < limit; ++i) {
      if (!IsFinite(_Gradient)) return QelMathKO;
      std::optional<Trial> next = SearchLine(ChooseDirection());
      if (!next) {
        if (_InverseHessian.empty()) return QelMathOK;  // not even the steepest descent gains
        _InverseHessian.clear();
        continue;
      }
      const double negligible =
          kGainRatio * std::abs(next->value) + kDescentRatio * (startValue - next->value);
      idleSteps = _Current.value - next->value <= negligible ? idleSteps + 1 : 0;
      Advance(std::move(*next));
      // Tested after Advance, so that even a last, negligible gain is kept.
      if (idleSteps == kIdleStepsToStop) return QelMathOK;
    }
    return QelMathIterationLimit;
  }

  /// Whether the gradient presses the variable against its bound.
  bool IsHeld(std::size_t i) const {
    // A side of zero width meets one of the two conditions for any finite gradient, so a fixed
    // variable is held for good.
    return (_Current.x[i] <= Side(i).GetStart() && _Gradient[i] >= 0.0) ||
           (_Current.x[i] >= Side(i).GetEnd() && _Gradient[i] <= 0.0);
  }

  Row FreePart(Row row) const {
    for (std::size_t i = 0; i < _Size; ++i) {
      if (IsHeld(i)) row[i] = 0.0;
    }
    return row;
  }

  Row TimesInverseHessian(const Row& row) const {
    Row product(_Size);
    for (std::size_t i = 0; i < _Size; ++i) product[i] = Dot(_InverseHessian[i], row);
    return product;
  }

  Row ChooseDirection() const {
    const Row downhill = Scaled(FreePart(_Gradient), -1.0);
    // Masked twice: the estimate's off-diagonal entries can give a held variable a motion again,
    // even though its own gradient was left out.
    if (!_InverseHessian.empty()) return FreePart(TimesInverseHessian(downhill));

    // The length that would reach the minimum of a parabola whose least value is 0.
    double length = _Current.value != 0.0 ? 2.0 * std::abs(_Current.value) / Norm(downhill) : 1.0;
    for (std::size_t i = 0; i < _Size; ++i) {
      if (downhill[i] != 0.0) length = std::min(length, kFirstStepShareOfBox * Side(i).GetLength());
    }
    return Scaled(Normalized(downhill), std::isfinite(length) ? length : 0.0);
  }

  /// Backtracks along the projected line until the value drops enough.
  std::optional<Trial> SearchLine(const Row& direction) const {
    const double slope = Dot(_Gradient, direction);
    double step = 1.0;
    for (int i = 0; i < kMaxTrials && slope < 0.0; ++i) {
      Trial trial = Evaluate(Moved(_Current.x, step, direction));
      if (trial.x == _Current.x) break;
      const double change = trial.value - _Current.value;
      // Predicted from the move that clamping left, which may be shorter than step * direction.
      const double expected = Dot(_Gradient, Moved(trial.x, -1.0, _Current.x));
      if (change < 0.0 && change <= kArmijoRatio * expected) {
        // A parabola with its minimum at the full step would drop by half the prediction. A drop
        // beyond 90% of it shows that the step is short, so longer ones are tried.
        const bool isNearlyStraight = i == 0 && change < 0.9 * expected;
        return isNearlyStraight ? Extend(std::move(trial), direction) : trial;
      }
      // Vertex of the parabola through the start, its slope and this trial, as a share of the
      // step. Slope -4, step 1 and a change of 2 give 2 / 6, a third. An infinite trial gives 0,
      // which the clamp raises to 0.1.
      const double vertex = -0.5 * slope * step / (change - slope * step);
      step *= std::isfinite(vertex) ? std::clamp(vertex, 0.1, 0.5) : 0.5;
    }
    return std::nullopt;
  }

  /// Doubles a step for as long as that gains.
  Trial Extend(Trial best, const Row& direction) const {
    for (int i = 1; i <= kMaxTrials; ++i) {
      Trial trial = Evaluate(Moved(_Current.x, std::ldexp(1.0, i), direction));
      // Once clamping stops the point from moving, the value no longer falls and the loop ends.
      if (!(trial.value < best.value)) break;
      best = std::move(trial);
    }
    return best;
  }

  void Advance(Trial next) {
    const Row move = Moved(next.x, -1.0, _Current.x);
    _Current = std::move(next);
    // EvalGradient reads _Current, so the new point has to be in place first.
    const Row formerGradient = std::exchange(_Gradient, EvalGradient());
    Row change = Moved(_Gradient, -1.0, formerGradient);
    for (std::size_t i = 0; i < _Size; ++i) {
      // A variable that stayed put tells nothing of its own curvature. The product s.y is the same
      // without it, but the norm of y and H y would otherwise take it in.
      if (move[i] == 0.0) change[i] = 0.0;
    }
    UpdateInverseHessian(move, change);
  }

  /// H <- (I - s y' / s.y) H (I - y s' / s.y) + s s' / s.y, unless the curvature is not positive.
  void UpdateInverseHessian(const Row& s, const Row& y) {
    constexpr double kLeastCosine = 1e-10;
    const double sy = Dot(s, y);
    // Positive curvature keeps the estimate positive definite, and so its directions downhill.
    // Written as a negation, the test also turns NaN away.
    if (!(sy > kLeastCosine * Norm(s) * Norm(y))) return;
    if (_InverseHessian.empty()) {
      _InverseHessian.assign(_Size, Row(_Size));
      // For 2 * x * x a move of 1 changes the gradient by 4, which gives 4 / 16 = 1/4, the inverse
      // of the second derivative.
      for (std::size_t i = 0; i < _Size; ++i) _InverseHessian[i][i] = sy / Dot(y, y);
    }
    // Taken before the loop overwrites the estimate. Its symmetry lets this one product stand for
    // both H y and y' H.
    const Row hy = TimesInverseHessian(y);
    const double weight = 1.0 + Dot(y, hy) / sy;
    for (std::size_t i = 0; i < _Size; ++i) {
      for (std::size_t j = 0; j < _Size; ++j) {
        _InverseHessian[i][j] += (weight * s[i] * s[j] - hy[i] * s[j] - s[i] * hy[j]) / sy;
      }
    }
  }

  const BoxProblem& _Problem;
  std::size_t _Size;
  Trial _Current;
  Row _Gradient;
  std::vector<Row> _InverseHessian;  // empty until a step has shown a curvature
};

}  // namespace

BoxMinimum MinimizeInBox(const BoxProblem& problem, Row start) {
  return BoxMinimizer(problem, std::move(start)).Run();
}

}  // namespace galvorn::numerics
