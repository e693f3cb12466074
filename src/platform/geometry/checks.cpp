#include "galvorn/platform/geometry/checks.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <string>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/spline/bipar.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"

namespace galvorn::geometry_checks {
namespace {

constexpr double kLargestDouble = std::numeric_limits<double>::max();

/// An arc whose bound lies closer than this factor to the largest double is weighed by itself: the
/// power below rounds within a few units of its last place, far inside it.
constexpr double kCheckRoundingMargin = 16;

/// Limits may leave the end knots of a spline by this many roundings of the larger: a map or a
/// scale applied to both may round them apart.
constexpr double kLimitRoundings = 4;

/// The largest derivative that an arc of this width carries, relative to its poles: the quantity
/// that must stay finite, written as it always was so that every arc is judged by the same bits.
double ArcGrowth(double width, int order, double largest) {
  return largest * std::pow(2.0 * order / width, order);
}

/// The narrowest arc that a spline of this order carries with poles up to `largest`.
double NarrowestArc(int order, double largest) {
  return 2.0 * order / std::pow(kLargestDouble / largest, 1.0 / order);
}

[[noreturn]] void RaiseNarrowArc(std::span<const double> knots, int order, double largest,
                                 const char* what) {
  for (std::size_t i = 1; i < knots.size(); ++i) {
    const double width = knots[i] - knots[i - 1];
    if (!std::isfinite(width)) {
      RaiseBadValueWithDetail(what, "arc %zu from %g to %g is wider than the largest double %g", i,
                              knots[i - 1], knots[i], kLargestDouble);
    }
    if (!std::isfinite(ArcGrowth(width, order, largest))) {
      RaiseBadValueWithDetail(what,
                              "arc %zu from %.17g to %.17g of width %.3g is narrower than %.3g, "
                              "the least that degree %d carries with poles up to %.3g",
                              i, knots[i - 1], knots[i], width, NarrowestArc(order, largest), order,
                              largest);
    }
  }
  RaiseBadValueWithDetail(what, "an arc of degree %d is too narrow for poles up to %.3g", order,
                          largest);
}

}  // namespace

void RaiseBadValueWithDetail(const char* what, const char* detail, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, detail);
  std::vsnprintf(text, sizeof text, detail, arguments);
  va_end(arguments);
  throw QelGeometricObjectsInputError(kBadValue, what, text);
}

void RaiseNullOperand(const char* what) { throw QelGeometricObjectsInputError(kNullOperand, what); }

void RequireFinite(std::span<const double> values, const char* what) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!std::isfinite(values[i])) {
      RaiseBadValueWithDetail(what, "value %zu of %zu is %g, not finite", i + 1, values.size(),
                              values[i]);
    }
  }
}

void RequireFinite(std::initializer_list<double> values, const char* what) {
  RequireFinite(std::span<const double>(values.begin(), values.size()), what);
}

void RequireIncreasing(std::span<const double> values, const char* what) {
  // Strictly increasing neighbours with finite ends are all finite: a NaN fails its comparison,
  // and an infinity can only be an end.
  bool increasing = true;
  for (std::size_t i = 1; i < values.size(); ++i) increasing &= values[i - 1] < values[i];
  if (increasing &&
      (values.empty() || (std::isfinite(values.front()) && std::isfinite(values.back())))) {
    return;
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!std::isfinite(values[i])) {
      RaiseBadValueWithDetail(what, "value %zu of %zu is %g, not finite", i + 1, values.size(),
                              values[i]);
    }
    if (i > 0 && !(values[i - 1] < values[i])) {
      RaiseBadValueWithDetail(what, "value %zu of %zu, %.17g, is not above the one before, %.17g",
                              i + 1, values.size(), values[i], values[i - 1]);
    }
  }
  RaiseBadValueWithDetail(what, "the %zu values are not finite and increasing", values.size());
}

void RequireWeighted(std::span<const double> coordinates, double weight, int terms,
                     const char* what) {
  double largest = 1;  // the weight alone is summed too, in the denominator
  for (const double coordinate : coordinates) largest = std::max(largest, std::fabs(coordinate));
  if (std::isfinite(weight * largest * terms)) return;
  RaiseBadValueWithDetail(what,
                          "weight %.3g is above %.3g, the largest whose pole, with coordinates up "
                          "to %.3g and summed over %d poles, stays below the largest double",
                          weight, kLargestDouble / largest / terms, largest, terms);
}

void RequireWeightRatio(std::span<const double> weights, const char* what) {
  if (weights.empty()) return;
  const auto [lowest, highest] = std::minmax_element(weights.begin(), weights.end());
  if (*highest <= kLargestWeightRatio * *lowest) return;
  RaiseBadValueWithDetail(what,
                          "ratio %.3g of the largest weight %.3g to the smallest %.3g is above "
                          "1 / sqrt(epsilon) = %.3g",
                          *highest / *lowest, *highest, *lowest, kLargestWeightRatio);
}

