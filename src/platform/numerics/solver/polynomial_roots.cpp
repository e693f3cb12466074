// The roots of a derivative cut the interval into monotone pieces, each with at most one root. So
// the roots are found from the highest derivative down, and nothing divides by a coefficient.

#include <algorithm>
#include <cmath>

#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "platform/numerics/solver/sampling.h"

namespace galvorn {
namespace {

using numerics::HaveOppositeSigns;
using numerics::Sample;

/// p(x), or 0 when that is within the rounding of Horner's scheme.
double EvalBeyondRounding(const QelMathPolynomX& p, double x) {
  // The magnitude runs the same scheme on absolute values, which bounds the rounding error even
  // where the terms cancel. For x^2 - 2x + 1 at 1 it is 1, 3, then 4, so a value up to 12 epsilon
  // counts as null.
  const double* c = p.GetCoefficients();
  const double t = x - p.GetOrigin();
  double value = 0.0;
  double magnitude = 0.0;
  for (int i = p.GetDegree(); i >= 0; --i) {
    value = value * t + c[i];
    magnitude = magnitude * std::abs(t) + std::abs(c[i]);
  }
  const double bound = (p.GetDegree() + 1) * numerics::kEpsilon * magnitude;
  // An infinite value has an infinite bound too, and without the finite check it would be taken
  // for a root.
  return std::isfinite(value) && std::abs(value) <= bound ? 0.0 : value;
}

// The samples must have values of opposite signs, which also keeps the secant's divisor from being
// 0.
double SolveMonotone(const QelMathPolynomX& p, const Sample& a, const Sample& b) {
  const auto f = [&p](double x, double& slope) {
    double value = 0.0;
    p.Eval(x, kEvalValue | kEvalFirstDeriv, &value, &slope);
    return value;
  };
  // Newton starts where the chord crosses 0: from (0, -1) and (2, 3) that is 0 + 2 * 0.25 = 0.5.
  const double secant = a.x + (b.x - a.x) * (a.value / (a.value - b.value));
  return FindBracketedRootByNewton(f, a.x, b.x, a.value, b.value, secant).x;
}

/// p at the ends of the interval and at the critical points between them.
std::vector<Sample> SampleMonotonePieces(const QelMathPolynomX& p, const QelMathInterval& interval);

/// Neighbouring samples that are all null are one root, unless they fill the interval.
void AppendNullRun(const std::vector<Sample>& samples, std::size_t first, std::size_t last,
                   std::vector<double>& roots) {
  // A run that touches an end of the interval is represented by that end, one that fills the
  // interval by both, and an inner one by its middle: null samples at 1 and 2 between others give
  // 1.5. The test on last keeps a lone sample from being listed twice.
  const bool holdsStart = first == 0;
  const bool holdsEnd = last + 1 == samples.size();
  if (holdsStart) roots.push_back(samples[first].x);
  if (holdsEnd && last > 0) roots.push_back(samples[last].x);
  if (!holdsStart && !holdsEnd) roots.push_back(0.5 * (samples[first].x + samples[last].x));
}

// Calls SampleMonotonePieces, which calls back with the derivative, so the recursion goes down one
// degree at a time. For x^2 - 1 on [-2, 2], the derivative's root 0 gives samples 3, -1, 3, and
// each sign change is solved for one root. Roots are appended in rising order.
void AppendRoots(const QelMathPolynomX& p, const QelMathInterval& interval,
                 std::vector<double>& roots) {
  const std::vector<Sample> samples = SampleMonotonePieces(p, interval);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].value == 0.0) {
      const std::size_t first = i;
      while (i + 1 < samples.size() && samples[i + 1].value == 0.0) ++i;
      AppendNullRun(samples, first, i, roots);
    } else if (i + 1 < samples.size() &&
               HaveOppositeSigns(samples[i].value, samples[i + 1].value)) {
      roots.push_back(SolveMonotone(p, samples[i], samples[i + 1]));
    }
  }
}

std::vector<Sample> SampleMonotonePieces(const QelMathPolynomX& p,
                                         const QelMathInterval& interval) {
  // Up to degree 1 the polynomial is monotone and its ends suffice, which ends the recursion.
  std::vector<double> bounds = {interval.GetStart()};
  if (p.GetDegree() > 1) AppendRoots(p.GetDerivative(), interval, bounds);
  bounds.push_back(interval.GetEnd());

  std::vector<Sample> samples;
  samples.reserve(bounds.size());
  for (const double x : bounds) {
    // A critical point that falls on an end, or on the one before, would make an empty piece. An
    // interval of no length gives a single sample.
    if (samples.empty() || x > samples.back().x) samples.push_back({x, EvalBeyondRounding(p, x)});
  }
  return samples;
}

bool IsFiniteOn(const QelMathPolynomX& p, const QelMathInterval& interval) {
  return numerics::IsSearchable(interval) && std::isfinite(p.Eval(interval.GetStart())) &&
         std::isfinite(p.Eval(interval.GetEnd()));
}

}  // namespace

// The roots are added to those already in the list, which stays as it was on failure.
QelMathDiagnostic QelMathPolynomX::Solve(const QelMathInterval& interval,
                                         std::vector<double>& roots) const {
  if (!IsFiniteOn(*this, interval)) return QelMathKO;
  AppendRoots(*this, interval, roots);
  return QelMathOK;
}

QelMathDiagnostic QelMathPolynomX::Solve(const QelMathInterval& interval,
                                         QelMathSetOfPointsND& roots,
                                         const QelMathAttrList* /*attributes*/,
                                         const QelSoftwareConfiguration* /*configuration*/) const {
  std::vector<double> found;
  const QelMathDiagnostic diagnostic = Solve(interval, found);
  for (const double root : found) roots.AddPoint(root);
  return diagnostic;
}

QelMathDiagnostic QelMathPolynomX::Solve(const QelMathInterval& interval,
                                         QelMathSetOfPointsND& roots,
                                         const QelTolerance& /*tolerance*/,
                                         const QelMathAttrScaleOption* /*scaleOption*/) const {
  return Solve(interval, roots);
}

// A constant is not monotone here, since its rise is 0. The slope is extreme at the ends or at its
// own critical points, so its signs there decide for the whole interval. A null slope is allowed:
// x^3 on [-1, 1] rises by 2 with slopes 3, 0, 3, and passes.
bool QelMathPolynomX::IsMonotone(const QelMathInterval& interval, const QelTolerance& /*tolerance*/,
                                 const QelMathAttrScaleOption* /*scaleOption*/,
                                 const QelSoftwareConfiguration* /*configuration*/) const {
  if (!IsFiniteOn(*this, interval)) return false;
  const double rise = Eval(interval.GetEnd()) - Eval(interval.GetStart());
  const std::vector<Sample> slopes = SampleMonotonePieces(GetDerivative(), interval);
  return rise != 0.0 && std::none_of(slopes.begin(), slopes.end(), [rise](const Sample& slope) {
           return HaveOppositeSigns(slope.value, rise);
         });
}

}  // namespace galvorn
