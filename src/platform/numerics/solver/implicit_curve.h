#pragma once

#include <optional>

#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/numerics/matrix/square_matrix.h"
#include "galvorn/platform/numerics/solver/implicit_system.h"
#include "platform/numerics/function/rows.h"

namespace galvorn {

/// The solutions of an implicit system inside a box, in scaled unknowns. Nothing is evaluated
/// outside the box, and while the object lives the system's own differences stay in it too.
class ImplicitCurve {
 public:
  using Row = numerics::Row;

  /// Unknowns this close are equal, and Newton's method has converged.
  static constexpr double kPrecision = 1e-10;

  /// A solution, and how hard it was to find.
  struct Solution {
    Row x;
    int iterations = 0;
  };

  /// The box is in true values.
  ImplicitCurve(const QelMathImplicitSystem& system, const QelMathIntervalND& box);
  ~ImplicitCurve();
  ImplicitCurve(const ImplicitCurve&) = delete;
  ImplicitCurve& operator=(const ImplicitCurve&) = delete;

  int GetSize() const { return static_cast<int>(_Low.size()); }
  QelMathInterval GetSide(int i) const { return {_Low[i], _High[i]}; }

  /// Points and vectors between true and scaled values.
  Row Scale(const double* x) const;
  Row UnScale(Row x) const;
  /// A true normal of a hyperplane to the scaled one.
  Row ScaleNormal(const Row& normal) const { return UnScale(normal); }

  Row Clamp(Row x) const;
  /// How far one can go from x along the direction, and which unknown then meets its bound.
  double GetRoom(const Row& x, const Row& direction, int* unknown = nullptr) const;

  /// The unit tangent; nothing where the rank drops.
  std::optional<Row> EvalTangent(const Row& x) const;
  /// Newton's method in the hyperplane through the guess with that normal. When the solution there
  /// lies outside the box, it is the one on the border that is found.
  std::optional<Solution> Correct(Row guess, Row normal) const;
  /// The solution nearest to a point that is close to the curve.
  std::optional<Row> Project(Row guess) const;
  /// The second derivative a of the curve at x with the first derivative v: J a = -(dJ/ds) v and
  /// normal . a = 0. J is differenced along v across the step.
  std::optional<Row> EvalAcceleration(const Row& x, const Row& velocity, const Row& normal,
                                      double step) const;

 private:
  std::optional<Row> SolveWithLastRow(const Row& lastRow, Row rightSide) const;
  std::optional<Row> EvalNewtonStep(const Row& x, const Row& normal) const;
  int FindWorstOvershoot(const Row& x) const;

  const QelMathImplicitSystem& _System;
  Row _Low;
  Row _High;
  const double* _FormerLow;
  const double* _FormerHigh;
  mutable QelMathNxNFullMatrix _Jacobian;
};

}  // namespace galvorn
