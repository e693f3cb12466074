/*
 * Differentiates, restricts and minimises functions of n variables. A subclass needs to supply
 * only the value, since the derivatives default to central differences taken on a scratch copy of
 * the point. The two composition classes insert functions of one or two variables for the n
 * variables and get first derivatives by the chain rule. Minimize runs a box minimiser from
 * several starting points and keeps the best result. Scratch rows are mutable members, so one
 * object must not be evaluated by two threads at once.
 */
#include "galvorn/platform/numerics/function/function_rn.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/function_xy.h"
#include "platform/numerics/function/compound.h"
#include "platform/numerics/function/stencil.h"
#include "platform/numerics/solver/box_minimizer.h"

namespace galvorn {
namespace {

using numerics::Row;

// Infinite bounds leave the stencil free to stay centred on x.
numerics::Stencil CentralStencil(int order, double x, double step) {
  return numerics::MakeStencil(order, x, step, -HUGE_VAL, HUGE_VAL);
}

/// A function of n variables along a path.
class QelMathRestrictionX final : public QelMathBasisFunctionX {
  QEL_DECLARE_CLASS(QelMathRestrictionX, QelMathBasisFunctionX);

 public:
  // The function is kept as a bare pointer and must outlive this object. The path holds one
  // operand per variable, and both scratch rows take their size from it.
  QelMathRestrictionX(const QelMathFunctionRN& function, std::vector<QelMathOperand> path)
      : QelMathBasisFunctionX(function.GetTolerance()),
        _Function(&function),
        _Path(std::move(path)),
        _Point(_Path.size()),
        _Gradient(_Path.size()) {}

  QelMathFunctionX* Duplicate() const override { return new QelMathRestrictionX(*this); }
  // Value and first derivative are offered as own results; the second derivative is not.
  bool IsOption(int mask) const override { return numerics::IsUpToOrder(mask, 1); }

  using QelMathFunctionX::Eval;
  double Eval(const double& t) const override { return _Function->Eval(PointAt(t)); }

  // Sums the gradient component of each variable times the derivative of its path function. For f
  // = p0 * p1 on the path (t, t * t) at t = 2, the point is (2, 4), the gradient (4, 2) and the
  // path derivative (1, 4), which gives 4 + 8 = 12.
  double EvalFirstDeriv(const double& t) const override {
    double value = 0.0;
    _Function->Eval(PointAt(t), kEvalValue | kEvalFirstDeriv, &value, _Gradient.data());
    double sum = 0.0;
    for (std::size_t i = 0; i < _Path.size(); ++i)
      sum += _Gradient[i] * _Path[i]->EvalFirstDeriv(t);
    return sum;
  }

  void GetBreakParameters(const QelMathInterval& interval,
                          std::vector<double>& breaks) const override {
    const std::size_t first = breaks.size();
    // Only the path functions contribute breaks; repeats between coordinates are removed
    // afterwards.
    for (const QelMathOperand& coordinate : _Path) coordinate->GetBreakParameters(interval, breaks);
    numerics::TidyBreaks(interval, first, breaks);
  }

 private:
  // The returned pointer leads to the scratch row, which the next call overwrites.
  const double* PointAt(double t) const {
    for (std::size_t i = 0; i < _Path.size(); ++i) _Point[i] = _Path[i]->Eval(t);
    return _Point.data();
  }

  const QelMathFunctionRN* _Function;
  std::vector<QelMathOperand> _Path;
  mutable Row _Point;
  mutable Row _Gradient;
};

/// A function of n variables over a surface of its variables: the composition with n functions of
/// two variables, whose first derivatives come from the chain rule.
class QelMathRestrictionXY final : public QelMathBasisFunctionXY {
  QEL_DECLARE_CLASS(QelMathRestrictionXY, QelMathBasisFunctionXY);

 public:
  QelMathRestrictionXY(const QelMathFunctionRN& function,
                       std::vector<const QelMathFunctionXY*> surface)
      : QelMathBasisFunctionXY(function.GetTolerance()),
        _Function(&function),
        _Surface(std::move(surface)),
        _Point(_Surface.size()),
        _Gradient(_Surface.size()) {}

  QelMathFunctionXY* Duplicate() const override { return new QelMathRestrictionXY(*this); }
  bool IsOption(int mask) const override { return numerics::IsUpToOrder(mask, 1); }

