/*
 * Finds a root of a function of one variable in an interval by a damped Newton descent that falls
 * back on bracketing. The entry points refuse an interval that cannot be searched, set the scale
 * for null values and pick a view, through which the search reads values and slopes. The descent
 * keeps its best point in `_Best` and turns to `BracketedNewton` once a trial has the opposite
 * sign. If it ends without a root, the interval's ends are tried as the other bound. x receives
 * the best point even on failure, but stays untouched when the interval is refused.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <typeinfo>

#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/platform/numerics/solver/roots.h"
#include "platform/numerics/function/horner.h"
#include "platform/numerics/function/stencil.h"
#include "platform/numerics/solver/bracketed_newton.h"
#include "platform/numerics/solver/sampling.h"

namespace galvorn {
namespace {

using numerics::HaveOppositeSigns;
using numerics::Sample;

// These limits and the branches of `NewtonSearch` are repeated in newton_side_by_side.cpp, which
// promises the same bits, so a change here must be made there too.
constexpr int kMaxSteps = 100;
constexpr int kMaxHalvings = 30;
constexpr double kNullRatio = 1e-12;

/// Any function, through its virtual evaluations.
class GeneralView {
 public:
  explicit GeneralView(const QelMathFunctionX& f) : _Function(f) {}
  double operator()(double x) const { return _Function.Eval(x); }
  void EvalWithSlope(double x, double* jet) const { _Function.EvalUpTo(x, 1, jet); }
  bool HasSlope() const { return _Function.IsOption(kEvalFirstDeriv); }

 private:
  const QelMathFunctionX& _Function;
};

/// A polynomial read in line, by the same sums as its own evaluations so that both give the same
/// bits: a root search on a polynomial spends nothing on calls.
class PolynomialView {
 public:
  explicit PolynomialView(const QelMathPolynomX& p)
      : _Coefficients(p.GetCoefficients()), _Degree(p.GetDegree()), _Origin(p.GetOrigin()) {}
  PolynomialView(const double* coefficients, int degree)
      : _Coefficients(coefficients), _Degree(degree), _Origin(0.0) {}
  double operator()(double x) const {
    return numerics::HornerValue(_Coefficients, _Degree, x - _Origin);
  }
  void EvalWithSlope(double x, double* jet) const {
    numerics::HornerValueAndSlope(_Coefficients, _Degree, x - _Origin, jet);
  }
  static bool HasSlope() { return true; }

 private:
  const double* _Coefficients;
  int _Degree;
  double _Origin;
};

/// A polynomial about 0 of a degree known here, read in place with its sums unrolled: the same
/// operations in the same order as `PolynomialView`.
template <int Degree>
class PolynomialOfDegreeView {
 public:
  explicit PolynomialOfDegreeView(const double* coefficients) : _Coefficients(coefficients) {}
  double operator()(double x) const {
    return numerics::HornerValueOfDegree<Degree>(_Coefficients, x);
  }
  void EvalWithSlope(double x, double* jet) const {
    numerics::HornerValueAndSlopeOfDegree<Degree>(_Coefficients, x, jet);
  }
  static bool HasSlope() { return true; }

 private:
  const double* _Coefficients;
};

/// Newton's method from a start that need not be bracketed.
template <class View>
class NewtonSearch {
 public:
  NewtonSearch(const View& f, const QelMathInterval& interval, double valueScale,
               double differenceStep)
      : _Function(f),
        _Interval(interval),
        _ValueScale(valueScale),
        _DifferenceStep(differenceStep) {}

  QelMathDiagnostic Run(const double* endValues, double& x) {
    // x is also an input: a start outside the interval is clamped, and a NaN or infinite one gives
    // way to the middle.
    _Best = Evaluate(_Interval.Clamp(std::isfinite(x) ? x : _Interval.GetMiddle()));
    const Progress progress = Descend();
    // A descent that stalls on a null value still counts as solved. The ends come last because
    // they may cost two more evaluations.
    const bool solved = progress == Progress::kSolved || IsNull(_Best) || SolveFromEnds(endValues);
    x = _Best.x;
    if (solved) return QelMathOK;
    // `kAdvanced` means that every permitted step still reduced the value, so the limit ended the
    // descent, not a stall.
    return progress == Progress::kAdvanced ? QelMathIterationLimit : QelMathKO;
  }

 private:
  enum class Progress { kAdvanced, kSolved, kStalled };

  struct Point {
    double x = 0.0;
    double value = 0.0;
    double slope = 0.0;
  };

  Point Evaluate(double x) const {
    double jet[2] = {};
    // On [0, 1] with a difference step of 1e-5, x = 0 would need a value at -1e-5. Only a function
    // without its own slope then takes the stencil, which is given the interval's bounds.
    const bool isNearEnd =
        x - _DifferenceStep < _Interval.GetStart() || x + _DifferenceStep > _Interval.GetEnd();
    if (!isNearEnd || _Function.HasSlope()) {
      _Function.EvalWithSlope(x, jet);
      return {x, jet[0], jet[1]};
    }
    // The function's own difference would leave the interval.
    const double slope =
        numerics::MakeStencil(1, x, _DifferenceStep, _Interval.GetStart(), _Interval.GetEnd())
            .Apply([this](double t) { return _Function(t); });
    return {x, _Function(x), slope};
  }

  /// Null against ordinary values, or against what the rounding of x causes.
  bool IsNull(const Point& point) const {
    // Rounding x shifts the value by about the slope times x times the relative rounding. With a
    // value scale of 1, a slope of 1e3 and x = 1e4, the larger term is 1e7, so values up to 1e-5
    // are null.
    const double sensitivity = std::isfinite(point.slope) ? std::abs(point.slope * point.x) : 0.0;
    return std::abs(point.value) <= kNullRatio * std::max(_ValueScale, sensitivity);
  }

  Progress Descend() {
    Progress progress = Progress::kAdvanced;
    for (int i = 0; i < kMaxSteps && progress == Progress::kAdvanced; ++i) progress = Step();
    return progress;
  }

  Progress Step() {
    // Tested before the division, since 0/0 at a root with zero slope would be NaN and read as a
    // stall.
    if (_Best.value == 0.0) return Progress::kSolved;
    const double newton = -_Best.value / _Best.slope;
    // An infinite slope would give a step of 0 and pass for convergence below, so the slope is
    // tested as well as the step.
    if (!std::isfinite(newton) || !std::isfinite(_Best.slope)) return Progress::kStalled;
    if (std::abs(newton) <= numerics::kEpsilon * std::abs(_Best.x)) return Progress::kSolved;

    double x = _Interval.Clamp(_Best.x + newton);
    // From a best x of 1 and a full step to 3, the trials are 3, 2, 1.5 and so on. A step clamped
    // back onto the best point leaves nothing to try and stalls.
    for (int i = 0; i < kMaxHalvings && x != _Best.x; ++i, x = 0.5 * (x + _Best.x)) {
      const Point trial = Evaluate(x);
      if (std::isfinite(trial.value) && HaveOppositeSigns(trial.value, _Best.value)) {
        return SolveBetween({trial.x, trial.value}, trial) ? Progress::kSolved : Progress::kStalled;
      }
      // A NaN or infinite trial fails this comparison, so the step is halved.
      if (std::abs(trial.value) < std::abs(_Best.value)) {
        _Best = trial;
        return Progress::kAdvanced;
      }
      if (IsNull(_Best)) break;  // only noise is left
    }
    return Progress::kStalled;
  }

  /// Solves between the best point and one of the other sign, from a Newton step off `from`.
  bool SolveBetween(const Sample& other, const Point& from) {
    const auto f = [this](double x, double& slope) {
      const Point point = Evaluate(x);
      slope = point.slope;
      return point.value;
    };
    const QelSearchResult root = numerics::BracketedNewton(
        f, _Best.x, other.x, _Best.value, other.value, from.x - from.value / from.slope, 0.0);
    // For 1/x between -1 and 2 the values at the bounds are -1 and 0.5, and the sign changes at 0
    // without a root. The values found there exceed 1, so the result is dropped and `_Best` stays.
    const double greatest = std::max(std::abs(_Best.value), std::abs(other.value));
    if (std::abs(root.value) > greatest) return false;  // a pole
    // Kept even without convergence. The slope of 0 makes `IsNull` judge this point by the value
    // scale alone.
    _Best = {root.x, root.value, 0.0};
    return root.converged;
  }

  bool SolveFromEnds(const double* endValues) {
    Sample ends[2];
    for (int i = 0; i < 2; ++i) {
      const double x = _Interval.Data()[i];
      ends[i] = {x, endValues ? endValues[i] : _Function(x)};
    }
    // The nearer end is tried first. This must follow the loop above, because `endValues` is
    // ordered start, then end.
    if (std::abs(ends[1].x - _Best.x) < std::abs(ends[0].x - _Best.x)) std::swap(ends[0], ends[1]);
    // A value that is not finite cannot bound a root, so the nearer end takes its place and the
    // farther one may complete the bracket.
    if (!std::isfinite(_Best.value)) _Best = {ends[0].x, ends[0].value, 0.0};

    for (const Sample& end : ends) {
      if (HaveOppositeSigns(end.value, _Best.value) && SolveBetween(end, _Best)) return true;
    }
    // Without a root, the smallest value known is returned, and it passes only if it is null.
    for (const Sample& end : ends) {
      if (std::abs(end.value) < std::abs(_Best.value)) _Best = {end.x, end.value, 0.0};
    }
    return IsNull(_Best);
  }

  const View& _Function;
  QelMathInterval _Interval;
  double _ValueScale;
  double _DifferenceStep;
  Point _Best;
};

}  // namespace

QelMathDiagnostic SolveNewtonFunctionX(const QelMathFunctionX& f, const QelMathInterval& interval,
                                       const double* endValues, int /*option*/, double& x,
                                       const QelTolerance& tolerance,
                                       const QelMathAttrScaleOption* scaleOption,
                                       const QelSoftwareConfiguration* /*configuration*/) {
  if (!numerics::IsSearchable(interval)) return QelMathKO;
  const double scale = tolerance.GetScale();
  // A scale of 1000 with a value power of 2 gives a value scale of 1e6.
  const double valueScale = scaleOption ? std::pow(scale, scaleOption->GetValuePower()) : scale;
  const double step = f.GetFirstDerivStep();
  // The type must match exactly: a derived class could override its evaluations, and the view
  // would bypass them.
  if (typeid(f) == typeid(QelMathPolynomX)) {
    const PolynomialView view(static_cast<const QelMathPolynomX&>(f));
    return NewtonSearch(view, interval, valueScale, step).Run(endValues, x);
  }
  const GeneralView view(f);
  return NewtonSearch(view, interval, valueScale, step).Run(endValues, x);
}

