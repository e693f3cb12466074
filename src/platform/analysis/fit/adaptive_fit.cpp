#include "platform/analysis/fit/adaptive_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/invalid_value.h"
#include "platform/analysis/fit/fit_samples.h"
#include "platform/analysis/fit/knot_plan.h"
#include "platform/analysis/fit/least_squares_spline.h"

namespace galvorn::analysis {
namespace {

/// Every pass adds knots, most of them many: an ordinary fit takes fewer than ten.
constexpr int kMaxPasses = 200;

/// The point and the derivatives that a fit reproduces at each end.
class FitEndData {
 public:
  FitEndData(const FitProblem& problem, int degree) : _Width(problem.Width()) {
    const int highest = std::min(problem.maxOrder, degree);
    _StartOrder = std::clamp(problem.settings.startOrder, -1, highest);
    _EndOrder = std::clamp(problem.settings.endOrder, -1, highest);
    _Start = EvaluateChecked(problem, problem.range.GetStart(), _StartOrder);
    _End = EvaluateChecked(problem, problem.range.GetEnd(), _EndOrder);
  }

  int PoleCount() const { return _StartOrder + _EndOrder + 2; }

  /// Fits the samples under as many of the conditions as the knots have poles for.
  QelSpline Fit(const QelKnotVector& knots, FitSamples& samples) const {
    int startOrder = _StartOrder;
    int endOrder = _EndOrder;
    LowerEndOrders(knots.GetNumberOfControlPoints(), startOrder, endOrder);
    return samples.Fit(knots, std::span(_Start).first((startOrder + 1) * _Width),
                       std::span(_End).first((endOrder + 1) * _Width));
  }

 private:
  int _Width;
  int _StartOrder;
  int _EndOrder;
  std::vector<double> _Start;
  std::vector<double> _End;
};

bool AllSpansPass(const std::vector<double>& excesses) {
  return *std::max_element(excesses.begin(), excesses.end()) <= 1;
}

/// Where the problem asks it, watches the worst excess of the passes: a pass that leaves it no
/// better than half the best one reached has stopped gaining, and the spans it fails may lie at the
/// noise of the function, which no knot brings lower.
class GainWatch {
 public:
  explicit GainWatch(const FitSettings& settings) : _IsOn(settings.judgesAboveNoise) {}

  /// True when the samples judge more coarsely from now on: the knots so far were chosen against a
  /// finer measure, and the watch starts again.
  bool JudgesCoarser(FitSamples& samples, const std::vector<double>& excesses) {
    if (!_IsOn) return false;
    const double worst = *std::max_element(excesses.begin(), excesses.end());
    const bool hasStalled = worst > 1 && worst > kStall * _Best;
    _Best = std::min(_Best, worst);
    if (!hasStalled || !samples.JudgeAboveNoise(excesses)) return false;
    _Best = std::numeric_limits<double>::infinity();
    return true;
  }

 private:
  static constexpr double kStall = 0.5;

  bool _IsOn;
  double _Best = std::numeric_limits<double>::infinity();
};

/// The result of a fit that may miss its tolerance.
FitResult Concluded(QelSpline spline, FitSamples& samples) {
  std::vector<double> excesses = samples.MeasureSpans(spline, FitSamples::Effort::kEverySample);
  std::vector<double> deviations = samples.RefinePeaks(excesses);
  return {std::move(spline), std::move(deviations)};
}

FitResult FitOnImposedKnots(const FitProblem& problem) {
  QelKnotVector imposed = *problem.settings.knots;
  imposed.RemovePeriodicity();
  const int degree = RequireFitDegree(imposed.GetDegree());
  QelKnotVector mapped = imposed;
  mapped.ChangeParametricSpace(problem.range.GetStart(), problem.range.GetEnd());

  FitSamples samples(problem, degree);
  FitResult result = Concluded(FitEndData(problem, degree).Fit(mapped, samples), samples);
  result.spline.knots = imposed;
  return result;
}

FitResult FitOnFreeKnots(const FitProblem& problem) {
  const int degree = RequireFitDegree(problem.settings.degree);
  const FitEndData ends(problem, degree);
  FitSamples samples(problem, degree);
  std::optional<KnotPlan> plan;
  const auto startPlan = [&] {
    plan.emplace(problem);
    plan->ProvidePoles(ends.PoleCount());
  };
  startPlan();
  GainWatch watch(problem.settings);

  for (int pass = 1;; ++pass) {
    QelSpline spline = ends.Fit(plan->Knots(), samples);
    std::vector<double> excesses = samples.MeasureSpans(spline, FitSamples::Effort::kUntilFailure);
    // Knots added against a measure finer than the noise are dropped: the coarser one needs fewer.
    if (pass < kMaxPasses && watch.JudgesCoarser(samples, excesses)) {
      startPlan();
      continue;
    }
    if (AllSpansPass(excesses)) {
      std::vector<double> deviations = samples.RefinePeaks(excesses);
      if (AllSpansPass(excesses)) return {std::move(spline), std::move(deviations)};
    }
    if (pass == kMaxPasses || !plan->Refine(excesses)) return Concluded(std::move(spline), samples);
  }
}

}  // namespace

double FitElement::Distance(const double* a, const double* b) const {
  if (support) return support->EvalPoint({a[0], a[1]}).DistanceTo(support->EvalPoint({b[0], b[1]}));
  double square = 0;
  for (int c = 0; c < dimension; ++c) square += (a[c] - b[c]) * (a[c] - b[c]);
  return std::sqrt(square);
}

int FitProblem::Width() const {
  int width = 0;
  for (const FitElement& element : elements) width += element.dimension;
  return width;
}

double FitResult::MaxDeviation() const {
  return *std::max_element(deviations.begin(), deviations.end());
}

FitResult FitAdaptively(const FitProblem& problem) {
  const double length = problem.range.GetLength();
  QelMathRequire(std::isfinite(length) && length > 0, "interval", [&] {
    return QelDescribeValue("[%s, %s] is not a finite interval of some length",
                            QelNumberText(problem.range.GetStart()).c_str(),
                            QelNumberText(problem.range.GetEnd()).c_str());
  });
  for (const FitElement& element : problem.elements) RequireFitTolerance(element.tolerance);
  return problem.settings.knots ? FitOnImposedKnots(problem) : FitOnFreeKnots(problem);
}

int RequireFitDegree(int degree) {
  QelRequireBetween(degree, 1, kMaxFitDegree, "degree", QelInputErrorClass::kMath);
  return degree;
}

int RequireArcLimit(int count) {
  QelRequireAtLeast(count, 1, "number of arcs", QelInputErrorClass::kMath);
  return count;
}

double RequireFitTolerance(double tolerance) {
  QelRequirePositive(tolerance, "tolerance", QelInputErrorClass::kMath);
  return tolerance;
}

}  // namespace galvorn::analysis
