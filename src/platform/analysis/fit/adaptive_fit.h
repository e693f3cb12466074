#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/spline/spline.h"

namespace galvorn::analysis {

/// Consecutive coordinates of a fit that are measured together.
struct FitElement {
  int dimension = 3;
  double tolerance = 0;
  /// No split makes a span that is shorter on this element.
  double minSpanLength = 0;
  /// When set, the two coordinates are (u, v), and lengths are those of their image on it.
  const QelSurface* support = nullptr;

  /// The distance between two values.
  double Distance(const double* a, const double* b) const;
};

/// What a caller may choose of a fit, with the defaults of the operators.
struct FitSettings {
  int degree = 5;
  int maxArcs = 256;
  /// The derivatives reproduced at each end; -1 leaves it free.
  int startOrder = 2;
  int endOrder = 2;
  int internalContinuity = 2;
  std::vector<double> mandatoryCuts;
  std::vector<double> preferredCuts;
  /// When set, the one fit is made on these knots, onto which the range is mapped.
  std::optional<QelKnotVector> knots;
  /// When set, a pass of the free knots that stops gaining judges the spans no finer than the noise
  /// of the function beside their worst samples (`FitSamples::JudgeAboveNoise`).
  bool judgesAboveNoise = false;
};

/// A function of one parameter to be followed by a polynomial spline.
struct FitProblem {
  QelMathInterval range;
  std::vector<FitElement> elements;
  /// (t, order, out) writes the coordinates of all elements, then their derivatives, order after
  /// order. t lies in the range, and derivatives at its ends are taken from inside.
  std::function<void(double, int, double*)> evaluate;
  /// The highest order that `evaluate` gives.
  int maxOrder = 2;
  /// Where the function may be less smooth, in any order.
  std::vector<double> breaks;
  FitSettings settings;

  /// The number of coordinates.
  int Width() const;
};

struct FitResult {
  QelSpline spline;
  /// For each element, a bound on the distance at equal parameters.
  std::vector<double> deviations;

  double MaxDeviation() const;
};

/// Fits by least squares, and adds knots where an element misses its tolerance, until none does or
/// a limit binds. An empty range, a bad setting and a value that is not finite raise.
FitResult FitAdaptively(const FitProblem& problem);

/// The refusals of the settings; each answers its value.
int RequireFitDegree(int degree);
int RequireArcLimit(int count);
double RequireFitTolerance(double tolerance);

}  // namespace galvorn::analysis
