/*
 * Finds points, tangents and second derivatives of the curve on which n - 1 equations in n
 * unknowns hold. The system fills the first n - 1 rows of a square matrix, and a last row given by
 * the caller selects one point or vector across the curve. Newton's corrections, the projection
 * and the acceleration share that solve and the one mutable _Jacobian, so even const calls on the
 * same object must not run at once.
 */
#include "platform/numerics/solver/implicit_curve.h"

#include <utility>

#include "galvorn/platform/math/invalid_value.h"
#include "platform/numerics/function/stencil.h"
#include "platform/numerics/solver/sampling.h"

namespace galvorn {
namespace {

using numerics::Moved;
using numerics::Norm;
using numerics::Row;

constexpr int kMaxCorrections = 12;
constexpr int kMaxProjections = 50;
// Corrections that stop shrinking below this size are the noise of the equations.
constexpr double kNoise = 1e-7;
// A direction with a smaller component runs along that side of the box.
constexpr double kLeastComponent = 1e-9;

// The second term grows with x, so the test for convergence follows the rounding error of large
// unknowns.
double PrecisionAt(const Row& x) {
  return ImplicitCurve::kPrecision + 4.0 * numerics::kEpsilon * Norm(x);
}

}  // namespace

ImplicitCurve::ImplicitCurve(const QelMathImplicitSystem& system, const QelMathIntervalND& box)
    : _System(system),
      _FormerLow(system._BoxLow),
      _FormerHigh(system._BoxHigh),
      _Jacobian(system.GetNumberOfUnknowns()) {
  QelRequireEqual(box.GetDimension(), system.GetNumberOfUnknowns(), "dimension",
                  "the number of unknowns of the system");
  for (int i = 0; i < box.GetDimension(); ++i) {
    _Low.push_back(box.GetInterval(i).GetStart() / system.GetXScale(i));
    _High.push_back(box.GetInterval(i).GetEnd() / system.GetXScale(i));
  }
  // The system keeps bare pointers into _Low and _High, so they are set once both rows are
  // complete and the rows must not be resized afterwards.
  system._BoxLow = _Low.data();
  system._BoxHigh = _High.data();
}

// The former bounds come back, so objects that share a system must be destroyed in the reverse
// order of their construction.
ImplicitCurve::~ImplicitCurve() {
  _System._BoxLow = _FormerLow;
  _System._BoxHigh = _FormerHigh;
}

Row ImplicitCurve::Scale(const double* x) const {
  Row scaled(GetSize());
  _System.ScaleX(x, scaled.data());
  return scaled;
}

Row ImplicitCurve::UnScale(Row x) const {
  _System.UnScaleX(x.data(), x.data());
  return x;
}

Row ImplicitCurve::Clamp(Row x) const {
  for (int i = 0; i < GetSize(); ++i) x[i] = GetSide(i).Clamp(x[i]);
  return x;
}

// The room is a multiple of the direction, not a length: from 0.2 on the side [0, 1] with
// component 0.5 it is 0.8 / 0.5 = 1.6. For a zero direction it is HUGE_VAL and the unknown is left
// as it was.
double ImplicitCurve::GetRoom(const Row& x, const Row& direction, int* unknown) const {
  const double negligible = kLeastComponent * Norm(direction);
  double room = HUGE_VAL;
  for (int i = 0; i < GetSize(); ++i) {
    if (std::abs(direction[i]) <= negligible) continue;
    const double distance = ((direction[i] > 0.0 ? _High[i] : _Low[i]) - x[i]) / direction[i];
    if (distance >= room) continue;
    room = distance;
    if (unknown) *unknown = i;
  }
  return room;
}

std::optional<Row> ImplicitCurve::EvalTangent(const Row& x) const {
  Row tangent(GetSize());
  if (!_System.EvalTangent(x.data(), tangent.data())) return std::nullopt;
  return tangent;
}

// The first n - 1 rows must hold the Jacobian already. The zero at the end of the right side makes
// the result perpendicular to lastRow.
std::optional<Row> ImplicitCurve::SolveWithLastRow(const Row& lastRow, Row rightSide) const {
  for (int j = 0; j < GetSize(); ++j) _Jacobian.SetCoef(GetSize() - 1, j, lastRow[j]);
  rightSide.back() = 0.0;
  if (_Jacobian.Solve(rightSide.data()) != QelMathOK) return std::nullopt;
  return numerics::IsFinite(rightSide) ? std::optional(std::move(rightSide)) : std::nullopt;
}

std::optional<Row> ImplicitCurve::EvalNewtonStep(const Row& x, const Row& normal) const {
  Row residuals(GetSize());
  _System.Eval(x.data(), residuals.data(), &_Jacobian);
  return SolveWithLastRow(normal, numerics::Scaled(std::move(residuals), -1.0));
}

int ImplicitCurve::FindWorstOvershoot(const Row& x) const {
  int worst = -1;
  double largest = PrecisionAt(x);
  for (int i = 0; i < GetSize(); ++i) {
    const double overshoot = GetSide(i).DistanceTo(x[i]);
    if (overshoot <= largest) continue;
    largest = overshoot;
    worst = i;
  }
  return worst;
}

std::optional<ImplicitCurve::Solution> ImplicitCurve::Correct(Row guess, Row normal) const {
  Row x = Clamp(std::move(guess));
  double formerSize = HUGE_VAL;
  for (int iteration = 1; iteration <= kMaxCorrections; ++iteration) {
    std::optional<Row> step = EvalNewtonStep(x, normal);
    if (!step) break;
    for (int i = 0; i < GetSize(); ++i) {
      // A component equals the norm only when the others vanish beside it, as in (0, 1, 0).
      if (std::abs(normal[i]) == Norm(normal)) (*step)[i] = 0.0;  // a held unknown stays exactly
    }
    const Row target = Moved(x, 1.0, *step);
    x = Clamp(target);

    const double size = Norm(*step);
    // A step of 3e-9 after one of 4e-9 is above the precision but has not halved, so more steps
    // would gain nothing and the point is accepted.
    const bool isNoise = size <= kNoise && size > 0.5 * formerSize;
    if (size <= PrecisionAt(x) || isNoise) return Solution{std::move(x), iteration};
    formerSize = size;
    // The overshoot is measured on the unclamped target. If an unknown aimed at 1.3 on [0, 1], x
    // already has it at 1, and the new normal holds it there while the others solve the equations.
    if (const int outside = FindWorstOvershoot(target); outside >= 0) {
      normal.assign(GetSize(), 0.0);
      normal[outside] = 1.0;
    }
  }
  return std::nullopt;
}

std::optional<Row> ImplicitCurve::Project(Row guess) const {
  Row x = Clamp(std::move(guess));
  for (int iteration = 0; iteration < kMaxProjections; ++iteration) {
    const std::optional<Row> tangent = EvalTangent(x);
    if (!tangent) break;
    if (std::optional<Solution> solution = Correct(x, *tangent)) return std::move(solution->x);
    // Correct has left the matrix at another point, so the step is evaluated again at x. Half of
    // it is taken before the next attempt with a new tangent.
    const std::optional<Row> step = EvalNewtonStep(x, *tangent);
    if (!step) break;
    x = Clamp(Moved(x, 0.5, *step));
  }
  return std::nullopt;
}

std::optional<Row> ImplicitCurve::EvalAcceleration(const Row& x, const Row& velocity,
                                                   const Row& normal, double step) const {
  const numerics::Stencil stencil = numerics::MakeStencil(
      1, 0.0, step, -GetRoom(x, numerics::Scaled(velocity, -1.0)), GetRoom(x, velocity));
  Row rightSide(GetSize());
  Row product(GetSize());
  for (int k = 0; k < stencil.count; ++k) {
    _System.EvalJacobian(Clamp(Moved(x, stencil.at[k], velocity)).data(), &_Jacobian);
    _Jacobian.Multiply(velocity.data(), product.data());
    rightSide = Moved(std::move(rightSide), -stencil.weights[k], product);
  }
  // The differences above overwrite _Jacobian, so the matrix at x must be evaluated after them and
  // just before the solve.
  _System.EvalJacobian(x.data(), &_Jacobian);
  return SolveWithLastRow(normal, std::move(rightSide));
}

}  // namespace galvorn
