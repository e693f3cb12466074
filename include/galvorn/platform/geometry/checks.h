#pragma once

#include <initializer_list>
#include <span>

#include "galvorn/platform/math/checks.h"

// The refusals that all creators and editors of geometry share.

namespace galvorn {
class QelKnotVector;
}

namespace galvorn::geometry_checks {

inline constexpr unsigned kNullOperand = 0x20003;
inline constexpr unsigned kBadValue = 0x20008;

/// Raises `QelGeometricObjectsInputError` 0x20008: `what` names the value refused, the second
/// parameter says what it was and the bound it broke. `detail` is a `printf` format and its
/// arguments.
[[noreturn]] void RaiseBadValueWithDetail(const char* what, const char* detail, ...)
    __attribute__((format(printf, 2, 3)));

/// Raises `QelGeometricObjectsInputError` 0x20003; `what` names the operand missing.
[[noreturn]] void RaiseNullOperand(const char* what);

/// Raises that error unless the condition holds, for a refusal that one phrase says in full: the
/// value and the bound, as "null, where one is needed" or "the directions are parallel".
inline void Require(bool condition, const char* what, const char* detail) {
  if (!condition) RaiseBadValueWithDetail(what, "%s", detail);
}

/// Answers the operand, which must not be null.
template <class T>
T* RequireOperand(T* operand, const char* what) {
  if (operand == nullptr) RaiseNullOperand(what);
  return operand;
}

void RequireFinite(std::span<const double> values, const char* what);
void RequireFinite(std::initializer_list<double> values, const char* what);

/// Finite and strictly increasing. The text of a refusal names the first value out of order.
void RequireIncreasing(std::span<const double> values, const char* what);

/// A weight whose pole the evaluation can carry: the weighted coordinates, summed over the `terms`
/// poles that one point reads, stay finite. A weight of 1e308 is finite but its curve is not.
void RequireWeighted(std::span<const double> coordinates, double weight, int terms,
                     const char* what);

/// The largest ratio of weights that a rational keeps: 1 / sqrt(epsilon), 2^26 or some 6.7e7.
inline constexpr double kLargestWeightRatio = 67108864.0;

/// Weights whose ratio, the largest to the smallest, leaves a rational evaluation half its digits:
/// its derivatives divide sums of weighted poles that cancel, and lose the digits of that ratio.
/// Past `kLargestWeightRatio` a length or a Newton search on such a curve never settles to its
/// tolerance and halves its steps to the last.
void RequireWeightRatio(std::span<const double> weights, const char* what);

/// Weights that are finite and positive, with a ratio that `RequireWeightRatio` accepts; one pass.
void RequireWeights(std::span<const double> weights, const char* what);

/// The weights of a net of `rows` by `columns` poles, row after row, as `RequireWeights` takes
/// them, but with one more net accepted: the products w(i, j) = a(i) b(j) of weights along each
/// direction, as a surface of revolution or the extrusion of a rational profile has. Their
/// denominator is the product of the two, whose logarithmic derivative is the sum of theirs, so
/// its derivatives lose the digits of the larger factor ratio, not those of the product: such a net
/// is accepted when both of its factor ratios are.
void RequireNetWeights(std::span<const double> weights, int rows, int columns, const char* what);

/// Knots whose every arc the evaluation of a spline of that degree, with poles whose coordinates
/// are at most `largestCoordinate` in magnitude, can carry. Over an arc of width h the derivatives
/// of order k grow as (2 degree / h)^k times the poles, and the power form of the arc holds all of
/// them up to the degree: an arc of 4.9e-324 is strictly increasing, yet its curve is infinite even
/// at its ends. Also refused: a width that is itself past the largest double. On increasing knots
/// only the narrowest arc is weighed, unless it lies within a few roundings of the bound.
void RequireEvaluableArcs(std::span<const double> knots, int degree, double largestCoordinate,
                          const char* what);

/// Increasing knots within the infinite length of the model. A parameter is a length: past that
/// bound its rounding outgrows every parametric tolerance, and the power form of an arc that wide
/// loses its higher coefficients (a first knot at -3e262 made the whole first arc one point).
void RequireKnotsWithin(std::span<const double> knots, double infiniteLength, const char* what);

/// Limits of a spline from `low` to `high` that lie in the range of its knots, within a few
/// roundings of the end knots. Beyond them the curve only goes on along its end arcs, and whoever
/// takes its limits for its knots runs off it. A periodic vector wraps, and takes any limits.
void RequireLimitsOnKnots(double low, double high, const QelKnotVector& knots, const char* what);

}  // namespace galvorn::geometry_checks

namespace galvorn {

class QelCrvLimits;
class QelMathNurbsBipar;
class QelMathNurbsMultiForm;
class QelSurLimits;

/// Raises 0x20008 of that class, naming the argument, unless the limits are set and their ends
/// are finite: the limits a caller hands an operator. Curve limits of no length are allowed.
void QelRequireFiniteLimits(const QelCrvLimits& limits, const char* what,
                            QelInputErrorClass errorClass);
/// The same for surface limits, which must also have a width in each direction.
void QelRequireFiniteLimits(const QelSurLimits& limits, const char* what,
                            QelInputErrorClass errorClass);

/// Raises 0x20008 of that class, naming the argument, unless every coordinate and weight of every
/// form is finite: the multiforms a caller hands an operator, which hold their numbers unchecked
/// until they are made into geometry.
void QelRequireFiniteForms(const QelMathNurbsMultiForm& forms, const char* what,
                           QelInputErrorClass errorClass);
/// The same for the poles and weights of a bipar, which a caller hands the editors that work on it
/// in place. Its knots need no check: a knot vector takes no value that is not finite.
void QelRequireFiniteBipar(const QelMathNurbsBipar& bipar, const char* what,
                           QelInputErrorClass errorClass);

}  // namespace galvorn