  using QelMathFunctionXY::Eval;
  double Eval(double x, double y) const override { return _Function->Eval(PointAt(x, y)); }
  double EvalFirstDerivX(double x, double y) const override { return FirstOrder(x, y).x; }
  double EvalFirstDerivY(double x, double y) const override { return FirstOrder(x, y).y; }

  void Eval(double x, double y, int mask, double* f, double* fx, double* fy, double* fxx,
            double* fxy, double* fyy) const override {
    // One gradient evaluation serves the value and both first derivatives. Their bits are then
    // cleared, so the base class handles only what is left, such as second derivatives, and does
    // not write these outputs again.
    if (mask & kEvalFirstDeriv) {
      const Jet jet = FirstOrder(x, y);
      if ((mask & kEvalValue) && f) *f = jet.value;
      if (fx) *fx = jet.x;
      if (fy) *fy = jet.y;
      mask &= ~(kEvalValue | kEvalFirstDeriv);
    }
    QelMathFunctionXY::Eval(x, y, mask, f, fx, fy, fxx, fxy, fyy);
  }

 private:
  struct Jet {
    double value = 0.0;
    double x = 0.0;
    double y = 0.0;
  };

  const double* PointAt(double x, double y) const {
    for (std::size_t i = 0; i < _Surface.size(); ++i) _Point[i] = _Surface[i]->Eval(x, y);
    return _Point.data();
  }

  // df/dx = sum over i of (df/dp_i)(g(x, y)) dg_i/dx, and the same in y.
  Jet FirstOrder(double x, double y) const {
    Jet jet;
    _Function->Eval(PointAt(x, y), kEvalValue | kEvalFirstDeriv, &jet.value, _Gradient.data());
    for (std::size_t i = 0; i < _Surface.size(); ++i) {
      jet.x += _Gradient[i] * _Surface[i]->EvalFirstDerivX(x, y);
      jet.y += _Gradient[i] * _Surface[i]->EvalFirstDerivY(x, y);
    }
    return jet;
  }

  const QelMathFunctionRN* _Function;
  std::vector<const QelMathFunctionXY*> _Surface;  // borrowed, one per variable of the function
  mutable Row _Point;
  mutable Row _Gradient;
};

// Copies the given points as starts, or uses the middle of the box if there are none, so the
// result is never empty. Points must have the dimension of the box, because that many coordinates
// are read from each.
std::vector<Row> ListStarts(const QelMathIntervalND& box, const QelMathSetOfPointsND& points) {
  const int size = box.GetDimension();
  std::vector<Row> starts;
  for (int i = 0; i < points.GetNumberOfPoints(); ++i) {
    starts.emplace_back(points.GetPoint(i), points.GetPoint(i) + size);
  }
  if (starts.empty()) {
    Row& centre = starts.emplace_back(size);
    for (int i = 0; i < size; ++i) centre[i] = box.GetInterval(i).GetMiddle();
  }
  return starts;
}

}  // namespace

// The tolerance is kept by address and must outlive the function. The scratch point gets one entry
// per variable.
QelMathFunctionRN::QelMathFunctionRN(int variableCount,
                                     const QelSoftwareConfiguration* /*configuration*/,
                                     const QelTolerance& tolerance)
    : _Tolerance(&tolerance), _Probe(QelMathCheckedSize(variableCount)) {}

bool QelMathFunctionRN::IsATypeOf(int type) const { return type == QelMathFunctionRNType; }

QelMathFunctionRN* QelMathFunctionRN::Duplicate() const { return nullptr; }

double QelMathFunctionRN::EvalFirstDeriv(int i, const double* x) const {
  QelMathCheckIndex(i, GetNumberOfVariables());
  // The point is copied because the stencil changes one coordinate and the caller's array is
  // const. The other coordinates keep their values from x.
  std::copy_n(x, _Probe.size(), _Probe.begin());
  return CentralStencil(1, x[i], QelMathh1 * _Tolerance->GetScale()).Apply([&](double t) {
    _Probe[i] = t;
    return Eval(_Probe.data());
  });
}

double QelMathFunctionRN::EvalSecondDeriv(int i, int j, const double* x) const {
  QelMathCheckIndex(i, GetNumberOfVariables());
  QelMathCheckIndex(j, GetNumberOfVariables());
  std::copy_n(x, _Probe.size(), _Probe.begin());
  const double step = QelMathh2 * _Tolerance->GetScale();
  const auto alongI = [&](double t) {
    _Probe[i] = t;
    return Eval(_Probe.data());
  };
  // The mixed case below needs two different coordinates. With i equal to j both steps would write
  // the same entry, so a second-order stencil along one variable is used instead.
  if (i == j) return CentralStencil(2, x[i], step).Apply(alongI);
  // Nests two first-order stencils: for each position of variable j, the derivative along variable
  // i is taken. The inner one leaves coordinate i displaced, which does no harm because alongI
  // sets it again before each evaluation.
  return CentralStencil(1, x[j], step).Apply([&](double t) {
    _Probe[j] = t;
    return CentralStencil(1, x[i], step).Apply(alongI);
  });
}

void QelMathFunctionRN::Eval(const double* x, int mask, double* f, double* gradient,
                             double* secondDerivatives) const {
  const int n = GetNumberOfVariables();
  if ((mask & kEvalValue) && f) *f = Eval(x);
  if ((mask & kEvalFirstDeriv) && gradient) {
    for (int i = 0; i < n; ++i) gradient[i] = EvalFirstDeriv(i, x);
  }
  if ((mask & kEvalSecondDeriv) && secondDerivatives) {
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j <= i; ++j) {
        // Only pairs with j up to i are computed and then mirrored, so three variables take 6
        // evaluations of EvalSecondDeriv instead of 9. For i = 2 and j = 1 the entries are 7 and
        // 5.
        secondDerivatives[i * n + j] = secondDerivatives[j * n + i] = EvalSecondDeriv(i, j, x);
      }
    }
  }
}

