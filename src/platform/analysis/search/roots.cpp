#include "platform/analysis/search/roots.h"

#include <limits>

#include "galvorn/platform/numerics/solver/bracketed.h"

namespace galvorn::analysis {
namespace {

constexpr int kRowLength = kMaxBernsteinDegree + 1;
/// Roots closer than 2^-40 are not told apart.
constexpr int kMaxHalvings = 40;
/// Newton's method converges quadratically, so a step this small leaves no error but rounding.
constexpr double kLastStep = 1e-9;

struct PascalTriangle {
  double values[kRowLength][kRowLength] = {};
  double inverses[kRowLength][kRowLength] = {};

  constexpr PascalTriangle() {
    for (int n = 0; n < kRowLength; ++n) {
      for (int k = 0; k <= n; ++k) {
        values[n][k] = k == 0 || k == n ? 1 : values[n - 1][k - 1] + values[n - 1][k];
        inverses[n][k] = 1 / values[n][k];
      }
    }
  }
};
constexpr PascalTriangle kPascal;

/// The sum of C(n, k) c[k] s^k (1 - s)^(n - k) and its derivative, by Horner's rule in 1 - s.
double Evaluate(const BernsteinPolynomial& polynomial, double s, double& slope) {
  const int last = polynomial.degree - 1;
  const double* c = polynomial.coefficients.data();
  const double* binomials = Binomials(last);
  const double rest = 1 - s;
  double left = c[0];
  double right = c[1];
  double power = 1;
  for (int k = 1; k <= last; ++k) {
    power *= s;
    const double factor = binomials[k] * power;
    left = left * rest + factor * c[k];
    right = right * rest + factor * c[k + 1];
  }
  slope = polynomial.degree * (right - left);
  return rest * left + s * right;
}

/// Bounds the number of roots, and has its parity.
int CountSignChanges(const BernsteinPolynomial& polynomial) {
  const double* c = polynomial.coefficients.data();
  int count = 0;
  for (int k = 0; k < polynomial.degree; ++k) count += (c[k] < 0) != (c[k + 1] < 0);
  return count;
}

/// A root of a polynomial whose ends have opposite signs.
double SolveSignChange(const BernsteinPolynomial& polynomial) {
  const double* c = polynomial.coefficients.data();
  int k = 0;
  while ((c[k] < 0) == (c[k + 1] < 0)) ++k;
  const double polygonRoot = (k + c[k] / (c[k] - c[k + 1])) / polynomial.degree;
  const auto function = [&](double s, double& slope) { return Evaluate(polynomial, s, slope); };
  // A null end counts as positive, as in the count. Handed over as zero it would be taken for the
  // root, although the change of sign may lie inside, as where a root falls on a halving point.
  const auto countedSign = [](double value) {
    return value == 0 ? std::numeric_limits<double>::denorm_min() : value;
  };
  return FindBracketedRootByNewton(function, 0, 1, countedSign(c[0]),
                                   countedSign(c[polynomial.degree]), polygonRoot, kLastStep)
      .x;
}

/// De Casteljau's algorithm at 1/2.
void Halve(const BernsteinPolynomial& whole, BernsteinPolynomial& low, BernsteinPolynomial& high) {
  const int degree = low.degree = high.degree = whole.degree;
  double* c = high.coefficients.data();
  std::copy_n(whole.coefficients.data(), degree + 1, c);
  for (int level = 0; level <= degree; ++level) {
    low.coefficients[level] = c[0];
    for (int k = 0; k < degree - level; ++k) c[k] = 0.5 * (c[k] + c[k + 1]);
  }
}

void Isolate(const BernsteinPolynomial& polynomial, double low, double high, int depth,
             SignChanges& found) {
  const int changes = CountSignChanges(polynomial);
  if (changes == 0 || found.count == kMaxBernsteinDegree) return;
  if (changes == 1 || depth == kMaxHalvings) {
    if (changes % 2 == 0) return;
    found.roots[found.count++] = {AtRatio(low, high, SolveSignChange(polynomial)),
                                  polynomial.coefficients[0] < 0};
    return;
  }
  BernsteinPolynomial lowHalf;
  BernsteinPolynomial highHalf;
  Halve(polynomial, lowHalf, highHalf);
  const double middle = 0.5 * (low + high);
  Isolate(lowHalf, low, middle, depth + 1, found);
  Isolate(highHalf, middle, high, depth + 1, found);
}

}  // namespace

const double* Binomials(int n) { return kPascal.values[n]; }
const double* InverseBinomials(int n) { return kPascal.inverses[n]; }

SignChanges FindSignChanges(const BernsteinPolynomial& polynomial) {
  SignChanges found;
  Isolate(polynomial, 0, 1, 0, found);
  return found;
}

}  // namespace galvorn::analysis