QelMathDiagnostic SolveNewtonFunctionX(const QelMathFunctionX& f, const QelMathInterval& interval,
                                       double& x, const QelTolerance& tolerance,
                                       const QelSoftwareConfiguration* configuration) {
  return SolveNewtonFunctionX(f, interval, nullptr, 0, x, tolerance, nullptr, configuration);
}

// The polynomial is taken about 0, with degree + 1 coefficients, the constant first.
QelMathDiagnostic SolveNewtonPolynomial(const double* coefficients, int degree,
                                        const QelMathInterval& interval, const double* endValues,
                                        double& x, const QelTolerance& tolerance) {
  if (!numerics::IsSearchable(interval)) return QelMathKO;
  // A polynomial has its slope: the difference step is never taken. The degree of the slope of a
  // squared distance between quintics is unrolled.
  const double scale = tolerance.GetScale();
  if (degree == 9) {
    const PolynomialOfDegreeView<9> view(coefficients);
    return NewtonSearch(view, interval, scale, 0.0).Run(endValues, x);
  }
  const PolynomialView view(coefficients, degree);
  return NewtonSearch(view, interval, scale, 0.0).Run(endValues, x);
}

QelMathSolveX::~QelMathSolveX() = default;

// The two values must belong to the interval's start and end in that order, as their signs decide
// whether an end can bracket a root.
QelMathDiagnostic QelMathSolveX::SolveNewton(const QelMathInterval& interval, double startValue,
                                             double endValue, int option, double& x) const {
  const double endValues[] = {startValue, endValue};
  return SolveNewtonFunctionX(*_Function, interval, endValues, option, x, *_Tolerance);
}

}  // namespace galvorn
