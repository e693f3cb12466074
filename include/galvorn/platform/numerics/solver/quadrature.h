#pragma once

#include "galvorn/platform/numerics/solver/callable.h"

namespace galvorn {

/// The most nodes of a Gauss-Legendre rule.
inline constexpr int kMaxGaussNodes = 32;

/// A Gauss-Legendre rule on [-1, 1], with rising nodes: exact up to degree 2 count - 1.
struct QelGaussRule {
  int count = 0;
  double nodes[kMaxGaussNodes] = {};
  double weights[kMaxGaussNodes] = {};

  /// Node i carried onto [a, b].
  double NodeOn(int i, double a, double b) const { return 0.5 * (a + b + (b - a) * nodes[i]); }
  /// Weight i for [a, b].
  double WeightOn(int i, double a, double b) const { return 0.5 * (b - a) * weights[i]; }

  /// The rule's estimate of the integral of f from a to b.
  template <class Function>
  double Integrate(const Function& f, double a, double b) const {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += weights[i] * f(NodeOn(i, a, b));
    return 0.5 * (b - a) * sum;
  }
};

/// The rule with 1 to `kMaxGaussNodes` nodes, computed once. Another count raises
/// `QelMathInputError`.
const QelGaussRule& GetGaussLegendreRule(int count);

/// Copies that rule into two arrays.
void GaussLegendre(int count, double* nodes, double* weights);

/// The integral of a smooth f from a to b by adaptive Gauss-Kronrod 7-15, within the tolerance
/// relative to the integral of |f|. The ends are not evaluated. When 30 levels of bisection or 512
/// spans do not suffice, it is the best estimate and `converged`, if given, is false.
double IntegrateAdaptively(QelScalarCallable f, double a, double b,
                           double relativeTolerance = 1e-12, bool* converged = nullptr);
/// The same within an absolute tolerance of the integral, which must be above 0 (else
/// `QelMathInputError`).
double IntegrateAdaptivelyWithin(QelScalarCallable f, double a, double b, double absoluteTolerance,
                                 bool* converged = nullptr);

}  // namespace galvorn
