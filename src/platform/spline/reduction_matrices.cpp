// Tensor basis values and the matrices that reduce poles to the unknowns of a smoother spline.

#include <vector>

#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/spline/basis_matrices.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/scratch.h"

namespace galvorn {
namespace {

/// The live basis functions of one direction at a parameter, and the index of the first.
struct LiveBasis {
  LiveBasis(const QelKnotVector& knots, double t) : values(knots.GetDegree() + 1) {
    double local;
    int arc;
    knots.ConvertGlobalToLocalParameter(t, local, arc);
    knots.EvalBasis(arc, local, 0, values.Data());
    // Control points count from 1, hence the 1 taken off to index from 0. On a periodic vector
    // `first` plus an offset can pass the last pole, so it is wrapped before use as an index.
    first = knots.GetFirstControlPointOfArc(arc) - 1;
  }

  QelBasisScratch<1> values;
  int first = 0;
};

/// Each pole as a combination of the unknowns, while the poles are eliminated.
using Rows = std::vector<std::vector<double>>;

/// The derivative of `order` at a knot, from the arc ending there (left) or starting there, as a
/// combination of unknowns. Poles from `skip` on are left out (they are being solved).
std::vector<double> OneSidedDerivative(const QelKnotVector& knots, int arc, bool atEnd, int order,
                                       const Rows& rows, int skip, double* basis) {
  double low, span;
  knots.GetInternalExtremities(arc, low, span);
  // The local parameter runs from 0 to the arc's span. Rows 0 to `order` of degree + 1 values each
  // go into `basis`, which the caller sizes and may read after the call.
  knots.EvalBasis(arc, atEnd ? span : 0.0, order, basis);
  const int count = knots.GetDegree() + 1;
  const int first = knots.GetFirstControlPointOfArc(arc) - 1;
  std::vector<double> derivative(rows.front().size(), 0.0);
  for (int j = 0; j < count && first + j < skip; ++j) {
    for (std::size_t c = 0; c < derivative.size(); ++c)
      derivative[c] += basis[order * count + j] * rows[first + j][c];
  }
  return derivative;
}

}  // namespace

// Row k of the matrix holds the products of the live basis functions at (u[k], v[k]), with U
// running fastest: for 5 poles along U, pole 2 of U and pole 3 of V meet in column 2 + 5 * 3 = 17.
// With `count` 0 the parameters may be null and the matrix gets no rows.
void BasisValuesForAllArcs(const QelKnotVector& knotsU, const QelKnotVector& knotsV, int count,
                           const double* u, const double* v, QelMathMxNFullMatrix* matrix,
                           const QelTolerance* /*tolerance*/) {
  QelMathRequire(matrix && count >= 0 && (count == 0 || (u && v)), "basis values", [&] {
    return QelDescribeValue(
        "%s matrix and %d parameters%s, where a matrix and 0 or more given "
        "parameters are needed",
        matrix ? "a" : "a null", count, count > 0 && !(u && v) ? ", null" : "");
  });
  const int countU = knotsU.GetNumberOfControlPoints();
  const int countV = knotsV.GetNumberOfControlPoints();
  if (matrix->GetNumberOfRows() != count || matrix->GetNumberOfColumns() != countU * countV)
    matrix->SetSize(count, countU * countV);
  matrix->Reset();
  for (int k = 0; k < count; ++k) {
    LiveBasis alongU(knotsU, u[k]);
    LiveBasis alongV(knotsV, v[k]);
    for (int b = 0; b <= knotsV.GetDegree(); ++b) {
      const int iV = knotsV.WrapControlPointIndex(alongV.first + b);
      for (int a = 0; a <= knotsU.GetDegree(); ++a) {
        const int iU = knotsU.WrapControlPointIndex(alongU.first + a);
        // Adding, not setting, sums the functions of a periodic vector that wrap to the same pole;
        // it relies on the reset above.
        matrix->AddToCoef(k, iU + countU * iV, alongU.values[a] * alongV.values[b]);
      }
    }
  }
}

// Gives the matrix that turns the unknowns into all poles, making derivatives 1 to `order`
// continuous at the listed knots. Poles are taken from left to right: a free one gets a unit row,
// and the `order` poles after each listed knot get rows solved from earlier ones. For degree 3,
// order 1 and one inner knot between equal spans, 7 poles come from 6 unknowns, and pole 4 is 2 *
// pole 3 - pole 2. The caller owns the result.
QelMathMxNFullMatrix* ReductionMatrixForCrv(const QelKnotVector& knots, int order, int count,
                                            const int* knotRanks) {
  const int degree = knots.GetDegree();
  QelMathRequire(order >= 0 && count >= 0 && (count == 0 || knotRanks) && !knots.IsPeriodic(),
                 "reduction", [&] {
                   return QelDescribeValue(
                       "order %d and %d knots%s%s, where 0 or more given knots of an open knot "
                       "vector are needed",
                       order, count, count > 0 && !knotRanks ? ", null" : "",
                       knots.IsPeriodic() ? " of a periodic vector" : "");
                 });
  // The pole on the curve at each listed knot, which stays an unknown.
  std::vector<int> curvePoles;
  for (int i = 0; i < count; ++i) {
    const int rank = knotRanks[i];
    // Ranks count from 0, so both end knots are refused. Strictly rising ranks let one pass over
    // the poles meet the listed knots in turn, and rule out duplicates.
    QelMathRequire(
        rank > 0 && rank < knots.GetNumberOfKnots() - 1 && (i == 0 || rank > knotRanks[i - 1]),
        "knot of a reduction", [&] {
          return QelDescribeValue(
              "rank %d, %d of the list, is not an inner knot from 1 to %d "
              "above the one before",
              rank, i + 1, knots.GetNumberOfKnots() - 2);
        });
    // Multiplicity equal to the degree leaves the two arcs sharing just the pole on the curve.
    // With the degree above `order`, the solved poles end before the next such pole, which
    // therefore stays an unknown.
    QelMathRequire(knots.GetKnotMultiplicity(rank + 1) == degree && degree > order,
                   "knot of a reduction that is not C0", [&] {
                     return QelDescribeValue(
                         "rank %d has multiplicity %d, where degree %d above the order %d is "
                         "needed",
                         rank, knots.GetKnotMultiplicity(rank + 1), degree, order);
                   });
    curvePoles.push_back(knots.GetFirstControlPointOfArc(rank + 1) - 1);
  }

  const int poles = knots.GetNumberOfControlPoints();
  const int unknowns = poles - order * count;
  Rows rows(poles, std::vector<double>(unknowns, 0.0));
  QelBasisScratch<4> basis((order + 1) * (degree + 1));
  int unknown = 0;
  std::size_t next = 0;  // the next listed knot
  for (int pole = 0; pole < poles; ++pole) {
    rows[pole][unknown++] = 1.0;
    if (next == curvePoles.size() || pole != curvePoles[next]) continue;
    // Equal one-sided derivatives 1 to `order` give the poles after, from left to right.
    const int rank = knotRanks[next++];
    for (int d = 1; d <= order; ++d) {
      const int solved = pole + d;
      // The left arc ends on the curve pole, so its rows are all final by now, including those
      // solved at an earlier knot.
      std::vector<double> left =
          OneSidedDerivative(knots, rank, true, d, rows, solved, basis.Data());
      const std::vector<double> right =
          OneSidedDerivative(knots, rank + 1, false, d, rows, solved, basis.Data());
      // The right arc starts on the curve pole, so the solved pole is its function d. At the arc's
      // start, derivative d involves functions 0 to d alone, which makes this pole the single one
      // still missing. The factor is read from what the second call left in `basis`, so the right
      // side must be evaluated last.
      const double own = basis[d * (degree + 1) + d];  // of the solved pole, from the right
      for (int c = 0; c < unknowns; ++c) rows[solved][c] = (left[c] - right[c]) / own;
    }
    // The solved poles already have their rows and must not take an unknown; the loop's own step
    // then moves past the last of them.
    pole += order;
  }

  auto matrix = new QelMathMxNFullMatrix(poles, unknowns);
  for (int i = 0; i < poles; ++i) {
    for (int c = 0; c < unknowns; ++c) matrix->SetCoef(i, c, rows[i][c]);
  }
  return matrix;
}

// Builds the Kronecker product of `transfer` and `curve`: block (i, j) is `curve` times
// coefficient (i, j) of `transfer`. Rows thus follow the pole order of `BasisValuesForAllArcs`
// when `curve` acts along U and `transfer` along V. The caller owns the result.
QelMathMxNFullMatrix* ReductionMatrixForSur(const QelMathMxNMatrix& curve,
                                            const QelMathMxNMatrix& transfer,
                                            const QelTolerance* /*tolerance*/) {
  const int rows = curve.GetNumberOfRows();
  const int columns = curve.GetNumberOfColumns();
  auto matrix = new QelMathMxNFullMatrix(transfer.GetNumberOfRows() * rows,
                                         transfer.GetNumberOfColumns() * columns);
  for (int i = 0; i < transfer.GetNumberOfRows(); ++i) {
    for (int j = 0; j < transfer.GetNumberOfColumns(); ++j) {
      const double factor = transfer.GetCoef(i, j);
      if (factor == 0.0) continue;
      for (int c = 0; c < rows; ++c) {
        for (int r = 0; r < columns; ++r)
          matrix->SetCoef(i * rows + c, j * columns + r, factor * curve.GetCoef(c, r));
      }
    }
  }
  return matrix;
}

}  // namespace galvorn