void RequireWeights(std::span<const double> weights, const char* what) {
  bool valid = true;
  double lowest = kLargestDouble;
  double highest = 0;
  for (const double weight : weights) {
    valid &= weight > 0 && weight <= kLargestDouble;  // false for a NaN
    lowest = std::min(lowest, weight);
    highest = std::max(highest, weight);
  }
  if (!valid) {
    for (std::size_t i = 0; i < weights.size(); ++i) {
      if (!(weights[i] > 0 && std::isfinite(weights[i]))) {
        RaiseBadValueWithDetail(what, "weight %zu of %zu is %g, not finite and positive", i + 1,
                                weights.size(), weights[i]);
      }
    }
  }
  if (weights.empty() || highest <= kLargestWeightRatio * lowest) return;
  RequireWeightRatio(weights, what);
}

namespace {

/// Roundings allowed between a weight and the product of its factors: each of the four weights
/// read and the quotient and product made of them round once.
constexpr double kFactorRoundings = 16;

/// The largest ratio of the weights at `stride` apart from the first, `count` of them.
double RatioAlong(const double* first, int count, std::ptrdiff_t stride) {
  double lowest = *first;
  double highest = *first;
  for (int k = 1; k < count; ++k) {
    lowest = std::min(lowest, first[k * stride]);
    highest = std::max(highest, first[k * stride]);
  }
  return highest / lowest;
}

/// Whether each weight is, within roundings, the product of the first weight of its row and the
/// first weight of its column divided by the first weight of all: w(i, j) = a(i) b(j).
bool IsProductOfFactors(std::span<const double> weights, int rows, int columns) {
  const double tolerance = kFactorRoundings * std::numeric_limits<double>::epsilon();
  for (int i = 0; i < rows; ++i) {
    const double rowFactor = weights[std::size_t(i) * columns] / weights[0];
    for (int j = 0; j < columns; ++j) {
      const double weight = weights[std::size_t(i) * columns + j];
      if (!(std::fabs(weight - rowFactor * weights[j]) <= tolerance * weight)) return false;
    }
  }
  return true;
}

}  // namespace

void RequireNetWeights(std::span<const double> weights, int rows, int columns, const char* what) {
  if (rows < 1 || columns < 1 || weights.size() != std::size_t(rows) * columns) {
    RaiseBadValueWithDetail(what,
                            "%zu weights, where a net of %d by %d poles, at least 1 by 1, has %lld",
                            weights.size(), rows, columns, static_cast<long long>(rows) * columns);
  }
  bool valid = true;
  double lowest = kLargestDouble;
  double highest = 0;
  for (const double weight : weights) {
    valid &= weight > 0 && weight <= kLargestDouble;  // false for a NaN
    lowest = std::min(lowest, weight);
    highest = std::max(highest, weight);
  }
  if (!valid) RequireWeights(weights, what);  // raises, naming the first weight refused
  if (highest <= kLargestWeightRatio * lowest) return;

  if (!IsProductOfFactors(weights, rows, columns)) {
    RaiseBadValueWithDetail(what,
                            "ratio %.3g of the largest weight %.3g to the smallest %.3g is above "
                            "1 / sqrt(epsilon) = %.3g, and the weights are not the products of "
                            "weights along each direction",
                            highest / lowest, highest, lowest, kLargestWeightRatio);
  }
  // Row i of the net is the i-th pole in u; along it, v runs.
  const double alongU = RatioAlong(weights.data(), rows, columns);
  const double alongV = RatioAlong(weights.data(), columns, 1);
  if (alongU <= kLargestWeightRatio && alongV <= kLargestWeightRatio) return;
  RaiseBadValueWithDetail(what,
                          "ratio %.3g of the weights along u and %.3g along v, whose products the "
                          "weights are: %.3g is above 1 / sqrt(epsilon) = %.3g",
                          alongU, alongV, std::max(alongU, alongV), kLargestWeightRatio);
}

void RequireEvaluableArcs(std::span<const double> knots, int degree, double largestCoordinate,
                          const char* what) {
  const double largest = std::max(1.0, std::fabs(largestCoordinate));
  const int order = std::max(degree, 1);
  if (knots.size() < 2) return;
  // The derivatives grow as the arc narrows, so when every width is positive and finite the
  // narrowest arc decides: every other one divides by more and grows less.
  double narrowest = kLargestDouble;
  bool positiveAndFinite = true;
  for (std::size_t i = 1; i < knots.size(); ++i) {
    const double width = knots[i] - knots[i - 1];
    positiveAndFinite &= width > 0 && width <= kLargestDouble;  // false for a NaN
    narrowest = std::min(narrowest, width);
  }
  if (positiveAndFinite &&
      ArcGrowth(narrowest, order, largest) <= kLargestDouble / kCheckRoundingMargin) {
    return;
  }
  // Near the bound, on knots out of order or on NaN widths: each arc by itself.
  for (std::size_t i = 1; i < knots.size(); ++i) {
    const double width = knots[i] - knots[i - 1];
    if (!std::isfinite(width) || !std::isfinite(ArcGrowth(width, order, largest))) {
      RaiseNarrowArc(knots, order, largest, what);
    }
  }
}

