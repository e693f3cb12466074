/*
 * Works on the parameters of curves: it fits a parabola to three points, measures speed and
 * curvature at given parameters, shares knots out among break intervals, and stretches parameters
 * until they fill their arcs. Results go into arrays of the caller, which have to be large enough,
 * and a required array that is null raises. The reframing is the one part with steps that depend
 * on each other: its thresholds come from ReframeNarrowness and ReframeSnapDistance, and it needs
 * the spread of each arc before it can move a parameter.
 */
#include "galvorn/core/numerics/parameters.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/differential_geometry.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

constexpr double kFormerNarrowRange = 1e-4;
constexpr double kKnotSnapDistance = 1e-8;

/// The extremes of the parameters that lie in one arc.
struct Spread {
  double low;
  double high;

  void Include(double t) {
    low = std::min(low, t);
    high = std::max(high, t);
  }
};

/// Moves a parameter onto a knot of its arc that is that near; it then bounds the arc beyond too.
void SnapToKnot(double& t, int arcIndex, const double* knots, double distance,
                std::vector<Spread>& spreads) {
  if (t <= knots[arcIndex] + distance) {
    t = knots[arcIndex];
    if (arcIndex > 0) spreads[arcIndex - 1].high = std::max(spreads[arcIndex - 1].high, t);
  }
  if (t >= knots[arcIndex + 1] - distance) {
    t = knots[arcIndex + 1];
    if (arcIndex + 1 < std::ssize(spreads)) {
      spreads[arcIndex + 1].low = std::min(spreads[arcIndex + 1].low, t);
    }
  }
}

}  // namespace

// The middle point is taken to lie halfway in x: only its y is read. The first and the last x must
// differ, since their distance is a divisor.
void CreateParabola(const double first[2], const double middle[2], const double last[2],
                    double coefficients[3], int option) {
  if (!coefficients) QelVyrRaiseNull();

  // y = a s^2 + b s + y0, with s from 0 at the first point to 1 at the last.
  const double y0 = first[1];
  double a = 2 * last[1] - 4 * middle[1] + 2 * y0;
  double b = 4 * middle[1] - last[1] - 3 * y0;
  const bool hasInnerMinimum = b < 0 && 2 * a + b > 0;
  // With option 1, a parabola that dips to zero or below between the ends is replaced by one that
  // keeps the end values and, when these are not negative, just touches zero. For the values 1,
  // -1, 1, a = 8 and b = -8 become 4 and -4, which gives (2s - 1)^2.
  if (option == 1 && hasInnerMinimum && b * b - 4 * a * y0 >= 0) {
    const double geometricMean = std::sqrt(std::abs(y0 * last[1]));
    a = y0 + last[1] + 2 * geometricMean;
    b = -2 * y0 - 2 * geometricMean;
  }

  const double x0 = first[0];
  const double width = last[0] - x0;
  // Substitutes s = (x - x0) / width; the coefficients are stored from the square down to the
  // constant.
  coefficients[0] = a / (width * width);
  coefficients[1] = b / width - 2 * coefficients[0] * x0;
  coefficients[2] = coefficients[0] * x0 * x0 - b * x0 / width + y0;
}

void EvalParams(const QelFrFNurbsMultiForm& multiform, int count, const double* params,
                double* speeds, double* curvatures) {
  if (!params || !speeds || !curvatures) QelVyrRaiseNull();
  for (int i = 0; i < count; ++i) {
    QelMathVector first, second;
    multiform.EvalAtParameter(params[i], QelEvalUpToOrder(2), nullptr, &first, &second);
    speeds[i] = first.Norm();
    curvatures[i] = Curvature(first, second);
  }
}

