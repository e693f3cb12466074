/*
 * Integrates functions of one variable, with fixed Gauss-Legendre rules or by adaptive halving.
 * The fixed rules are computed once, on first use, and then looked up by their number of nodes.
 * The adaptive functions share one loop, which compares a 15-point Kronrod estimate with the
 * 7-point Gauss estimate on the same values and halves the span where the two differ most. They
 * return their best estimate even when the tolerance is not met, so a caller who needs to know
 * must pass `converged`.
 */
#include "galvorn/platform/numerics/solver/quadrature.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/invalid_value.h"

namespace galvorn {
namespace {

struct Legendre {
  long double value;
  long double slope;
};

// The recurrence starts from degrees 0 and 1, so degree must be at least 1. The slope comes from
// the last two values and divides by x * x - 1, so x must not be 1 or -1.
Legendre EvalLegendre(int degree, long double x) {
  long double previous = 1;
  long double value = x;
  for (int k = 2; k <= degree; ++k) {
    const long double next = ((2 * k - 1) * x * value - (k - 1) * previous) / k;
    previous = value;
    value = next;
  }
  return {value, degree * (x * value - previous) / (x * x - 1)};
}

/// The nodes are the roots of the Legendre polynomial, by Newton's method from Tricomi's estimate.
QelGaussRule ComputeRule(int count) {
  constexpr int kNewtonSteps = 8;
  QelGaussRule rule;
  rule.count = count;
  // The nodes are symmetric about 0, so half of them are solved and mirrored. The solved roots
  // fall from near 1 towards 0, and storing -x at rank i puts the nodes in rising order. An odd
  // rule has its centre at exactly 0; with count 1 the slope is 1 and the weight 2.
  for (int i = 0; 2 * i < count; ++i) {
    long double x = 2 * i + 1 == count ? 0.0 : std::cos(QelPI * (i + 0.75) / (count + 0.5));
    for (int step = 0; step < kNewtonSteps; ++step) {
      const Legendre p = EvalLegendre(count, x);
      x -= p.value / p.slope;
    }
    const long double slope = EvalLegendre(count, x).slope;
    const int mirror = count - 1 - i;
    rule.nodes[i] = static_cast<double>(-x);
    rule.nodes[mirror] = static_cast<double>(x);
    rule.weights[i] = rule.weights[mirror] = static_cast<double>(2 / ((1 - x * x) * slope * slope));
  }
  return rule;
}

// The half of the 15-point Kronrod rule from the end to the centre. Its odd ranks are Gauss nodes.
constexpr int kCentre = 7;
constexpr double kKronrodNodes[] = {
    0.99145537112081263921, 0.94910791234275852453, 0.86486442335976907279, 0.74153118559939443986,
    0.58608723546769113029, 0.40584515137739716691, 0.20778495500789846760, 0.0};
constexpr double kKronrodWeights[] = {
    0.02293532201052922496, 0.06309209262997855329, 0.10479001032225018384, 0.14065325971552591875,
    0.16900472663926790283, 0.19035057806478540991, 0.20443294007529889241, 0.20948214108472782801};
// These belong to the odd Kronrod ranks 1, 3, 5 and 7, hence the index i / 2 in EstimateSpan.
constexpr double kGaussWeights[] = {0.12948496616886969327, 0.27970539148927666790,
                                    0.38183005050511894495, 0.41795918367346938776};

constexpr int kMaxLevel = 30;
constexpr int kMaxSpans = 512;

// The span runs from a to b, and b may be less than a. The integral then has the opposite sign,
// while magnitude and error stay positive.
struct Span {
  double a, b;
  double integral;
  double magnitude;  // the integral of |f|
  double error;
  int level;
};

Span EstimateSpan(QelScalarCallable f, double a, double b, int level) {
  const double middle = 0.5 * (a + b);
  const double half = 0.5 * (b - a);
  double kronrod = 0.0;
  double gauss = 0.0;
  double magnitude = 0.0;
  for (int i = 0; i <= kCentre; ++i) {
    const double left = f(middle - half * kKronrodNodes[i]);
    // The centre has no mirror, so f is called there once, which makes 15 calls for a span.
    const double right = i == kCentre ? 0.0 : f(middle + half * kKronrodNodes[i]);
    kronrod += kKronrodWeights[i] * (left + right);
    magnitude += kKronrodWeights[i] * (std::abs(left) + std::abs(right));
    if (i % 2 == 1) gauss += kGaussWeights[i / 2] * (left + right);
  }
  return {a,    b, kronrod * half, std::abs(magnitude * half), std::abs((kronrod - gauss) * half),
          level};
}

}  // namespace

// The returned reference stays valid, as the table is static. The rule for n nodes is at index n -
// 1, so the count must be checked before the lookup.
const QelGaussRule& GetGaussLegendreRule(int count) {
  static const std::array<QelGaussRule, kMaxGaussNodes> rules = [] {
    std::array<QelGaussRule, kMaxGaussNodes> all;
    for (int i = 0; i < kMaxGaussNodes; ++i) all[i] = ComputeRule(i + 1);
    return all;
  }();
  QelRequireBetween(count, 1, kMaxGaussNodes, "number of nodes", QelInputErrorClass::kMath);
  return rules[count - 1];
}

// Both arrays must have room for count values.
void GaussLegendre(int count, double* nodes, double* weights) {
  const QelGaussRule& rule = GetGaussLegendreRule(count);
  std::copy_n(rule.nodes, count, nodes);
  std::copy_n(rule.weights, count, weights);
}

namespace {

/// The spans halved, the worst first, until their error estimate is within `absoluteTolerance`
/// plus `relativeTolerance` times the integral of |f|; one of the two is 0.
double IntegrateBySpans(QelScalarCallable f, double a, double b, double absoluteTolerance,
                        double relativeTolerance, bool* converged) {
  Span spans[kMaxSpans];
  int count = 0;
  // Equal bounds leave no span: the result is 0, it counts as converged and f is not called.
  if (a != b) spans[count++] = EstimateSpan(f, a, b, 0);
  while (true) {
    Span total{};
    Span* worst = nullptr;  // of those that may still be halved
    for (Span* span = spans; span != spans + count; ++span) {
      total.integral += span->integral;
      total.magnitude += span->magnitude;
      total.error += span->error;
      if (span->level < kMaxLevel && (!worst || span->error > worst->error)) worst = span;
    }
    const double allowed =
        absoluteTolerance > 0.0 ? absoluteTolerance : relativeTolerance * total.magnitude;
    const bool isMet = total.error <= allowed;
    // Spans at the deepest level can hold an error that no halving reduces. With 10 spans, 1e-6
    // allowed and 1e-8 as the worst error that can still be halved, the others add at most 1e-7,
    // so the loop stops.
    const bool canGain = worst && count < kMaxSpans && worst->error * count > allowed;
    if (isMet || !canGain) {
      if (converged) *converged = isMet;
      return total.integral;
    }
    // A copy is needed because the first half overwrites the span before the second is estimated.
    const Span whole = *worst;
    const double middle = 0.5 * (whole.a + whole.b);
    *worst = EstimateSpan(f, whole.a, middle, whole.level + 1);
    spans[count++] = EstimateSpan(f, middle, whole.b, whole.level + 1);
  }
}

}  // namespace

// The tolerance is relative to the integral of |f|, so a function whose parts cancel, such as a
// sine over a full period, can still converge.
double IntegrateAdaptively(QelScalarCallable f, double a, double b, double relativeTolerance,
                           bool* converged) {
  return IntegrateBySpans(f, a, b, 0.0, relativeTolerance, converged);
}

double IntegrateAdaptivelyWithin(QelScalarCallable f, double a, double b, double absoluteTolerance,
                                 bool* converged) {
  // IntegrateBySpans takes an absolute tolerance of 0 as a request for the relative one, which is
  // 0 here.
  QelRequireAbove(absoluteTolerance, 0.0, "absoluteTolerance", QelInputErrorClass::kMath);
  return IntegrateBySpans(f, a, b, absoluteTolerance, 0.0, converged);
}

}  // namespace galvorn
