/*
 * Fills matrices with the values of spline basis functions and with their Gram matrices, the
 * integrals of products of two basis functions or of their derivatives. Values are written with
 * one row per parameter and one column per pole. Gram matrices of a curve are integrated arc by
 * arc and added up, in full or band storage; those of a surface are put together from band
 * matrices of its two directions. Matrices are handed around by order of derivation, where a null
 * pointer marks an order that is not wanted.
 */
#include "galvorn/platform/spline/basis_matrices.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <vector>

#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/matrix/band_symmetric_matrix.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/numerics/matrix/symmetric_matrix.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "platform/spline/span_quadrature.h"

namespace galvorn {
namespace {

constexpr int kOrderCount = 4;

/// One matrix per order of derivation; null ones are not wanted.
template <class Matrix>
using ByOrder = std::array<Matrix*, kOrderCount>;

template <class Matrix>
int HighestOrder(const ByOrder<Matrix>& matrices) {
  // Gaps are allowed: with values and second derivatives wanted, the result is 2, and order 1 is
  // evaluated but not stored. With no matrix at all it is -1.
  int order = kOrderCount - 1;
  while (order >= 0 && !matrices[order]) --order;
  return order;
}

void Prepare(QelMathNxNFullSymMatrix& matrix, int size) {
  if (matrix.GetSize() != size) matrix = QelMathNxNFullSymMatrix(size);
  matrix.Reset();
}

void Prepare(QelMathNxNBandSymMatrix& matrix, int size, int width) {
  // A wider band than needed is kept, as its extra entries just stay zero. No band has to exceed
  // the matrix, hence the smaller of width and size.
  if (matrix.GetSize() != size || matrix.GetBandWidth() < std::min(width, size)) {
    matrix = QelMathNxNBandSymMatrix(size, width);
  }
  matrix.Reset();
}

/// Adds the Gram matrices to symmetric matrices of any storage.
template <class Matrix>
void AddGramMatrices(const QelKnotVector& knots, const ByOrder<Matrix>& matrices) {
  // Derivatives above the degree vanish, so their matrices keep the zeros that they were prepared
  // with; a quadratic never adds to order 3.
  const int highest = std::min(HighestOrder(matrices), knots.GetDegree());
  if (highest < 0) return;
  const int count = knots.GetDegree() + 1;
  std::vector<double> basis((highest + 1) * count);
  std::vector<double> products((highest + 1) * count * count);  // of one arc: order, i, j

  for (int arc = 1; arc <= knots.GetNumberOfArcs(); ++arc) {
    std::fill(products.begin(), products.end(), 0.0);
    const double length = knots.GetKnots()[arc] - knots.GetKnots()[arc - 1];
    // Control points are numbered from 1 by the knot vector but from 0 in the matrices.
    const int first = knots.GetFirstControlPointOfArc(arc) - 1;
    // Unless the poles wrap around, a lower triangle is all that is added.
    const bool wraps = first + count > knots.GetNumberOfControlPoints();
    // Products of two functions of degree p have at most degree 2p, and p + 1 Gauss nodes
    // integrate up to degree 2p + 1 exactly, apart from rounding.
    QelForEachGaussNode(count, length, [&](double local, double weight) {
      double* const values = basis.data();
      knots.EvalBasis(arc, local, highest, values);
      for (int row = 0; row < (highest + 1) * count; ++row) {
        // Both factors must be of the same order. With 4 functions an arc, row 6 is function 2 of
        // order 1, and 6 / 4 * 4 = 4 is where the values of order 1 begin.
        const double* others = values + row / count * count;
        double* sums = products.data() + row * count;
        const int last = wraps ? count - 1 : row % count;
        for (int j = 0; j <= last; ++j) sums[j] += weight * values[row] * others[j];
      }
    });

    if constexpr (std::is_same_v<Matrix, QelMathNxNBandSymMatrix>) {
      if (!wraps) {
        for (int order = 0; order <= highest; ++order) {
          if (matrices[order]) {
            matrices[order]->AddBlock(first, count, products.data() + order * count * count);
          }
        }
        continue;
      }
    }
    for (int row = 0; row < (highest + 1) * count; ++row) {
      Matrix* matrix = matrices[row / count];
      const int pole = knots.WrapControlPointIndex(first + row % count);
      for (int j = 0; matrix && j < count; ++j) {
        const int other = knots.WrapControlPointIndex(first + j);
        // Each pair of poles is stored once, in the lower triangle. This also skips the upper
        // entries that were not summed when nothing wraps. If a periodic vector has fewer poles
        // than an arc has functions, several local pairs meet in one coefficient and add up.
        if (other <= pole) matrix->AddToCoef(pole, other, products[row * count + j]);
      }
    }
  }
}

/// The Gram matrices of orders 0 to 2 of one direction of a patch.
struct DirectionGram {
  explicit DirectionGram(const QelKnotVector& knots)
      : size(knots.GetNumberOfControlPoints()),
        width(L2NormBandWidth(knots)),
        orders(3, {size, width}) {
    // A surface has no form of order 3, so that place stays null and third derivatives are not
    // evaluated.
    AddGramMatrices<QelMathNxNBandSymMatrix>(knots, {&orders[0], &orders[1], &orders[2], nullptr});
  }

