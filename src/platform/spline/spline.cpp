/*
 * Evaluates splines of any width and rewrites them on other knot vectors, with every new value
 * formed as a weighted sum of consecutive poles. Evaluation takes the weights from the basis
 * functions of one arc, while refinement and degree raising take them from a `QelPoleMap`, one set
 * per new pole. The Bezier form is a refinement whose target comes from a `QelKnotList`.
 * Restricting knots yields just a vector, which can then serve as a refinement target to cut a
 * spline.
 */
#include "galvorn/platform/spline/spline.h"

#include <algorithm>

#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/spline/scratch.h"
#include "platform/spline/knot_list.h"
#include "platform/spline/pole_map.h"

namespace galvorn {
namespace {

/// `AddPoles` with a `KnownWidth` above 0 in place of the spline's width, so that the loop over
/// the coordinates unrolls; the operations and their order are the same.
template <int KnownWidth>
void AddPolesOfWidth(const QelSpline& spline, int first, int count, const double* factors,
                     double* out) {
  const int width = KnownWidth > 0 ? KnownWidth : spline.width;
  for (int j = 0; j < count; ++j) {
    // A zero factor also keeps an infinite coordinate from turning the sum into NaN.
    if (factors[j] == 0.0) continue;
    const double* pole = spline.Pole(spline.knots.WrapControlPointIndex(first + j));
#pragma GCC unroll 4
    for (int c = 0; c < width; ++c) out[c] += factors[j] * pole[c];
  }
}

/// Adds to `out` the combination of `count` poles that starts at index `first`.
void AddPoles(const QelSpline& spline, int first, int count, const double* factors, double* out) {
  if (spline.width == 3) return AddPolesOfWidth<3>(spline, first, count, factors, out);
  if (spline.width == 2) return AddPolesOfWidth<2>(spline, first, count, factors, out);
  AddPolesOfWidth<0>(spline, first, count, factors, out);
}

// The first poles in the map index the old spline, so wrapping follows the old knots. The result
// must start at zero because `AddPoles` accumulates.
QelSpline Apply(const QelPoleMap& map, const QelSpline& spline) {
  QelSpline result{map.knots, spline.width,
                   std::vector<double>(map.firstPoles.size() * spline.width)};
  for (int pole = 0; pole < map.knots.GetNumberOfControlPoints(); ++pole) {
    AddPoles(spline, map.firstPoles[pole], map.factorCount, map.FactorsOf(pole), result.Pole(pole));
  }
  return result;
}

}  // namespace

void QelEvalSpline(const QelSpline& spline, int arc, double local, int order, double* out) {
  const int count = spline.knots.GetDegree() + 1;
  QelBasisScratch<4> basis((order + 1) * count);
  spline.knots.EvalBasis(arc, local, order, basis.Data());
  QelCombineSplinePoles(spline, spline.knots.GetFirstControlPointOfArc(arc) - 1, basis.Data(),
                        order, out);
}

// Row d of `basis` gives row d of `out`: for degree 3 and width 3, row 1 reads basis[4] to
// basis[7] and writes out[3] to out[5]. `firstPole` counts from 0. Since `out` is cleared first,
// it must not overlap the spline's poles.
void QelCombineSplinePoles(const QelSpline& spline, int firstPole, const double* basis, int order,
                           double* out) {
  const int count = spline.knots.GetDegree() + 1;
  std::fill_n(out, (order + 1) * spline.width, 0.0);
  for (int row = 0; row <= order; ++row) {
    AddPoles(spline, firstPole, count, basis + row * count, out + row * spline.width);
  }
}

QelSpline QelRefineSpline(const QelSpline& spline, const QelKnotVector& target) {
  return Apply(QelRefinementMap(spline.knots, target), spline);
}

QelSpline QelRaiseSplineDegree(const QelSpline& spline) {
  return Apply(QelDegreeRaisingMap(spline.knots), spline);
}

QelSpline QelBezierSpline(const QelSpline& spline) {
  const int degree = spline.knots.GetDegree();
  QelKnotList list(spline.knots);
  // Multiplicities are raised, never lowered. In degree 3 a simple inner knot becomes triple, so
  // neighbouring arcs share one pole and each arc's four poles are its Bezier poles.
  for (int& multiplicity : list.multiplicities) multiplicity = std::max(multiplicity, degree);
  return QelRefineSpline(spline, list.Clamped(degree, spline.knots));
}

QelKnotVector QelRestrictKnots(const QelKnotVector& knots, double start, double end) {
  // Written so that a NaN bound fails too.
  QelMathRequire(knots.GetFirstKnot() <= start && start < end && end <= knots.GetLastKnot(),
                 "parameter range", [&] {
                   return QelDescribeValue("[%s, %s] is not a range within the knots [%s, %s]",
                                           QelNumberText(start).c_str(), QelNumberText(end).c_str(),
                                           QelNumberText(knots.GetFirstKnot()).c_str(),
                                           QelNumberText(knots.GetLastKnot()).c_str());
                 });
  const double* values = knots.GetKnots();
  QelKnotList list;
  list.Append(start, 0);
  // Starts at the first knot above `start`, so that `start` is not listed twice. No bound on i is
  // needed, since `end` is at most the last knot. For knots 0, 1, 2, 3 and the range [0.5, 2],
  // just knot 1 is added between the ends.
  for (int i = QelSearchSpan(values, knots.GetNumberOfKnots(), start) + 1; values[i] < end; ++i) {
    list.Append(values[i], knots.GetMultiplicities()[i]);
  }
  list.Append(end, 0);
  return list.Clamped(knots.GetDegree(), knots);
}

}  // namespace galvorn
