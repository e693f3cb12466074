/*
 * Supplies derivatives to vector functions of one parameter that define only their value, and
 * searches for jumps in those derivatives. Each missing derivative is a finite difference of a
 * lower one, formed by Difference in scratch rows that belong to the object. FindC1Discontinuity
 * narrows an interval to the place of steepest change and then tests whether the change there is a
 * jump. While it runs, it confines the differences to that interval through _Sampled.
 */
#include "galvorn/platform/numerics/function/vectorial_function.h"
#include "galvorn/platform/math/invalid_value.h"

#include <algorithm>
#include <utility>

#include "platform/numerics/function/compound.h"
#include "platform/numerics/function/rows.h"
#include "platform/numerics/function/stencil.h"

namespace galvorn {
namespace {

using numerics::Row;

// A jump counts only above this part of the larger derivative beside it: with norms of 10 it must
// exceed 0.01.
constexpr double kLeastJumpRatio = 1e-3;
constexpr double kStepsInLastBracket = 4.0;
// Ends the halving where the width cannot be reached, as when it lies below the spacing of
// doubles.
constexpr int kMaxBisections = 100;

// Measures groups of three coordinates apart and takes the largest, so changes in different groups
// do not add up. Differences 3, 4, 0, 0, 0, 1 give 5.
double Change(const Row& a, const Row& b) {
  return numerics::Largest3DNorm(static_cast<int>(a.size()), [&](int i) { return b[i] - a[i]; });
}

double LargestRowNorm(const Row& a) {
  return numerics::Largest3DNorm(static_cast<int>(a.size()), [&](int i) { return a[i]; });
}

/// Halves the bracket down to that width, each time keeping the half over which f changes most.
template <class Function>
double LocateSteepestChange(const Function& f, QelMathInterval bracket, double width) {
  Row atStart = f(bracket.GetStart());
  Row atEnd = f(bracket.GetEnd());
  for (int i = 0; i < kMaxBisections && bracket.GetLength() > width; ++i) {
    const double middle = bracket.GetMiddle();
    Row atMiddle = f(middle);
    // On a tie the left half is kept. The middle sample then replaces the sample at the end that
    // moves, so each halving costs a single evaluation.
    const bool isLeft = Change(atStart, atMiddle) >= Change(atMiddle, atEnd);
    bracket.Data()[isLeft ? 1 : 0] = middle;
    (isLeft ? atEnd : atStart) = std::move(atMiddle);
  }
  return bracket.GetMiddle();
}

}  // namespace

QelMathVectorialFunctionX::QelMathVectorialFunctionX(int dimension)
    : QelMathVectorialFunctionX(nullptr, dimension, QelGetDefaultTolerance()) {}

QelMathVectorialFunctionX::QelMathVectorialFunctionX(QelSoftwareConfiguration* configuration,
                                                     int dimension, const QelTolerance& tolerance)
    : _Tolerance(&tolerance), _Configuration(configuration) {
  // The tolerance is held by address and must outlive this function.
  SetDim(dimension);
}

void QelMathVectorialFunctionX::SetDim(int dimension) {
  _Dimension = QelMathCheckedSize(dimension);
  // One scratch row for each order that Difference can form.
  _Probes.resize(static_cast<std::size_t>(dimension) * numerics::kHighestOrder);
}

void QelMathVectorialFunctionX::SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) {
  _Configuration.SetSoftwareConfiguration(configuration);
}

QelSoftwareConfiguration* QelMathVectorialFunctionX::GetSoftwareConfiguration() const {
  return _Configuration.GetSoftwareConfiguration();
}

bool QelMathVectorialFunctionX::IsOption(int mask) const { return numerics::IsUpToOrder(mask, 0); }

// The parameter may be a length or a ratio; a known domain tells which.
double QelMathVectorialFunctionX::GetStepScale() const {
  const double length = _Domain.GetLength();
  const double scale = _Tolerance->GetScale();
  // A domain of length 0.5 with scale 1000 gives 0.5, a length of 2000 gives 1000, and an
  // unbounded domain gives the scale itself.
  return length > 0.0 && length < QelMathInfinite ? std::min(length, std::max(scale, 1.0)) : scale;
}

