#pragma once

#include "galvorn/platform/math/vector_2d.h"

namespace galvorn {

/// A 2 x 2 matrix. Indices are from 0, vectors are columns, and `A * B` applies B first.
class QelMath2x2Matrix {
 public:
  /// The identity.
  constexpr QelMath2x2Matrix() = default;
  /// From the four coefficients, row by row.
  constexpr QelMath2x2Matrix(double m11, double m12, double m21, double m22)
      : _Columns{{m11, m21}, {m12, m22}} {}

  /// The matrix with these columns.
  static constexpr QelMath2x2Matrix FromColumns(const QelMathVector2D& first,
                                                const QelMathVector2D& second) {
    return {first.GetX(), second.GetX(), first.GetY(), second.GetY()};
  }

  /// One coefficient.
  double GetCoef(int row, int column) const { return GetColumn(column)[row]; }
  void SetCoef(int row, int column, double value) {
    QelMathCheckIndex(column, 2);
    _Columns[column][row] = value;
  }

  /// One column or row.
  QelMathVector2D GetColumn(int i) const {
    QelMathCheckIndex(i, 2);
    return _Columns[i];
  }
  QelMathVector2D GetRow(int i) const { return {_Columns[0][i], _Columns[1][i]}; }

  /// The determinant.
  double Determinant() const { return _Columns[0].Cross(_Columns[1]); }

  /// A copy with rows and columns exchanged.
  QelMath2x2Matrix Transposed() const { return FromColumns(GetRow(0), GetRow(1)); }

  /// False, with `inverse` untouched, when |det| <= 1e-15 times the product of the column norms.
  bool Inverse(QelMath2x2Matrix& inverse) const;

  /// Sums and products.
  QelMath2x2Matrix operator+(const QelMath2x2Matrix& m) const {
    return FromColumns(_Columns[0] + m._Columns[0], _Columns[1] + m._Columns[1]);
  }
  QelMath2x2Matrix operator-(const QelMath2x2Matrix& m) const { return *this + m * -1.0; }
  QelMath2x2Matrix operator*(double k) const {
    return FromColumns(_Columns[0] * k, _Columns[1] * k);
  }
  QelMathVector2D operator*(const QelMathVector2D& v) const {
    return _Columns[0] * v.GetX() + _Columns[1] * v.GetY();
  }
  QelMath2x2Matrix operator*(const QelMath2x2Matrix& m) const {
    return FromColumns(*this * m._Columns[0], *this * m._Columns[1]);
  }

  /// Exact comparison.
  bool operator==(const QelMath2x2Matrix& other) const = default;

 private:
  QelMathVector2D _Columns[2] = {{1, 0}, {0, 1}};
};

/// The product by a scalar.
inline QelMath2x2Matrix operator*(double k, const QelMath2x2Matrix& m) { return m * k; }

}  // namespace galvorn
