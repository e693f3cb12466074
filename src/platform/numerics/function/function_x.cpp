/*
 * Gives a function of one variable its default derivatives and integrals, all built on Eval(x).
 * Derivatives are finite differences whose stencils get the domain limits and a step scaled by
 * _StepScale; higher orders start from a lower derivative where IsOption reports one. Integrals
 * first split the range at the parameters from GetBreakParameters and then add up the adaptive
 * result of each piece. The domain and the step scale are the state shared by the differences, so
 * both should be set before a derivative is asked for.
 */
#include "galvorn/platform/numerics/function/function_x.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/solver/quadrature.h"
#include "platform/numerics/function/compound.h"
#include "platform/numerics/function/stencil.h"

namespace galvorn {

using numerics::MakeStencil;

bool QelMathFunctionX::IsATypeOf(int type) const { return type == QelMathFunctionXType; }

// A null result means that the class offers no copy, so callers have to check for it.
QelMathFunctionX* QelMathFunctionX::Duplicate() const { return nullptr; }

QelMathFunctionX* QelMathFunctionX::DeepDuplicate() const { return nullptr; }

QelMathFunctionX* QelMathFunctionX::DeepDuplicateWithTol(const QelTolerance& /*tolerance*/) const {
  return DeepDuplicate();
}

double QelMathFunctionX::EvalFirstDeriv(const double& x) const {
  return MakeStencil(1, x, GetFirstDerivStep(), _DomainStart, _DomainEnd).Apply([this](double t) {
    return Eval(t);
  });
}

// Differences the first derivative once where the function offers it, and otherwise applies a
// second-order stencil to the values, which avoids differencing a difference.
double QelMathFunctionX::EvalSecondDeriv(const double& x) const {
  if (IsOption(kEvalFirstDeriv)) {
    return MakeStencil(1, x, GetFirstDerivStep(), _DomainStart, _DomainEnd).Apply([this](double t) {
      return EvalFirstDeriv(t);
    });
  }
  return MakeStencil(2, x, QelMathh2 * _StepScale, _DomainStart, _DomainEnd)
      .Apply([this](double t) { return Eval(t); });
}

// Rests on EvalSecondDeriv, so with values alone this is a difference of a difference: the outer
// step comes from QelMathh3, the inner one from QelMathh2.
double QelMathFunctionX::EvalThirdDeriv(const double& x) const {
  return MakeStencil(1, x, QelMathh3 * _StepScale, _DomainStart, _DomainEnd)
      .Apply([this](double t) { return EvalSecondDeriv(t); });
}

// An output is written only when its bit is in the mask and its pointer is not null; the others
// keep what they held.
void QelMathFunctionX::Eval(double x, int mask, double* f, double* df, double* d2f) const {
  if ((mask & kEvalValue) && f) *f = Eval(x);
  if ((mask & kEvalFirstDeriv) && df) *df = EvalFirstDeriv(x);
  if ((mask & kEvalSecondDeriv) && d2f) *d2f = EvalSecondDeriv(x);
}

// Needs room for order + 1 results in `out`. One combined Eval fills as many leading entries as
// the options and the order allow, and the loop adds the rest: for order 3 with all three options,
// Eval writes out[0] to out[2] and the loop only out[3].
void QelMathFunctionX::EvalUpTo(double x, int order, double* out) const {
  QelMathCheckIndex(order, numerics::kHighestOrder + 1);
  int next = 0;
  if (order >= 2 && IsOption(kEvalValue | kEvalFirstDeriv | kEvalSecondDeriv)) {
    Eval(x, kEvalValue | kEvalFirstDeriv | kEvalSecondDeriv, out, out + 1, out + 2);
    next = 3;
  } else if (order >= 1 && IsOption(kEvalValue | kEvalFirstDeriv)) {
    Eval(x, kEvalValue | kEvalFirstDeriv, out, out + 1, nullptr);
    next = 2;
  }
  for (; next <= order; ++next) out[next] = numerics::EvalOrder(*this, x, next);
}

// Differences taken here keep to the overlap of the domain and the interval, so that a one-sided
// derivative at a break does not read values from across it.
void QelMathFunctionX::EvalUpTo(double x, int order, const QelMathInterval& interval,
                                double* out) const {
  QelMathCheckIndex(order, numerics::kHighestOrder + 1);
  const double start = std::max(_DomainStart, interval.GetStart());
  const double end = std::min(_DomainEnd, interval.GetEnd());
  int computed = kEvalValue;
  for (int next = 0; next <= order; ++next) {
    // Gathers the bits of all orders up to `next`, so a derivative counts as offered only together
    // with all lower ones. This relies on the flags of successive orders being successive shifts
    // of kEvalValue.
    if (next > 0) computed |= kEvalValue << next;
    out[next] = next == 0 || IsOption(computed) ? numerics::EvalOrder(*this, x, next)
                                                : DifferenceWithin(x, next, start, end);
  }
}

// Orders other than 1 and 2 are taken as 3. Without a second derivative, order 3 calls this method
// again for order 2 with the same limits, so the inner stencils are bounded like the outer one.
double QelMathFunctionX::DifferenceWithin(double x, int order, double start, double end) const {
  const auto value = [this](double t) { return Eval(t); };
  if (order == 1) return MakeStencil(1, x, GetFirstDerivStep(), start, end).Apply(value);
  if (order == 2) {
    if (!IsOption(kEvalFirstDeriv)) {
      return MakeStencil(2, x, QelMathh2 * _StepScale, start, end).Apply(value);
    }
    return MakeStencil(1, x, GetFirstDerivStep(), start, end).Apply([this](double t) {
      return EvalFirstDeriv(t);
    });
  }
  const bool hasSecond = IsOption(kEvalValue | kEvalFirstDeriv | kEvalSecondDeriv);
  return MakeStencil(1, x, QelMathh3 * _StepScale, start, end).Apply([&](double t) {
    return hasSecond ? EvalSecondDeriv(t) : DifferenceWithin(t, 2, start, end);
  });
}

void QelMathFunctionX::SetDomain(const QelMathInterval& domain) {
  _DomainStart = domain.GetStart();
  _DomainEnd = domain.GetEnd();
}

double QelMathFunctionX::GetFirstDerivStep() const { return QelMathh1 * _StepScale; }

void QelMathFunctionX::GetBreakParameters(const QelMathInterval& /*interval*/,
                                          std::vector<double>& /*breaks*/) const {}

// Returns the interval's two ends with the tidied breaks between them, so there are at least two
// entries. If 1 and 3 remain as breaks of [0, 4], the result is {0, 1, 3, 4}, which is three
// pieces.
std::vector<double> QelMathFunctionX::GetSmoothPieceBounds(const QelMathInterval& interval) const {
  std::vector<double> bounds;
  GetBreakParameters(interval, bounds);
  numerics::TidyBreaks(interval, 0, bounds);
  bounds.insert(bounds.begin(), interval.GetStart());
  bounds.push_back(interval.GetEnd());
  return bounds;
}

// Integrates over the ordered range and restores the sign at the end: from 3 to 1 it sums over [1,
// 3] and returns the negative.
double QelMathFunctionX::Integrate(double a, double b) const {
  const std::vector<double> bounds = GetSmoothPieceBounds({std::fmin(a, b), std::fmax(a, b)});
  double sum = 0.0;
  for (std::size_t i = 1; i < bounds.size(); ++i) {
    sum += IntegrateAdaptively([this](double x) { return Eval(x); }, bounds[i - 1], bounds[i]);
  }
  return a <= b ? sum : -sum;
}

// The tolerance applies to each piece by itself, not to the total. `converged` may be null, and it
// becomes true only if every piece converged; a failed piece still adds its estimate.
double QelMathFunctionX::IntegrateRelative(double a, double b, double relativeTolerance,
                                           bool* converged) const {
  QelRequireAbove(relativeTolerance, 0.0, "relativeTolerance", QelInputErrorClass::kMath);
  const std::vector<double> bounds = GetSmoothPieceBounds({std::fmin(a, b), std::fmax(a, b)});
  double sum = 0.0;
  bool all = true;
  for (std::size_t i = 1; i < bounds.size(); ++i) {
    bool piece = true;
    sum += IntegrateAdaptively([this](double x) { return Eval(x); }, bounds[i - 1], bounds[i],
                               relativeTolerance, &piece);
    all = all && piece;
  }
  if (converged) *converged = all;
  return a <= b ? sum : -sum;
}

double QelMathFunctionX::IntegrateAbsOrRel(double a, double b, double tolerance, bool relative,
                                           bool* converged) const {
  QelRequireAbove(tolerance, 0.0, "tolerance", QelInputErrorClass::kMath);
  if (relative) return IntegrateRelative(a, b, tolerance, converged);
  const std::vector<double> bounds = GetSmoothPieceBounds({std::fmin(a, b), std::fmax(a, b)});
  const double width = bounds.back() - bounds.front();
  double sum = 0.0;
  bool all = true;
  for (std::size_t i = 1; i < bounds.size(); ++i) {
    // When a equals b, `width` is zero and the share would be 0 / 0. Skipping the empty piece
    // leaves a sum of 0 that counts as converged.
    if (bounds[i] == bounds[i - 1]) continue;
    // Each piece gets tolerance in proportion to its width, so the shares add up to the whole:
    // 1e-6 over [0, 4] with a break at 1 gives 0.25e-6 and 0.75e-6. The lower bound keeps a share
    // positive when the product underflows.
    const double share = std::max(tolerance * (bounds[i] - bounds[i - 1]) / width,
                                  std::numeric_limits<double>::min());
    bool piece = true;
    sum += IntegrateAdaptivelyWithin([this](double x) { return Eval(x); }, bounds[i - 1], bounds[i],
                                     share, &piece);
    all = all && piece;
  }
  if (converged) *converged = all;
  return a <= b ? sum : -sum;
}

int QelMathFunctionX::GetChebyshevConfidenceParametre() const { return 64; }

// Keeps the address of the tolerance, which must therefore outlive this object. A scale of 1000
// gives a step scale of 1000 for power 1 and of 1 for power 0.
QelMathBasisFunctionX::QelMathBasisFunctionX(const QelTolerance& tolerance, int variablePower)
    : _Tolerance(&tolerance) {
  SetStepScale(std::pow(tolerance.GetScale(), variablePower));
}

// Replaces the step scale by one computed from the tolerance's present scale; earlier options do
// not accumulate.
void QelMathBasisFunctionX::SetScaleOption(const QelMathAttrScaleOption& option) {
  SetStepScale(std::pow(_Tolerance->GetScale(), option.GetVariablePower()));
}

}  // namespace galvorn
