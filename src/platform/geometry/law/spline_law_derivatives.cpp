/*
 * Chooses the first and second derivatives that a spline law leaves open. Complete reduces the
 * points to spans with a length and a secant, then takes the slopes either from a cubic spline of
 * least bending or, for a monotone law, from a local rule on neighbouring secants. Second
 * derivatives follow from the cubics or are zero. Imposed derivatives are written over the result
 * at the end, so they win in both modes.
 */
#include "platform/geometry/law/spline_law_derivatives.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/numerics/matrix/band_symmetric_matrix.h"

namespace galvorn {
namespace {

using Conditions = std::vector<QelSplineLaw::Condition>;

/// A quintic piece without second derivatives is monotone up to this slope, in secants.
constexpr double kSteepestMonotoneSlope = 1.25;

struct Span {
  /// The second derivatives at the ends of the cubic with these end slopes.
  double StartBend(double d0, double d1) const { return (6 * secant - 4 * d0 - 2 * d1) / length; }
  // A rise from 0 to 1 over length 1 with flat ends is the cubic 3x^2 - 2x^3, which gives 6 at the
  // start and -6 at the end.
  double EndBend(double d0, double d1) const { return (2 * d0 + 4 * d1 - 6 * secant) / length; }

  double length;
  double secant;
};

/// The slopes of the cubic spline of least bending energy, which is natural at a free end.
std::vector<double> CubicSlopes(const std::vector<Span>& spans, const Conditions& conditions) {
  const int count = static_cast<int>(conditions.size());
  QelMathNxNBandSymMatrix matrix(count, 2);
  std::vector<double> slopes(count, 0.0);
  // Row i states that the cubics on both sides of point i have the same second derivative there;
  // at an end it states that this derivative is zero. With two free points both slopes become the
  // secant, a straight line.
  for (int i = 0; i + 1 < count; ++i) {
    const double stiffness = 1 / spans[i].length;
    matrix.AddToCoef(i, i + 1, stiffness);
    for (const int end : {i, i + 1}) {
      matrix.AddToCoef(end, end, 2 * stiffness);
      slopes[end] += 3 * stiffness * spans[i].secant;
    }
  }
  std::vector<int> isFree(count);
  for (int i = 0; i < count; ++i) {
    // The solver reads and answers in `slopes`, so a fixed entry must hold the imposed slope
    // itself instead of a right-hand side.
    isFree[i] = !conditions[i].firstDeriv;
    slopes[i] = conditions[i].firstDeriv.value_or(slopes[i]);
  }
  geometry_checks::Require(matrix.SolveCholesky(slopes.data(), isFree.data()) == QelMathOK,
                           "points of the law",
                           "their slopes solve no system: the spans or imposed slopes are not "
                           "finite");
  return slopes;
}

/// The cyclic system. The jump of the second derivative at the seam is affine in the slope there,
/// so two clamped splines give the slope that cancels it.
std::vector<double> CyclicSlopes(const std::vector<Span>& spans, Conditions conditions) {
  const auto clampedAt = [&](double slope) {
    conditions.front().firstDeriv = conditions.back().firstDeriv = slope;
    return CubicSlopes(spans, conditions);
  };
  const auto jumpAt = [&](double slope) {
    const std::vector<double> d = clampedAt(slope);
    return spans.back().EndBend(d[d.size() - 2], d.back()) - spans.front().StartBend(d[0], d[1]);
  };
  // Any slope other than zero would do as the second sample; the steepest secant keeps it in the
  // scale of the data, and 1 serves when all values are equal.
  double trial = 0;
  for (const Span& span : spans) trial = std::max(trial, std::abs(span.secant));
  if (trial == 0) trial = 1;
  const double jumpAtZero = jumpAt(0);
  // The zero of the line through both samples. Jumps of 6 at slope 0 and -2 at trial slope 2 give
  // 2 * 6 / 8 = 1.5.
  return clampedAt(trial * jumpAtZero / (jumpAtZero - jumpAt(trial)));
}

std::vector<double> CubicBends(const std::vector<Span>& spans, const Conditions& conditions,
                               const std::vector<double>& d, bool periodic) {
  const std::size_t last = spans.size();
  const auto fromLeft = [&](std::size_t i) { return spans[i - 1].EndBend(d[i - 1], d[i]); };
  const auto fromRight = [&](std::size_t i) { return spans[i].StartBend(d[i], d[i + 1]); };
  std::vector<double> bends(last + 1, 0.0);
  // Both sides agree where the slope was free. An imposed slope can make them differ, and the mean
  // gives the two quintics one common value.
  for (std::size_t i = 1; i < last; ++i) bends[i] = 0.5 * (fromLeft(i) + fromRight(i));
  if (periodic) {
    bends.front() = bends.back() = 0.5 * (fromLeft(last) + fromRight(0));
    return bends;
  }
  // A free end keeps the zero of the natural spline.
  if (conditions.front().firstDeriv) bends.front() = fromRight(0);
  if (conditions.back().firstDeriv) bends.back() = fromLeft(last);
  return bends;
}

double MonotoneSlope(double before, double after) {
  // A point between a rise and a fall, or beside a flat span, gets a flat slope. This also keeps
  // the sum below from being zero.
  if (before * after <= 0) return 0;
  const double harmonicMean = 2 * before * after / (before + after);
  // Secants 2 and 3 give the mean 2.4, under the limit 2.5; secants 1 and 4 give 1.6, which is cut
  // to 1.25.
  const double steepest = kSteepestMonotoneSlope * std::min(std::abs(before), std::abs(after));
  return std::clamp(harmonicMean, -steepest, steepest);
}

std::vector<double> MonotoneSlopes(const std::vector<Span>& spans, bool periodic) {
  std::vector<double> slopes{spans.front().secant};
  for (std::size_t i = 1; i < spans.size(); ++i) {
    slopes.push_back(MonotoneSlope(spans[i - 1].secant, spans[i].secant));
  }
  slopes.push_back(spans.back().secant);
  // The end entries still hold the last and the first secant here, so the seam is treated like an
  // inner point between those two spans.
  if (periodic) slopes.front() = slopes.back() = MonotoneSlope(slopes.back(), slopes.front());
  return slopes;
}

/// What one end imposes, the other follows unless it imposes its own.
void ShareAcrossSeam(std::optional<double>& start, std::optional<double>& end) {
  if (!start) start = end;
  if (!end) end = start;
}

}  // namespace

QelSplineLawDerivatives QelSplineLawDerivatives::Complete(const std::vector<double>& parameters,
                                                          Conditions conditions, bool monotone,
                                                          bool periodic) {
  std::vector<Span> spans;
  for (std::size_t i = 1; i < parameters.size(); ++i) {
    const double length = parameters[i] - parameters[i - 1];
    spans.push_back({length, (conditions[i].value - conditions[i - 1].value) / length});
  }
  if (periodic) {
    ShareAcrossSeam(conditions.front().firstDeriv, conditions.back().firstDeriv);
    ShareAcrossSeam(conditions.front().secondDeriv, conditions.back().secondDeriv);
  }

  QelSplineLawDerivatives result;
  if (monotone) {
    result.first = MonotoneSlopes(spans, periodic);
    result.second.assign(parameters.size(), 0.0);
  } else {
    // After the sharing, an empty start means that neither end imposes a slope. An imposed one
    // already clamps both ends, and the plain system is enough.
    const bool cyclic = periodic && !conditions.front().firstDeriv;
    result.first = cyclic ? CyclicSlopes(spans, conditions) : CubicSlopes(spans, conditions);
    result.second = CubicBends(spans, conditions, result.first, periodic);
  }
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    result.first[i] = conditions[i].firstDeriv.value_or(result.first[i]);
    result.second[i] = conditions[i].secondDeriv.value_or(result.second[i]);
  }
  return result;
}

}  // namespace galvorn