void QelMathVectorialFunctionX::Difference(double t, int fromOrder, int toOrder, double step,
                                           double* out) const {
  const numerics::Stencil stencil =
      numerics::MakeStencil(toOrder - fromOrder, t, step * GetStepScale(),
                            std::max(_Domain.GetStart(), _Sampled.GetStart()),
                            std::min(_Domain.GetEnd(), _Sampled.GetEnd()));
  // Differences nest: the third derivative may sample a second one that is itself a difference.
  // Each level needs its own row, or the inner one would overwrite the samples of the outer. In
  // dimension 3 the row for order 3 starts at 6.
  double* probe = _Probes.data() + static_cast<std::ptrdiff_t>(toOrder - 1) * _Dimension;
  // An empty stencil, as from an empty range, thus leaves a zero derivative.
  std::fill_n(out, _Dimension, 0.0);
  for (int k = 0; k < stencil.count; ++k) {
    // Not the virtual one: an override of it may rest on these defaults.
    QelMathVectorialFunctionX::EvalDeriv(stencil.at[k], fromOrder, probe);
    for (int i = 0; i < _Dimension; ++i) out[i] += stencil.weights[k] * probe[i];
  }
}

void QelMathVectorialFunctionX::EvalFirstDeriv(double t, double* df) const {
  Difference(t, 0, 1, QelMathh1, df);
}

void QelMathVectorialFunctionX::EvalSecondDeriv(double t, double* d2f) const {
  // A function that offers its first derivative needs one simple difference of it. Otherwise the
  // second derivative comes straight from the values, with its own step, rather than from a
  // difference of differences.
  if (IsOption(kEvalFirstDeriv)) {
    Difference(t, 1, 2, QelMathh1, d2f);
  } else {
    Difference(t, 0, 2, QelMathh2, d2f);
  }
}

void QelMathVectorialFunctionX::Eval(double t, double* f, double* df) const {
  if (f) Eval(t, f);
  if (df) EvalFirstDeriv(t, df);
}

void QelMathVectorialFunctionX::Eval(double t, double* f, double* df, double* d2f) const {
  if (f) Eval(t, f);
  if (df) EvalFirstDeriv(t, df);
  if (d2f) EvalSecondDeriv(t, d2f);
}

void QelMathVectorialFunctionX::EvalDeriv(double t, int order, double* out) const {
  QelMathCheckIndex(order, numerics::kHighestOrder + 1);
  if (order == 0) Eval(t, out);
  if (order == 1) EvalFirstDeriv(t, out);
  if (order == 2) EvalSecondDeriv(t, out);
  if (order == 3) Difference(t, 2, 3, QelMathh3, out);
}

// Writes the parameter only when it returns true. An interval without positive length gives false.
bool QelMathVectorialFunctionX::FindC1Discontinuity(const QelMathInterval& interval, int order,
                                                    double& parameter) const {
  QelMathRequire(order == 1 || order == 2, "order",
                 [&] { return QelDescribeValue("%d is not 1 or 2", order); });
  if (!(interval.GetLength() > 0.0)) return false;
  const QelMathInterval formerBounds = std::exchange(_Sampled, interval);
  // Restores the former bounds on each way out, including an exception from the function.
  const QelScopeExit restoreBounds([&] { _Sampled = formerBounds; });
  const auto derivative = [&](double t) {
    Row row(_Dimension);
    EvalDeriv(t, order, row.data());
    return row;
  };

  // Several difference steps wide, because a differenced derivative smears a jump over the reach
  // of its stencil.
  const double width = kStepsInLastBracket * (order == 1 ? QelMathh1 : QelMathh2) * GetStepScale();
  const double suspect = LocateSteepestChange(derivative, interval, width);
  const auto around = [&](double radius) {
    return QelMathInterval(interval.Clamp(suspect - radius), interval.Clamp(suspect + radius));
  };

  // Across a smooth place the change shrinks with the width; across a jump it stays.
  const QelMathInterval narrow = around(width);
  const QelMathInterval wide = around(8.0 * width);
  const Row before = derivative(narrow.GetStart());
  const Row after = derivative(narrow.GetEnd());
  const double jump = Change(before, after);
  const double wideChange = Change(derivative(wide.GetStart()), derivative(wide.GetEnd()));
  // The wide bracket is eight times the narrow one, so on a smooth stretch the narrow change is
  // about 1/8 of the wide one. A slope that jumps from -1 to 1 changes by 2 in both, and 2 exceeds
  // 1.5.
  const bool stays = jump > 0.75 * wideChange;
  if (!stays || !(jump > kLeastJumpRatio * std::max(LargestRowNorm(before), LargestRowNorm(after))))
    return false;
  parameter = suspect;
  return true;
}

}  // namespace galvorn
