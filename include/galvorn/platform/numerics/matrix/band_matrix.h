#pragma once

#include <vector>

#include "galvorn/platform/numerics/matrix/cholesky_cache.h"

namespace galvorn {

class QelMathGridOfPoints;
class QelMathSetOfPoints;

/// The matrix of a banded least-squares problem, with one ROW per unknown and one COLUMN a_j per
/// condition a_j . x = d_j; or, in the symmetric layout, its normal matrix G.
///
/// Each column stores `band` consecutive coefficients: coefficient j * band + i belongs to row
/// start[j] + i. Slots outside the rows are never read. In the symmetric layout column j holds the
/// rows j - band + 1 to j, diagonal last. Indices are from 0, and storage never shrinks.
///
/// The fit is weighted and constrained:
///
///     a.SetRowWeights(weights);
///     a.IdentifyConstraints(mask, columns, count);
///     a.TransGramProduct(g);
///     a.TransMultiply(data, poles);
///     if (!g.Solve(poles)) ...
///
/// Data come as a set of points, as a grid whose columns (direction 1) or rows (direction 2) are
/// fitted one by one, or as raw arrays. A raw array is `blocks` problems one after another, in each
/// of which a condition or an unknown is `values` consecutive doubles.
class QelMathMxNBandMatrix {
 public:
  /// The first argument of `Reset`.
  static constexpr int kSameLayout = 0;
  static constexpr int kGeneralLayout = 1;
  static constexpr int kSymmetricLayout = 2;

  /// Directions in a grid: each of its columns is a curve, or each of its rows.
  static constexpr int kAlongU = 1;
  static constexpr int kAlongV = 2;

  /// An empty matrix, with room for that many coefficients.
  explicit QelMathMxNBandMatrix(int coefficientCapacity = 0);
  /// A zero matrix of the general layout.
  QelMathMxNBandMatrix(int columns, int rows, int band);
  /// A zero matrix of the symmetric layout.
  QelMathMxNBandMatrix(int rows, int band) { SetSize(rows, band); }

  /// The sizes.
  void GetSizeOfMatrix(int& rows, int& columns, int& band) const {
    rows = _Rows;
    columns = _Columns;
    band = _Band;
  }
  int GetNumberOfRows() const { return _Rows; }
  int GetNumberOfColumns() const { return _Columns; }
  int GetBandWidth() const { return _Band; }

  /// The arrays to fill. Fetch them after sizing, and again before writing after a `Solve`.
  int* GetColStarts() { return _Starts.data(); }
  const int* GetColStarts() const { return _Starts.data(); }
  double* GetCoef() {
    _Cache.isCurrent = false;
    return _Coefs.data();
  }
  const double* GetCoef() const { return _Coefs.data(); }

  /// One coefficient; 0 outside the band.
  double GetCoef(int row, int column) const;

  /// Zeroes the coefficients and drops weights, constraints and factor. Band 0 keeps the band.
  void Reset(int layout = kSameLayout, int /*reserved*/ = 0, int band = 0);

  /// Sets the rows and the band, and answers how many columns fit the storage; any beyond that are
  /// dropped. A change of size, here or below, drops weights and constraints.
  void SetRowSize(int rows, int band, int& capacity);

  /// Reserves room for that many columns.
  void SetMaxColSize(int columns);

  /// Sets the number of columns of the general layout. New ones are zero.
  void SetColSize(int columns);

  /// Makes this a zero matrix of the symmetric layout.
  void SetSize(int rows, int band);

  /// Copies one weight per COLUMN, which applies to the squared residual. Null gives the
  /// default, 1.
  void SetRowWeights(const double* weights);

  /// The listed columns, restricted to the rows whose mask entry is 0, fix those held unknowns.
  /// When they are too many, the first two hold exactly and the others in least squares, each
  /// scaled to count alike. Both arrays are copied.
  void IdentifyConstraints(const int* mask, const int* columns, int count);

  /// G = factor * the sum of w_j a_j a_j^T over a range of columns (-1: to the last one), with each
  /// held row and column replaced by the identity. G is resized.
  void TransGramProduct(QelMathMxNBandMatrix& gram, double factor = 1, int firstColumn = 0,
                        int lastColumn = -1) const;

  /// The right-hand side that goes with G. A held row receives its held value, and a free row the
  /// sum of w_j a_j (d_j - the held part of a_j . x). The stride is in doubles between conditions;
  /// 0 means contiguous. Sets and grids are resized and may be their own output; arrays may not.
  void TransMultiply(const double* data, double* out, int values = 1, int blocks = 1,
                     int /*reserved*/ = 1, int stride = 0) const;
  void TransMultiply(const QelMathSetOfPoints& data, QelMathSetOfPoints& out) const;
  void TransMultiply(const QelMathGridOfPoints& data, QelMathGridOfPoints& out, int direction,
                     int /*reserved*/ = 1) const;
  void TransMultiply(QelMathGridOfPoints& grid, int direction, int /*reserved*/ = 1) const {
    TransMultiply(grid, grid, direction);
  }

  /// On G: solves in place by Cholesky, whose factor is kept until G changes. NOT a diagnostic: it
  /// answers 1 on success, and 0, leaving the data alone, when G is not positive definite, as when
  /// an unknown has no condition. The stride is in doubles between unknowns; 0 means contiguous.
  int Solve(double* x, int values = 1, int blocks = 1, int stride = 0) const;
  int Solve(QelMathSetOfPoints& x) const;
  int Solve(QelMathGridOfPoints& x, int direction) const;

  /// The plain products a_j . x for `count` conditions (-1: to the last one).
  /// Sets and grids are resized and may be their own output; arrays may not.
  void Multiply(const double* x, double* out, int values = 1, int blocks = 1,
                int firstCondition = 0, int count = -1) const;
  void Multiply(const QelMathSetOfPoints& x, QelMathSetOfPoints& out, int firstCondition = 0,
                int count = -1) const;
  void Multiply(const QelMathGridOfPoints& x, QelMathGridOfPoints& out, int direction,
                int firstCondition = 0, int count = -1) const;

 private:
  /// The stored part of a column that lies within the rows.
  struct Column {
    int first;
    int end;
    const double* coefs;  // of row `first`

    double operator[](int row) const { return coefs[row - first]; }
  };

  Column GetColumn(int column) const;
  double GetWeight(int column) const { return _Weights.empty() ? 1 : _Weights[column]; }
  bool IsHeld(int row) const { return !_Mask.empty() && _Mask[row] == 0; }
  int CountConditions(int first, int count) const;
  void DropDerivedData();
  void SetHeldValues(const double* data, double* out, int values, int blocks, int stride) const;
  void AddCondition(int column, const double* data, double* out, int values) const;

  std::vector<double> _Coefs;
  std::vector<int> _Starts;
  int _Rows = 0;
  int _Columns = 0;
  int _Band = 0;
  bool _Symmetric = false;

  std::vector<double> _Weights;
  std::vector<int> _Mask;
  std::vector<int> _ConstraintColumns;
  mutable QelMathCholeskyCache _Cache;
};

}  // namespace galvorn
