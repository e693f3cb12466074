/*
 * Integrates a system of first-order differential equations with steps of adaptive length, then
 * answers values between the points found. Solve tries steps, keeps those whose estimated error is
 * small enough and records a point after each. The sampler's Init runs Solve and stores its points
 * in ascending order of parameter, and Eval takes one fresh step from a stored point to the
 * parameter asked for. Both rely on TakeStep, which expects the derivative at its start in the
 * first row of the stages. Init has to come before Eval.
 */
#include "galvorn/platform/numerics/solver/differential_system.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "platform/numerics/function/compound.h"
#include "platform/numerics/function/rows.h"

namespace galvorn {
namespace {

using numerics::Row;

// The Dormand-Prince pair. The last row of weights gives the result, so the last stage is the
// derivative there.
constexpr int kStages = 7;
// Shares of the step at which the stages are evaluated. For a step from 2 to 4 the third stage
// lies at 2 + 0.3 * 2 = 2.6.
constexpr double kTimes[kStages] = {0.0, 1.0 / 5, 3.0 / 10, 4.0 / 5, 8.0 / 9, 1.0, 1.0};
// Row k has weights only for the stages before k, so the stages can be computed in order. Each row
// sums to its entry in kTimes: 3/40 + 9/40 = 3/10.
constexpr double kWeights[kStages][kStages] = {
    {},
    {1.0 / 5},
    {3.0 / 40, 9.0 / 40},
    {44.0 / 45, -56.0 / 15, 32.0 / 9},
    {19372.0 / 6561, -25360.0 / 2187, 64448.0 / 6561, -212.0 / 729},
    {9017.0 / 3168, -355.0 / 33, 46732.0 / 5247, 49.0 / 176, -5103.0 / 18656},
    {35.0 / 384, 0.0, 500.0 / 1113, 125.0 / 192, -2187.0 / 6784, 11.0 / 84}};
// The difference between the two results of the pair, as weights. They sum to zero, so a constant
// derivative gives an estimate of zero up to rounding.
constexpr double kErrorWeights[kStages] = {
    71.0 / 57600, 0.0, -71.0 / 16695, 71.0 / 1920, -17253.0 / 339200, 22.0 / 525, -1.0 / 40};

// Solve multiplies this by the scale of the tolerance: at scale 1000 a step may have an estimated
// error of 1e-4.
constexpr double kStepError = 1e-7;  // at scale 1
constexpr double kGreatestStepRatio = 1.0 / 16;
// A step rejected at or below this share of the range ends the solve: over a range of 10, that is
// a length of 1e-9.
constexpr double kLeastStepRatio = 1e-10;
// Rejected attempts count as well as accepted ones.
constexpr int kMostSteps = 100000;

double CombineStages(const double* weights, const Row& stages, int dimension, int i) {
  double sum = 0.0;
  for (int k = 0; k < kStages; ++k) {
    // The skip does more than save time. Rows of later stages still hold values of an earlier
    // step, and zero times an infinite one would make the sum NaN.
    if (weights[k] != 0.0) sum += weights[k] * stages[k * dimension + i];
  }
  return sum;
}

/// One step from (x, t) to `end`; it answers the estimated error. The first stage, the derivative
/// at x, is given.
double TakeStep(const QelMathDifferentialSystem& system, const double* x, double t, double end,
                Row& stages, double* result) {
  const int n = system.GetDimension();
  const double h = end - t;
  for (int k = 1; k < kStages; ++k) {
    // The result doubles as scratch for the point of each stage, so it must not overlap x. The
    // last pass leaves the end of the step in it.
    for (int i = 0; i < n; ++i) result[i] = x[i] + h * CombineStages(kWeights[k], stages, n, i);
    system.ComputeDerivatives(result, std::lerp(t, end, kTimes[k]), &stages[k * n]);
  }
  return numerics::Largest3DNorm(
      n, [&](int i) { return h * CombineStages(kErrorWeights, stages, n, i); });
}

bool IsInside(const QelMathIntervalND& domain, const Row& x) {
  for (int i = 0; i < domain.GetDimension(); ++i) {
    if (!domain.GetInterval(i).Contains(x[i])) return false;
  }
  return true;
}

/// The end of a step of at most that length. The last two are evened out.
double ChooseEnd(double t, double last, double step) {
  // With 1.5 left and a step of 1, the end is 0.75 away, which leaves 0.75 rather than a sliver of
  // 0.5. Answering `last` itself, not a sum, lets Solve compare t with t1 exactly.
  const double remainder = std::abs(last - t);
  return remainder <= step ? last : t + std::copysign(std::min(step, 0.5 * remainder), last - t);
}

}  // namespace

QelMathDifferentialSystem::QelMathDifferentialSystem(int dimension, const QelTolerance& tolerance,
                                                     const QelSoftwareConfiguration* /*unused*/)
    : _Dimension(dimension), _Scale(tolerance.GetScale()) {
  QelRequireAtLeast(dimension, 1, "dimension", QelInputErrorClass::kMath);
}

QelMathDiagnostic QelMathDifferentialSystem::Solve(const double* start, double t0, double t1,
                                                   const QelMathIntervalND& domain,
                                                   QelMathSetOfPointsND& points,
                                                   QelMathSetOfPointsND& parameters,
                                                   QelMathSetOfPointsND& derivatives,
                                                   int& pointCount,
                                                   const QelMathAttrList* /*attributes*/) const {
  // The set of parameters is not checked here; the other dimensions must all match that of the
  // system.
  QelMathRequire(start && domain.GetDimension() == _Dimension &&
                     points.GetDimension() == _Dimension &&
                     derivatives.GetDimension() == _Dimension,
                 "dimension", [&] {
                   return QelDescribeValue(
                       "%s start, a domain of %d, points of %d and derivatives of %d, where the "
                       "system has %d",
                       start ? "a" : "a null", domain.GetDimension(), points.GetDimension(),
                       derivatives.GetDimension(), _Dimension);
                 });
  for (QelMathSetOfPointsND* set : {&points, &parameters, &derivatives}) set->RemoveAll();
  pointCount = 0;

  Row x(start, start + _Dimension);
  Row next(_Dimension);
  Row stages(static_cast<std::size_t>(kStages) * _Dimension);
  double t = t0;
  // Records x, t and the derivative in the first row of stages, so all three must belong to the
  // same point. A point outside the domain is not stored and ends the solve, while the points
  // before it stay in the sets.
  const auto record = [&] {
    if (!IsInside(domain, x) || !numerics::IsFinite(stages)) return false;
    points.AddPoint(x.data());
    parameters.AddPoint(t);
    derivatives.AddPoint(stages.data());
    ++pointCount;
    return true;
  };
  // TakeStep does not compute the first stage, so it is filled here for the first step.
  ComputeDerivatives(x.data(), t, stages.data());
  if (!record()) return QelMathKO;

  const double range = std::abs(t1 - t0);
  double step = kGreatestStepRatio * range;
  // When t0 equals t1 no step is taken, and the start alone is a complete result.
  for (int i = 0; i < kMostSteps && t != t1; ++i) {
    const double end = ChooseEnd(t, t1, step);
    const double length = std::abs(end - t);
    // The error as a multiple of the permitted one: up to 1 the step is accepted.
    const double excess =
        TakeStep(*this, x.data(), t, end, stages, next.data()) / (kStepError * _Scale);
    if (!numerics::IsFinite(stages)) return QelMathKO;
    // The exponent fits an error that grows with the fifth power of the length. An excess of 32
    // gives 0.9 * 0.5 = 0.45 of the length, and an excess of 0 gives an infinite power, which the
    // clamp turns into 4.
    step = std::min(length * std::clamp(0.9 * std::pow(excess, -0.2), 0.2, 4.0),
                    kGreatestStepRatio * range);
    if (excess > 1.0) {
      if (length <= kLeastStepRatio * range) return QelMathKO;
      // x, t and the first stage are unchanged, so the next pass retries from the same point with
      // the shorter step.
      continue;
    }
    x.swap(next);
    t = end;
    // The last stage is the derivative at the new point and becomes the first stage of the next
    // step, which saves an evaluation. It must be in place before record, which stores that row.
    std::copy_n(stages.end() - _Dimension, _Dimension, stages.begin());
    if (!record()) return QelMathKO;
  }
  return t == t1 ? QelMathOK : QelMathIterationLimit;
}

QelMathDifferentialSampler::QelMathDifferentialSampler(QelSoftwareConfiguration* configuration,
                                                       int functionCount, int unknownCount,
                                                       const QelMathDifferentialSystem* system,
                                                       const QelTolerance& tolerance)
    : QelMathVectorialFunctionX(configuration, functionCount, tolerance),
      _System(system),
      _Stages(static_cast<std::size_t>(kStages) * functionCount),
      _Point(functionCount) {
  // The unknowns are the functions themselves, so both counts must equal the dimension of the
  // system.
  QelMathRequire(system && functionCount == system->GetDimension() && unknownCount == functionCount,
                 "system", [&] {
                   return system ? QelDescribeValue(
                                       "%d functions and %d unknowns, where the "
                                       "system has %d of each",
                                       functionCount, unknownCount, system->GetDimension())
                                 : std::string("null, where a system is needed");
                 });
}

QelMathDiagnostic QelMathDifferentialSampler::Init(const double* start, double t0, double t1,
                                                   const QelMathIntervalND& domain,
                                                   const QelMathAttrList* attributes) {
  const int n = GetNumberOfFunctions();
  QelMathSetOfPointsND points(n), parameters(1), derivatives(n);
  int count = 0;
  const QelMathDiagnostic diagnostic =
      _System->Solve(start, t0, t1, domain, points, parameters, derivatives, count, attributes);
  // A solve towards lower parameters stores them in descending order. Eval searches an ascending
  // list, and the domain needs its lower bound first.
  if (t1 < t0) {
    points.Invert();
    parameters.Invert();
  }
  // Points are kept even when the diagnostic is not OK. The domain then covers just the part that
  // was solved.
  _Parameters.assign(parameters.GetCoords(), parameters.GetCoords() + count);
  _Points.assign(points.GetCoords(), points.GetCoords() + static_cast<std::ptrdiff_t>(count) * n);
  if (count > 0) SetDomain({_Parameters.front(), _Parameters.back()});
  return diagnostic;
}

void QelMathDifferentialSampler::CopyParameters(QelMathSetOfPointsND& parameters) const {
  parameters.RemoveAll();
  for (const double t : _Parameters) parameters.AddPoint(t);
}

void QelMathDifferentialSampler::Eval(double t, double* f) const {
  QelMathRequire(!_Parameters.empty(), "sampler without Init",
                 "evaluated before Init, where Init comes first");
  // The search skips the first parameter, so a t below it still gets rank 0. With parameters 0, 1
  // and 2, t = 1 gives rank 1 and t = 2.5 gives rank 2, a step beyond the last point.
  const auto rank =
      std::upper_bound(_Parameters.begin() + 1, _Parameters.end(), t) - _Parameters.begin() - 1;
  const double* stored = &_Points[rank * GetNumberOfFunctions()];
  // Only the points are stored, so the first stage is computed again. The stages go to a member
  // although Eval is const, so calls on one sampler must not overlap.
  _System->ComputeDerivatives(stored, _Parameters[rank], _Stages.data());
  TakeStep(*_System, stored, _Parameters[rank], t, _Stages, f);
}

void QelMathDifferentialSampler::EvalFirstDeriv(double t, double* df) const {
  // The derivative comes from the system at the evaluated point, not from differences of values.
  Eval(t, _Point.data());
  _System->ComputeDerivatives(_Point.data(), t, df);
}

bool QelMathDifferentialSampler::IsOption(int mask) const { return numerics::IsUpToOrder(mask, 1); }

}  // namespace galvorn