void RequireKnotsWithin(std::span<const double> knots, double infiniteLength, const char* what) {
  if (knots.empty()) return;
  for (const double end : {knots.front(), knots.back()}) {
    if (!(std::fabs(end) <= infiniteLength)) {  // false for a NaN
      RaiseBadValueWithDetail(what, "knot %.17g lies past the infinite length %.3g of the model",
                              end, infiniteLength);
    }
  }
}

void RequireLimitsOnKnots(double low, double high, const QelKnotVector& knots, const char* what) {
  if (knots.IsPeriodic()) return;
  const double first = knots.GetFirstKnot();
  const double last = knots.GetLastKnot();
  const double slack =
      kLimitRoundings * std::numeric_limits<double>::epsilon() * std::max(-first, last);
  if (low >= first - slack && high <= last + slack) return;
  RaiseBadValueWithDetail(what, "limits from %.17g to %.17g leave the knots from %.17g to %.17g",
                          low, high, first, last);
}

}  // namespace galvorn::geometry_checks

namespace galvorn {

void QelRequireFiniteLimits(const QelCrvLimits& limits, const char* what,
                            QelInputErrorClass errorClass) {
  if (limits.IsEmpty()) QelRaiseInvalidValue(errorClass, what, "the limits are not set");
  const double low = limits.GetLowValue(), high = limits.GetHighValue();
  if (std::isfinite(low) && std::isfinite(high)) return;
  QelRaiseInvalidValue(
      errorClass, what,
      "limits from " + QelNumberText(low) + " to " + QelNumberText(high) + " are not finite");
}

void QelRequireFiniteLimits(const QelSurLimits& limits, const char* what,
                            QelInputErrorClass errorClass) {
  if (limits.IsEmpty()) QelRaiseInvalidValue(errorClass, what, "the limits are not set");
  const double ends[4] = {limits.GetULow(), limits.GetUHigh(), limits.GetVLow(), limits.GetVHigh()};
  if (std::all_of(ends, ends + 4, [](double t) { return std::isfinite(t); }) && ends[0] < ends[1] &&
      ends[2] < ends[3]) {
    return;
  }
  QelRaiseInvalidValue(errorClass, what,
                       "limits from " + QelNumberText(ends[0]) + " to " + QelNumberText(ends[1]) +
                           " in u and from " + QelNumberText(ends[2]) + " to " +
                           QelNumberText(ends[3]) + " in v are not finite and increasing");
}

namespace {

bool IsFinite(double value) { return std::isfinite(value); }

/// The first of the values that is not finite, counted from 0, or -1 when all are (or none).
int FirstNotFinite(const double* values, int count) {
  if (!values) return -1;
  const double* found = std::find_if_not(values, values + count, IsFinite);
  return found == values + count ? -1 : static_cast<int>(found - values);
}

[[noreturn]] void RaiseNotFinitePole(const char* kind, int index, int poles, double value,
                                     const char* what, QelInputErrorClass errorClass) {
  QelRaiseInvalidValue(errorClass, what,
                       QelDescribeValue("%s of pole %d of %d is %s, not finite", kind, index + 1,
                                        poles, QelNumberText(value).c_str()));
}

}  // namespace

void QelRequireFiniteForms(const QelMathNurbsMultiForm& forms, const char* what,
                           QelInputErrorClass errorClass) {
  const int poles = forms.GetNumberOfCPs();
  const double* coordinates = forms.GetCoordinates();
  const int coordinate = FirstNotFinite(coordinates, 3 * poles);
  if (coordinate >= 0) {
    RaiseNotFinitePole("a coordinate", coordinate / 3, poles, coordinates[coordinate], what,
                       errorClass);
  }
  const int weight = FirstNotFinite(forms.GetWeights(), poles);
  if (weight >= 0) {
    RaiseNotFinitePole("the weight", weight, poles, forms.GetWeights()[weight], what, errorClass);
  }
}

void QelRequireFiniteBipar(const QelMathNurbsBipar& bipar, const char* what,
                           QelInputErrorClass errorClass) {
  if (bipar.IsEmpty()) return;
  const int count = bipar.GetNumberOfCPsU() * bipar.GetNumberOfCPsV();
  const QelMathPoint* poles = bipar.GetControlPoints();
  for (int k = 0; k < count; ++k) {
    for (const double coordinate : {poles[k].GetX(), poles[k].GetY(), poles[k].GetZ()}) {
      if (!IsFinite(coordinate)) {
        RaiseNotFinitePole("a coordinate", k, count, coordinate, what, errorClass);
      }
    }
  }
  const int weight = FirstNotFinite(bipar.GetWeights(), count);
  if (weight >= 0) {
    RaiseNotFinitePole("the weight", weight, count, bipar.GetWeights()[weight], what, errorClass);
  }
}

}  // namespace galvorn