void GetNumberOfSegmentsForBreakPointInterval(const QelKnotVector* knotVector, const double* breaks,
                                              int breakCount, int* counts, int arcCount,
                                              double* values) {
  if (!knotVector || !counts || !values || (breakCount > 0 && !breaks)) QelVyrRaiseNull();
  const double* knots = knotVector->GetKnots();
  const int knotCount = knotVector->GetNumberOfKnots();
  // Each interval has a block of this size in `values`, so the caller provides breakCount + 1
  // blocks and as many counts. The breaks must ascend, because `next` only moves forward.
  const int blockSize = 2 * arcCount + 2;

  int next = 1;  // the first knot that no interval has taken
  double* block = values;
  block[0] = knots[0];
  for (int i = 0; i < breakCount; ++i) {
    const double cut = breaks[i];
    int count = 0;
    while (next < knotCount && knots[next] < cut) block[++count] = knots[next++];
    // The knot nearest to the break gives way to it, so no arc is added. With knots 0, 1, 2, 3, a
    // break at 1.4 replaces 1 and gives 0, 1.4 and 1.4, 2, 3; a break at 1.6 replaces 2 and gives
    // 0, 1, 1.6 and 1.6, 3.
    if (next < knotCount && std::abs(knots[next] - cut) < std::abs(knots[next - 1] - cut)) {
      ++count;
      ++next;
    }
    block[count] = cut;
    counts[i] = count;
    block += blockSize;
    block[0] = cut;
  }
  counts[breakCount] = arcCount - (next - 1);
  std::copy(knots + next, knots + knotCount, block + 1);
}

double ReframeNarrowness(const QelTolerance& tolerance,
                         const QelSoftwareConfiguration* configuration) {
  return GetVyrLevel(configuration) >= QelVyrVersionLevel_Interprox_StabilizeAtKnotParameter
             ? tolerance.GetNoiseLength()
             : kFormerNarrowRange * tolerance.GetScale();
}

double ReframeSnapDistance(const QelTolerance& tolerance,
                           const QelSoftwareConfiguration* configuration) {
  // Capped by the narrowness, so that snapping never reaches farther than the width below which an
  // arc counts as narrow.
  return std::min(kKnotSnapDistance * tolerance.GetScale(),
                  ReframeNarrowness(tolerance, configuration));
}

void ReframeParams(const QelTolerance& tolerance, const QelSoftwareConfiguration* configuration,
                   const QelKnotVector* knotVector, int count, double* params,
                   NarrowArcs narrowArcs) {
  if (!knotVector || (count > 0 && !params)) QelVyrRaiseNull();
  const std::span<double> parameters(params, std::max(count, 0));
  const double* knots = knotVector->GetKnots();
  const bool snaps =
      GetVyrLevel(configuration) >= QelVyrVersionLevel_Interprox_StabilizeAtKnotParameter;
  const double narrow = ReframeNarrowness(tolerance, configuration);
  const double snapDistance = ReframeSnapDistance(tolerance, configuration);

  // Each spread starts inverted, from the last knot to the first. An arc without parameters thus
  // keeps the width of the whole knot range and is not mistaken for a narrow one.
  std::vector<Spread> spreads(knotVector->GetNumberOfArcs(),
                              {knotVector->GetLastKnot(), knotVector->GetFirstKnot()});
  for (double& t : parameters) {
    const int arcIndex = knotVector->SearchArcFromParameter(t) - 1;
    if (snaps) SnapToKnot(t, arcIndex, knots, snapDistance, spreads);
    spreads[arcIndex].Include(t);
  }
  const auto isNarrow = [narrow](const Spread& spread) {
    // Written as a negation so that a width that is not a number counts as narrow too.
    return !(std::abs(spread.low - spread.high) >= narrow);
  };
  if (narrowArcs == NarrowArcs::kRefused) {
    for (const Spread& spread : spreads) {
      if (!isNarrow(spread)) continue;
      throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "Fit",
                                "L'element objectif a un domaine de parametres trop etroit ");
    }
  }
  // The arc is searched again because snapping may have moved the parameter onto a knot. Both arcs
  // at that knot have it in their spread, so either answer maps it to the knot. In an arc [0, 1],
  // the parameters 0.2, 0.5, 0.8 become 0, 0.5, 1; those of a narrow arc are not stretched.
  for (double& t : parameters) {
    const int arcIndex = knotVector->SearchArcFromParameter(t) - 1;
    const Spread& spread = spreads[arcIndex];
    if (isNarrow(spread)) continue;
    t = std::lerp(knots[arcIndex], knots[arcIndex + 1],
                  (t - spread.low) / (spread.high - spread.low));
  }
}

}  // namespace galvorn
