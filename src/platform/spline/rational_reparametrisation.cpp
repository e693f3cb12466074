#include "galvorn/platform/spline/rational_reparametrisation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"

namespace galvorn {

void QelReparametriseRationally(QelMathNurbsMultiForm& forms, double rho) {
  QelMathRequire(std::isfinite(rho) && rho > 0.0, "rational change of parameter", [&] {
    return QelDescribeValue("rho %s is not finite and above 0", QelNumberText(rho).c_str());
  });
  const QelKnotVector* vector = forms.GetKnotVector();
  QelMathRequire(vector != nullptr && !vector->IsPeriodic(), "rational change of parameter",
                 "periodic or without knots, where a multiform on an open knot vector is needed");
  if (rho == 1.0) return;
  const QelKnotVector knots = *vector;
  const int p = knots.GetDegree();
  const int poles = knots.GetNumberOfControlPoints();
  const int count = forms.GetNumberOfForms();
  const double a = knots.GetFirstKnot(), b = knots.GetLastKnot();
  // The flat knots under the inverse map s(u) = rho u / (1 - u + rho u), ends kept exact, and the
  // factor of each.
  std::vector<double> flat, factors;
  for (const double t : knots.GetFlatKnots()) {
    const double u = (t - a) / (b - a);
    const double s = rho * u / (1.0 - u + rho * u);
    flat.push_back(t == a ? a : t == b ? b : a + (b - a) * s);
    factors.push_back(t == a ? rho : t == b ? 1.0 : rho + (1.0 - rho) * s);
  }
  std::vector<double> weights(static_cast<std::size_t>(poles) * count);
  for (int i = 0; i < poles; ++i) {
    double factor = 1.0;
    for (int k = i + 1; k <= i + p; ++k) factor *= factors[k];
    for (int f = 1; f <= count; ++f) {
      weights[static_cast<std::size_t>(i) * count + (f - 1)] =
          forms.GetOneWeight(i + 1, f) * factor;
    }
  }
  forms.SetKnotVector(QelKnotVector::CreateFromFlatKnots(p, flat, knots.GetTolerance()));
  forms.SetWeights(weights.data());
}

namespace {

// The natural logarithm of the ratio of the largest weight to the smallest once the form is
// reparametrised with `rho`, without changing it.
double WeightSpread(const QelMathNurbsMultiForm& form, double rho) {
  const QelKnotVector& knots = *form.GetKnotVector();
  const int p = knots.GetDegree();
  const double a = knots.GetFirstKnot(), b = knots.GetLastKnot();
  std::vector<double> logFactors;
  for (const double t : knots.GetFlatKnots()) {
    const double u = (t - a) / (b - a);
    const double s = rho * u / (1.0 - u + rho * u);
    logFactors.push_back(std::log(t == a ? rho : t == b ? 1.0 : rho + (1.0 - rho) * s));
  }
  double low = 1e300, high = -1e300;
  for (int i = 0; i < knots.GetNumberOfControlPoints(); ++i) {
    double w = std::log(form.GetOneWeight(i + 1));
    for (int k = i + 1; k <= i + p; ++k) w += logFactors[k];
    low = std::min(low, w);
    high = std::max(high, w);
  }
  return high - low;
}

}  // namespace

double QelWeightsEveningRatio(const QelMathNurbsMultiForm& form) {
  const QelKnotVector* knots = form.GetKnotVector();
  if (knots == nullptr || !form.IsRational() || knots->IsPeriodic() || knots->GetDegree() < 1 ||
      form.GetNumberOfForms() != 1) {
    return 1.0;
  }
  const int poles = knots->GetNumberOfControlPoints();
  for (int i = 1; i <= poles; ++i) {
    if (!(form.GetOneWeight(i) > 0.0)) return 1.0;
  }
  // Golden sections of log rho over a millionth to a million, 80 of them. They find the least,
  // not a local one: with x = log rho, the factor a knot of share u gives is
  // g_u(x) = -log((1 - u) e^-x + u), whose slope falls as u grows, and pole i takes those of the
  // flat knots i + 1 to i + p; so for i < j the difference of log-weights l_i - l_j, paired knot k
  // with knot k + j - i, never falls as x grows. The spread, the largest of l_i - l_j over i < j
  // or of l_j - l_i, is then the larger of a function that never falls and one that never rises:
  // it falls, then rises, with one least (a flat stretch at most), kinked where the largest or the
  // smallest weight changes pole.
  constexpr double kGolden = 0.6180339887498949;
  double low = std::log(1e-6), high = std::log(1e6);
  double x1 = high - kGolden * (high - low), x2 = low + kGolden * (high - low);
  double f1 = WeightSpread(form, std::exp(x1)), f2 = WeightSpread(form, std::exp(x2));
  for (int step = 0; step < 80; ++step) {
    if (f1 <= f2) {
      high = x2, x2 = x1, f2 = f1;
      x1 = high - kGolden * (high - low);
      f1 = WeightSpread(form, std::exp(x1));
    } else {
      low = x1, x1 = x2, f1 = f2;
      x2 = low + kGolden * (high - low);
      f2 = WeightSpread(form, std::exp(x2));
    }
  }
  const double rho = std::exp(f1 <= f2 ? x1 : x2);
  const double noise = QelGetDefaultTolerance().GetNoiseRatio();
  // A change that evens the weights no better than the noise leaves the form as it was.
  if (!(WeightSpread(form, rho) < WeightSpread(form, 1.0) - noise)) return 1.0;
  return rho;
}

bool QelEvenTheWeights(QelMathNurbsMultiForm& form) {
  const double rho = QelWeightsEveningRatio(form);
  if (rho == 1.0) return false;
  QelReparametriseRationally(form, rho);
  return true;
}

}  // namespace galvorn
