#pragma once

/// The arithmetic of one B-spline arc, on raw arrays. Nothing here checks its arguments, raises,
/// or allocates up to degree 31.
///
/// - `knots` points INTO the flat knots, at the arc: knots[0] is its start, knots[1] its end, and
///   knots[-degree] to knots[degree + 1] are readable (`QelKnotVector::GetKnotsAroundArc`).
/// - `local` is t - knots[0], not normalised. It may lie outside the arc.
/// - `poles` are the degree + 1 poles of the arc, one after the other, of `width` doubles each.
///   Any width works: 3 for points, 4 for (wP, w), a whole row of a surface.
/// - Rows of a result (derivative orders, powers, poles) are `width` doubles each too.
///   A result never overlaps an input, unless the function says that it works in place.

#include <type_traits>
#include <utility>

namespace galvorn {

/// Calls `work` with the degree as a `std::integral_constant` when it is 1 to `Highest`, and
/// with 0 for any other, so that loops over the basis of an arc can unroll; the work must do the
/// same operations, in the same order, whatever it is given. Loops whose bound is known only at
/// run time cost most in the instrumented builds.
template <int Highest, class Work>
void QelWithKnownDegree(int degree, const Work& work) {
  const auto known = [&]<int... Lowered>(std::integer_sequence<int, Lowered...>) {
    return ((degree == Lowered + 1 && (work(std::integral_constant<int, Lowered + 1>{}), true)) ||
            ...);
  };
  if (!known(std::make_integer_sequence<int, Highest>{})) work(std::integral_constant<int, 0>{});
}

/// The degrees up to which the platform's evaluations of the basis, and the fits, unroll: those
/// of most curves, and those that the one-arc fits raise their degree through.
inline constexpr int kQelUnrolledDegree = 9;

/// The span, from 0, of `count` rising values that holds t. An inner value belongs to the span
/// that starts there; the last value and anything outside belong to the end spans.
inline int QelSearchSpan(const double* values, int count, double t) {
  int low = 0;
  for (int length = count - 1; length > 1;) {
    const int half = length / 2;
    low += values[low + half] <= t ? half : 0;
    length -= half;
  }
  return low;
}

/// While it lives, the basis recurrence on this thread splits its values as it did at `level`:
/// below `QelVyrVersionLevel_Spline_SmallShareFromItsDistance`, the part of a value that passes
/// to the next function is always the rest of a subtraction, which just past the left-hand knot
/// of a long span keeps only the absolute accuracy of the value. From it on that part is computed
/// from its own distance there. The evaluation has no level of its own: a replay holds one of
/// these at its record's level, so that a record of an older build evaluates to the same bits.
/// Scopes nest; the innermost holds.
class QelFormerBasisSplit {
 public:
  explicit QelFormerBasisSplit(int level);
  ~QelFormerBasisSplit();
  QelFormerBasisSplit(const QelFormerBasisSplit&) = delete;
  QelFormerBasisSplit& operator=(const QelFormerBasisSplit&) = delete;

 private:
  bool _Before;
};

/// The degree + 1 basis functions that live on the arc and their derivatives (Cox-de Boor).
/// Derivative k <= order of function j is out[k * (degree + 1) + j].
void QelEvalBasis(int degree, const double* knots, double local, int order, double* out);

/// Derivative `order` alone of the same degree + 1 functions, into out[j]: the same values as row
/// `order` of `QelEvalBasis`, without the lower orders.
void QelEvalBasisDerivative(int degree, const double* knots, double local, int order, double* out);

/// out = the sum of factors[j] times row j, over `count` rows.
void QelCombineRows(int count, const double* factors, const double* rows, int width, double* out);

/// The value and the derivatives up to `order` of the arc: order + 1 rows.
void QelEvalArc(int degree, const double* knots, const double* poles, int width, double local,
                int order, double* out);

/// The degree + 1 factors that combine the arc's poles into its blossom at `degree` GLOBAL
/// parameters. Rising consecutive knots of a finer vector give a pole after knot insertion (the
/// Oslo algorithm); take the arc that holds the knot before them, and no factor is negative.
void QelBlossomFactors(int degree, const double* knots, const double* arguments, double* factors);

/// Inserts the global parameter t once into the arc (Boehm): degree + 2 poles replace its own.
void QelInsertKnotInArc(int degree, const double* knots, const double* poles, int width, double t,
                        double* out);

/// The degree + 1 Bezier poles of the arc's polynomial over the GLOBAL range [start, end].
void QelArcBezierForm(int degree, const double* knots, const double* poles, int width, double start,
                      double end, double* out);

/// The arc's polynomial in ascending powers of (local - origin): degree + 1 rows.
/// Poles are differenced first, so a curve far from the world origin loses no accuracy.
void QelArcPowerForm(int degree, const double* knots, const double* poles, int width, double origin,
                     double* out);

/// The degree + 1 factors that combine ascending power coefficients into the blossom of their
/// polynomial at `degree` arguments.
void QelPowerBlossomFactors(int degree, const double* arguments, double* factors);

/// Cuts Bezier poles at a ratio of their range (de Casteljau). `low` may be `poles`.
void QelSplitBezier(int degree, const double* poles, int width, double ratio, double* low,
                    double* high);

/// The quotient rule, in place. The order + 1 rows are the derivatives of (wP, w), of
/// dimension + 1 doubles each; their first `dimension` doubles become the derivatives of P.
/// False, with nothing changed, when w is null.
bool QelRationalDerivatives(int order, int dimension, double* rows);

/// The row of the partial derivative of order i in u and j in v. Rows go by total order, then by
/// rising j: S, Su, Sv, Suu, Suv, Svv, Suuu, Suuv, Suvv, Svvv.
constexpr int QelPartialIndex(int i, int j) { return (i + j) * (i + j + 1) / 2 + j; }

/// The number of partial derivatives up to a total order, the value included.
constexpr int QelPartialCount(int order) { return (order + 1) * (order + 2) / 2; }

/// `QelRationalDerivatives` for the `QelPartialCount(order)` rows of a surface.
bool QelRationalPartials(int order, int dimension, double* rows);

/// The binomial coefficient C(n, k), for 0 <= k <= n.
constexpr double QelBinomial(int n, int k) {
  double value = 1.0;
  for (int i = 1; i <= k; ++i) value = value * (n - k + i) / i;
  return value;
}

}  // namespace galvorn