QelMathFunctionX* QelMathFunctionRN::CreateCompositionX(
    const QelMathFunctionX* const* arguments) const {
  // The arguments are only borrowed, so they and this function must outlive the result, which the
  // caller owns. A null among them gives a null result.
  std::vector<QelMathOperand> path =
      numerics::HoldAll(GetNumberOfVariables(), arguments, QelMathOwnership::Borrow);
  if (std::find(path.begin(), path.end(), nullptr) != path.end()) return nullptr;
  return new QelMathRestrictionX(*this, std::move(path));
}

QelMathFunctionXY* QelMathFunctionRN::CreateCompositionXY(
    const QelMathFunctionXY* const* arguments) const {
  if (!arguments) return nullptr;
  // One argument per variable is read from the array. The pointers are copied, but the functions
  // stay borrowed and must outlive the result.
  std::vector<const QelMathFunctionXY*> surface(arguments, arguments + GetNumberOfVariables());
  if (std::find(surface.begin(), surface.end(), nullptr) != surface.end()) return nullptr;
  return new QelMathRestrictionXY(*this, std::move(surface));
}

QelMathDiagnostic QelMathFunctionRN::Minimize(const QelMathIntervalND& box,
                                              QelMathSetOfPointsND& points,
                                              const QelMathAttrList* /*attributes*/,
                                              const QelSoftwareConfiguration* /*unused*/) const {
  const int n = GetNumberOfVariables();
  // The check comes before any start is built, since the starts and the evaluations all rely on n
  // coordinates.
  QelMathRequire(box.GetDimension() == n && points.GetDimension() == n, "dimension", [&] {
    return QelDescribeValue("%d of the box and %d of the points are not the %d variables",
                            box.GetDimension(), points.GetDimension(), n);
  });
  const auto value = [this](const Row& x) { return Eval(x.data()); };
  const auto ownGradient = [this](const Row& x, Row& gradient) {
    Eval(x.data(), kEvalFirstDeriv, nullptr, gradient.data());
  };
  // The problem below may hold the address of this object, so it has to stay alive until the last
  // minimisation is done.
  const QelCallable<void(const Row&, Row&)> gradient(ownGradient);
  // The function's gradient is passed only if it reports the first derivative as an option of its
  // own; otherwise the pointer is null. The step follows the scale of the tolerance.
  const numerics::BoxProblem problem{box, value, IsOption(kEvalFirstDeriv) ? &gradient : nullptr,
                                     QelMathh1 * _Tolerance->GetScale()};

  std::optional<numerics::BoxMinimum> best;
  for (Row& start : ListStarts(box, points)) {
    numerics::BoxMinimum minimum = numerics::MinimizeInBox(problem, std::move(start));
    // The strict comparison keeps the earlier start on a tie: minima of 3, 1 and 1 leave the
    // second as best.
    if (!best || minimum.value < best->value) best = std::move(minimum);
  }
  points.RemoveAll();
  // The starting points are replaced by the single best point. There always is one, because
  // ListStarts gives at least one start.
  points.AddPoint(best->x.data());
  return best->diagnostic;
}

}  // namespace galvorn