  // `orders` is built from `size` and `width`, so these two have to be declared before it.
  int size;
  int width;
  std::vector<QelMathNxNBandSymMatrix> orders;
};

/// The form of the sum over k of C(order, k) (d^order S / du^(order - k) dv^k)^2.
void FillSurfaceForm(const DirectionGram& u, const DirectionGram& v, int order,
                     QelMathNxNFullSymMatrix& form) {
  Prepare(form, u.size * v.size);
  for (int pole = 0; pole < u.size * v.size; ++pole) {
    // Poles are numbered along U first: with 5 poles in U, pole 13 is 3 in U and 2 in V.
    const int iU = pole % u.size;
    const int iV = pole / u.size;
    // The loops visit just the lower triangle, and within it the pairs whose basis functions
    // overlap in both directions; the rest keep their zero.
    for (int jV = std::max(0, iV - v.width + 1); jV <= iV; ++jV) {
      // In the pole's own row of V, the triangle ends at the pole itself. In an earlier row each U
      // index has a smaller pole number, so the band in U is taken on both sides of `iU`.
      const int lastU = jV == iV ? iU : std::min(u.size, iU + u.width) - 1;
      for (int jU = std::max(0, iU - u.width + 1); jU <= lastU; ++jU) {
        double value = 0.0;
        for (int k = 0; k <= order; ++k) {
          // The integral over the patch splits into one integral in U times one in V. For order 2
          // the terms weigh 1, 2 and 1, for the derivatives uu, uv and vv.
          value += QelBinomial(order, k) * u.orders[order - k].GetCoef(iU, jU) *
                   v.orders[k].GetCoef(iV, jV);
        }
        form.SetCoef(pole, jU + u.size * jV, value);
      }
    }
  }
}

}  // namespace

void BasisValuesForAllArcs(const QelKnotVector& knots, const double* parameters,
                           QelMathMxNFullMatrix* values, QelMathMxNFullMatrix* first,
                           QelMathMxNFullMatrix* second, QelMathMxNFullMatrix* third,
                           const QelTolerance* /*tolerance*/) {
  const ByOrder<QelMathMxNFullMatrix> matrices = {values, first, second, third};
  const int highest = HighestOrder(matrices);
  if (highest < 0) return;
  // The wanted matrix of the highest order sets the number of rows, which is also how many
  // parameters are read; the other matrices must agree with it.
  const int rows = matrices[highest]->GetNumberOfRows();
  for (const QelMathMxNFullMatrix* matrix : matrices) {
    QelMathRequire(!matrix || (matrix->GetNumberOfRows() == rows &&
                               matrix->GetNumberOfColumns() == knots.GetNumberOfControlPoints()),
                   "size of the matrix", [&] {
                     return QelDescribeValue("%d by %d, where %d by %d, the poles, is needed",
                                             matrix->GetNumberOfRows(),
                                             matrix->GetNumberOfColumns(), rows,
                                             knots.GetNumberOfControlPoints());
                   });
  }
  // Clearing waits until every size was checked, so a refused call does not wipe a matrix that
  // came before the wrong one.
  for (QelMathMxNFullMatrix* matrix : matrices) {
    if (matrix) matrix->Reset();
  }

  const int count = knots.GetDegree() + 1;
  std::vector<double> basis((highest + 1) * count);
  for (int row = 0; row < rows; ++row) {
    double local;
    int arc;
    knots.ConvertGlobalToLocalParameter(parameters[row], local, arc);
    knots.EvalBasis(arc, local, highest, basis.data());
    const int firstPole = knots.GetFirstControlPointOfArc(arc) - 1;
    for (int order = 0; order <= highest; ++order) {
      for (int j = 0; matrices[order] && j < count; ++j) {
        // Adding instead of setting matters for a periodic vector with few poles, where two
        // functions of one arc can fall into the same column.
        matrices[order]->AddToCoef(row, knots.WrapControlPointIndex(firstPole + j),
                                   basis[order * count + j]);
      }
    }
  }
}

void L2NormForCrv(const QelKnotVector& knots, QelMathNxNFullSymMatrix* m0,
                  QelMathNxNFullSymMatrix* m1, QelMathNxNFullSymMatrix* m2,
                  QelMathNxNFullSymMatrix* m3) {
  const ByOrder<QelMathNxNFullSymMatrix> matrices = {m0, m1, m2, m3};
  for (QelMathNxNFullSymMatrix* matrix : matrices) {
    // The integration only adds to the coefficients, so anything left in a matrix that is passed
    // in again must be cleared first.
    if (matrix) Prepare(*matrix, knots.GetNumberOfControlPoints());
  }
  AddGramMatrices(knots, matrices);
}

void L2NormForCrv(const QelKnotVector& knots, QelMathNxNBandSymMatrix* m0,
                  QelMathNxNBandSymMatrix* m1, QelMathNxNBandSymMatrix* m2,
                  QelMathNxNBandSymMatrix* m3) {
  const ByOrder<QelMathNxNBandSymMatrix> matrices = {m0, m1, m2, m3};
  for (QelMathNxNBandSymMatrix* matrix : matrices) {
    if (matrix) Prepare(*matrix, knots.GetNumberOfControlPoints(), L2NormBandWidth(knots));
  }
  AddGramMatrices(knots, matrices);
}

int L2NormBandWidth(const QelKnotVector& knots) {
  // The width counts the diagonal: a cubic couples a pole with the 3 before it, which makes 4. In
  // a periodic vector the last poles share arcs with the first ones, so the band has to span the
  // whole matrix.
  return knots.IsPeriodic() ? knots.GetNumberOfControlPoints() : knots.GetDegree() + 1;
}

void L2NormForSur(const QelKnotVector& knotsU, const QelKnotVector& knotsV,
                  QelMathNxNFullSymMatrix* m0, QelMathNxNFullSymMatrix* m1,
                  QelMathNxNFullSymMatrix* m2, QelMathNxNFullSymMatrix* m3) {
  QelMathRequire(!m3, "third-order form of a surface",
                 "given, where a surface has forms up to the second order");
  // Both directions are integrated up to order 2 whichever forms are wanted, since the form of
  // order 2 alone already needs orders 0, 1 and 2 of each.
  const DirectionGram u(knotsU);
  const DirectionGram v(knotsV);
  if (m0) FillSurfaceForm(u, v, 0, *m0);
  if (m1) FillSurfaceForm(u, v, 1, *m1);
  if (m2) FillSurfaceForm(u, v, 2, *m2);
}

}  // namespace galvorn
