#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"

namespace galvorn {

class QelMathNxNFullSymMatrix;

/// A dense matrix, stored row by row.
///
/// These rules hold for every matrix class. Indices are from 0 and ranges include both ends. A new
/// matrix is zero, and a size may be 0. A bad index or sizes that do not match raise
/// `QelMathInputError`. A numerical failure is a diagnostic, and leaves the outputs finite. Tests
/// for singularity are relative, so data of any size behave alike. Output matrices are resized.
class QelMathMxNMatrix {
 public:
  QelMathMxNMatrix() = default;
  QelMathMxNMatrix(int rows, int columns);
  QelMathMxNMatrix(const QelMathMxNMatrix& other) = default;
  QelMathMxNMatrix(QelMathMxNMatrix&& other) noexcept;
  /// Takes the size of the other matrix too.
  QelMathMxNMatrix& operator=(QelMathMxNMatrix other);
  virtual ~QelMathMxNMatrix() = default;

  /// The size.
  virtual void GetSizeOfMatrix(int& rows, int& columns) const {
    rows = _Rows;
    columns = _Columns;
  }
  int GetNumberOfRows() const { return _Rows; }
  int GetNumberOfColumns() const { return _Columns; }

  /// Resizes, and zeroes every coefficient.
  virtual void SetSize(int rows, int columns);

  /// Zeroes every coefficient.
  void Reset();

  /// One coefficient.
  virtual double GetCoef(int row, int column) const { return _Coefs[Position(row, column)]; }
  virtual void SetCoef(int row, int column, double value) { _Coefs[Position(row, column)] = value; }
  void AddToCoef(int row, int column, double value) {
    SetCoef(row, column, GetCoef(row, column) + value);
  }

  /// Coefficient k = row * columns + column.
  double GetCoef(int k) const {
    QelMathCheckIndex(k, static_cast<int>(_Coefs.size()));
    return _Coefs[k];
  }

  /// All coefficients row by row, and those of one row: for loops where speed counts.
  std::span<const double> GetCoefs() const { return _Coefs; }
  std::span<const double> GetRow(int row) const {
    QelMathCheckIndex(row, _Rows);
    return GetCoefs().subspan(std::size_t(row) * _Columns, _Columns);
  }

  /// Sums and products.
  QelMathMxNMatrix operator+(const QelMathMxNMatrix& other) const;
  QelMathMxNMatrix operator-(const QelMathMxNMatrix& other) const;
  QelMathMxNMatrix operator*(double factor) const;
  QelMathMxNMatrix operator*(const QelMathMxNMatrix& other) const;
  QelMathMxNMatrix& operator*=(double factor);

  /// Adds factor times a matrix of the same size.
  void AddScaled(const QelMathMxNMatrix& other, double factor);

  /// product = this * other. The product may be one of the factors.
  void Multiply(const QelMathMxNMatrix& other, QelMathMxNMatrix& product) const {
    product = *this * other;
  }

  /// y = this * x. The two arrays do not overlap.
  void Multiply(const double* x, double* y) const;

  /// Exchanges rows and columns, in place or in a copy.
  void Transpose() { *this = Transposed(); }
  QelMathMxNMatrix Transposed() const;

  /// The sum of the diagonal.
  double Trace() const;

  /// gram = M^T M.
  void TransGramProduct(QelMathNxNFullSymMatrix& gram) const;

  /// A copy of a block. A range whose last index is just before its first is empty.
  QelMathMxNMatrix Extract(int firstRow, int lastRow, int firstColumn, int lastColumn) const;

  /// Writes a block, from that row and column on.
  void SetSubMatrix(const QelMathMxNMatrix& block, int row, int column);

  /// Replaces a grid G of points or vectors by M G, or by G M.
  template <class Grid>
  void MatrixTimesGrid(Grid& grid) const {
    grid.MatrixTimesGrid(*this);
  }
  template <class Grid>
  void GridTimesMatrix(Grid& grid) const {
    grid.GridTimesMatrix(*this);
  }

  /// The pseudo-inverse, always: r x c becomes c x r. Answers 1 when the rank is not full, that is
  /// when a pivot is below max(r, c) * 2.2e-16 of the largest.
  QelMathDiagnostic Inverse(QelMathMxNMatrix& inverse) const;
  QelMathDiagnostic Inverse() { return Inverse(*this); }

  /// The least-squares solution of least norm, with the diagnostic of `Inverse`. There are `count`
  /// interleaved right-hand sides: b is rows x count, and x columns x count, row by row.
  QelMathDiagnostic Solve(const double* b, double* x, int count = 1) const;

  /// Householder QR in place, without pivoting. R is on and above the diagonal. Below it lie the
  /// vectors v, with an implicit leading 1; reflection k is x -= beta[k] v (v . x), and Q^T applies
  /// them in rising order. beta has min(rows, columns) entries; a null column gives 0.
  QelMathDiagnostic QRFactorization(double* beta);

  /// A = U diag(w) V^T. With k = min(rows, columns), U is rows x k and V columns x k, both with
  /// orthonormal columns, and w has k falling values >= 0. Singular input is a success. Small
  /// values keep their relative accuracy, and a zero row and column give exactly 0.
  QelMathDiagnostic SVD(QelMathMxNMatrix& u, double* w, QelMathMxNMatrix& v) const;

 protected:
  /// Raises when the class cannot take that shape.
  virtual void RequireShape(int /*rows*/, int /*columns*/) const {}

  /// Called after the coefficients were rewritten as a whole.
  virtual void OnRewritten() {}

  /// The coefficients, row by row.
  double* Data() { return _Coefs.data(); }

  /// Where a coefficient is stored.
  std::size_t Position(int row, int column) const {
    QelMathCheckIndex(row, _Rows);
    QelMathCheckIndex(column, _Columns);
    return std::size_t(row) * _Columns + column;
  }

 private:
  std::vector<double> _Coefs;
  int _Rows = 0;
  int _Columns = 0;
};

/// The product by a scalar.
inline QelMathMxNMatrix operator*(double factor, const QelMathMxNMatrix& m) { return m * factor; }

/// A dense matrix that can be built from an array of columns.
class QelMathMxNFullMatrix : public QelMathMxNMatrix {
 public:
  QelMathMxNFullMatrix() = default;
  QelMathMxNFullMatrix(int rows, int columns) : QelMathMxNMatrix(rows, columns) {}
  /// The values come COLUMN after column.
  QelMathMxNFullMatrix(int rows, int columns, const double* values);
  QelMathMxNFullMatrix(const QelMathMxNMatrix& other) : QelMathMxNMatrix(other) {}

  /// Always true: a failed allocation throws.
  bool HasStorage() const { return true; }
};

}  // namespace galvorn
