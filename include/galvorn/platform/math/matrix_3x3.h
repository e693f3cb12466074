#pragma once

#include "galvorn/platform/math/vector.h"

namespace galvorn {

/// A 3 x 3 matrix. Indices are from 0, vectors are columns, and `A * B` applies B first.
class QelMath3x3Matrix {
 public:
  /// The identity.
  constexpr QelMath3x3Matrix() = default;
  /// From three COLUMNS.
  constexpr QelMath3x3Matrix(const QelMathVector& first, const QelMathVector& second,
                             const QelMathVector& third)
      : _Columns{first, second, third} {}

  /// The matrix with these rows.
  static QelMath3x3Matrix FromRows(const QelMathVector& first, const QelMathVector& second,
                                   const QelMathVector& third) {
    return QelMath3x3Matrix(first, second, third).Transposed();
  }

  /// The matrix u v^T.
  static QelMath3x3Matrix TensorProduct(const QelMathVector& u, const QelMathVector& v) {
    return {u * v.GetX(), u * v.GetY(), u * v.GetZ()};
  }

  /// Sets the three COLUMNS.
  void SetMatrix(const QelMathVector& first, const QelMathVector& second,
                 const QelMathVector& third) {
    *this = {first, second, third};
  }

  /// One coefficient.
  double GetCoef(int row, int column) const { return GetColumn(column)[row]; }
  void SetCoef(int row, int column, double value) {
    QelMathCheckIndex(column, 3);
    _Columns[column][row] = value;
  }

  /// One column or row.
  QelMathVector GetColumn(int i) const {
    QelMathCheckIndex(i, 3);
    return _Columns[i];
  }
  QelMathVector GetRow(int i) const { return {_Columns[0][i], _Columns[1][i], _Columns[2][i]}; }

  /// The determinant.
  double Determinant() const { return _Columns[0].Dot(_Columns[1].Cross(_Columns[2])); }

  /// A copy with rows and columns exchanged.
  QelMath3x3Matrix Transposed() const { return {GetRow(0), GetRow(1), GetRow(2)}; }

  /// False, with `inverse` untouched, when |det| <= 1e-15 times the product of the column norms.
  bool Inverse(QelMath3x3Matrix& inverse) const;

  /// Sums and products.
  QelMath3x3Matrix operator+(const QelMath3x3Matrix& m) const {
    return {_Columns[0] + m._Columns[0], _Columns[1] + m._Columns[1], _Columns[2] + m._Columns[2]};
  }
  QelMath3x3Matrix operator-(const QelMath3x3Matrix& m) const { return *this + m * -1.0; }
  QelMath3x3Matrix operator*(double k) const {
    return {_Columns[0] * k, _Columns[1] * k, _Columns[2] * k};
  }
  QelMathVector operator*(const QelMathVector& v) const {
    return _Columns[0] * v.GetX() + _Columns[1] * v.GetY() + _Columns[2] * v.GetZ();
  }
  QelMath3x3Matrix operator*(const QelMath3x3Matrix& m) const {
    return {*this * m._Columns[0], *this * m._Columns[1], *this * m._Columns[2]};
  }

  /// Exact comparison.
  bool operator==(const QelMath3x3Matrix& other) const = default;

 private:
  QelMathVector _Columns[3] = {QelMathI, QelMathJ, QelMathK};
};

/// The product by a scalar.
inline QelMath3x3Matrix operator*(double k, const QelMath3x3Matrix& m) { return m * k; }

}  // namespace galvorn
