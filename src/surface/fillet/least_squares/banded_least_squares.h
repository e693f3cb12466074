#pragma once

namespace galvorn {

/// Banded least squares by Householder reflections, folded in block by block as the rows arrive
/// (the sequential accumulation of Lawson and Hanson, "Solving Least Squares Problems", ch. 27),
/// with any number of right-hand sides and every test against zero made against a tolerance.
///
/// G is stored by columns with leading dimension `rowCapacity` (MDG): columns 1 to NB hold the
/// band, NB + 1 to NB + NRHS the right-hand sides; element (i, j), both from 1, is
/// G[(j - 1) * MDG + i - 1]. After triangularisation, band column c of row i holds the coefficient
/// of unknown i + c - 1 - max(0, i - IP). The solution holds value k of unknown j (from 1) at
/// X[(j - 1) * NRHS + k]. The object has no data.
class QelFrFFSBandedLeastSquares {
 public:
  /// IP: the first row of the triangle that still belongs to the current pivot block.
  struct State {
    int ip = 1;
  };

  virtual ~QelFrFFSBandedLeastSquares() = default;

  /// Constructs (mode 1) or applies (mode 2, with the saved `up`) the reflection that zeroes
  /// u[first .. end - 1] into u[pivot], and applies it to `vectorCount` vectors of c. Indices from
  /// 0; element i of u is u[i * uStride], element i of vector v is
  /// c[i * cElementStride + v * cVectorStride]. Answers 0, 1 (the column is below the tolerance and
  /// nothing changed) or -1 (bad arguments or a null product).
  int ConstructApplyHouseholder(int mode, int pivot, int first, int end, double* u, int uStride,
                                double& up, double* c, int cElementStride, int cVectorStride,
                                int vectorCount, double tolerance) const;

  /// Folds the `rowCount` rows written at rows IR to IR + rowCount - 1, whose band starts at
  /// unknown JT, into the triangle. Always answers 0.
  int AccumulateBand(double tolerance, double* g, int rowCapacity, int bandWidth,
                     int rightHandSides, int rowCount, State& state, int& ir, int jt) const;

  /// Solves the triangle for N unknowns. Mode 1 copies the right-hand sides into X and
  /// back-substitutes, mode 3 back-substitutes on the given X, mode 2 solves R^T y = X forwards.
  /// Answers 0, 1 (bad argument or mode) or -1 (a diagonal below the tolerance).
  int SolveBand(const double* g, int rowCapacity, int bandWidth, int ip, int unknownCount,
                int rightHandSides, double* x, double tolerance, int mode) const;

  /// A hook called after a block is written (stage 1), accumulated (2) and solved (3). Nothing.
  virtual void Trace(int /*stage*/, int /*rows*/, int /*columns*/, int /*rowCapacity*/,
                     const double* /*g*/) const {}
};

}  // namespace galvorn
