/*
 * Wraps callables as the platform's function classes, so that a formula can be passed where a
 * function object is expected. Each wrapper keeps its own callable and forwards Eval to it. Only
 * the function of one variable checks a range first.
 */
#pragma once

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/numerics/function/function_xy.h"
#include "galvorn/platform/numerics/function/vectorial_function.h"

/// Functions given by a formula. Their derivatives are the default differences.

namespace galvorn {

/// x -> formula(x). It throws `std::out_of_range` outside its range.
class FormulaX : public QelMathFunctionX {
 public:
  explicit FormulaX(std::function<double(double)> formula,
                    const QelMathInterval& range = {-QelMathInfinite, QelMathInfinite})
      : _Formula(std::move(formula)), _Range(range) {}

  using QelMathFunctionX::Eval;
  double Eval(const double& x) const override {
    // Tested before the call, so the formula is never run on an x that the range rejects. The
    // default range is infinite on both sides.
    if (!_Range.Contains(x)) throw std::out_of_range("evaluated outside the range");
    return _Formula(x);
  }

 private:
  std::function<double(double)> _Formula;
  QelMathInterval _Range;
};

/// (x, y) -> formula(x, y).
class FormulaXY : public QelMathFunctionXY {
 public:
  explicit FormulaXY(std::function<double(double, double)> formula)
      : _Formula(std::move(formula)) {}

  using QelMathFunctionXY::Eval;
  double Eval(double x, double y) const override { return _Formula(x, y); }

 private:
  std::function<double(double, double)> _Formula;
};

/// t -> formula(t), a point in space.
class FormulaCurve : public QelMathVectorialFunctionX {
 public:
  explicit FormulaCurve(std::function<QelMathPoint(double)> formula)
      : QelMathVectorialFunctionX(3), _Formula(std::move(formula)) {}

  QelMathPoint At(double t) const { return _Formula(t); }
  using QelMathVectorialFunctionX::Eval;
  // f needs room for three doubles, the dimension given to the base class. The temporary point
  // lives until the copy is done.
  void Eval(double t, double* f) const override { std::copy_n(At(t).Data(), 3, f); }

 private:
  std::function<QelMathPoint(double)> _Formula;
};

/// All the coordinates of a set.
inline std::vector<double> CoordsOf(const QelMathSetOfPointsND& set) {
  // Two pointers in braces select the range constructor. Four points of dimension 3 give 12
  // values; no points give an empty vector.
  return {set.GetCoords(), set.GetCoords() + set.GetNumberOfPoints() * set.GetDimension()};
}

}  // namespace galvorn
