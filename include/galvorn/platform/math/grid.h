#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

/// What the grids of points and of vectors share. Entry (i, j) starts at double
/// 3 (i * columns + j); on a surface, the row index i runs along U. Indices are from 0.
template <class Element>
class QelMathGridOf {
 public:
  QelMathGridOf() = default;
  /// Filled with zero.
  QelMathGridOf(int rows, int columns) { SetSize(rows, columns); }
  QelMathGridOf(const QelMathGridOf&) = default;
  QelMathGridOf& operator=(const QelMathGridOf&) = default;
  virtual ~QelMathGridOf() = default;

  /// The shape.
  int GetNumberOfRows() const { return _Rows; }
  int GetNumberOfColumns() const { return _Columns; }

  /// Reuses the storage. The content is kept when the shape is the same, and zeroed otherwise.
  void SetSize(int rows, int columns) {
    if (rows == _Rows && columns == _Columns) return;
    _Entries.assign(std::size_t(QelMathCheckedSize(rows)) * QelMathCheckedSize(columns), {});
    _Rows = rows;
    _Columns = columns;
  }

  /// Contiguous xyz, row after row.
  const double* GetCoords() const { return reinterpret_cast<const double*>(_Entries.data()); }
  double* GetCoords() { return reinterpret_cast<double*>(_Entries.data()); }

  /// One entry.
  const Element& operator()(int i, int j) const { return _Entries[Position(i, j)]; }
  Element& operator()(int i, int j) { return _Entries[Position(i, j)]; }

  /// Replaces the grid G by M G, whose size it takes.
  template <class Matrix>
  void MatrixTimesGrid(const Matrix& matrix) {
    QelRequireEqual(matrix.GetNumberOfColumns(), _Rows, "size of the grid",
                    "the rows of the grid, which the columns of the matrix must be");
    const QelMathGridOf former = TakeAndResize(matrix.GetNumberOfRows(), _Columns);
    for (int i = 0; i < _Rows; ++i) {
      for (int k = 0; k < former._Rows; ++k) {
        const double coefficient = matrix.GetCoef(i, k);
        for (int j = 0; j < _Columns; ++j) (*this)(i, j) += former(k, j) * coefficient;
      }
    }
  }

  /// Replaces the grid G by G M, whose size it takes.
  template <class Matrix>
  void GridTimesMatrix(const Matrix& matrix) {
    QelRequireEqual(matrix.GetNumberOfRows(), _Columns, "size of the grid",
                    "the columns of the grid, which the rows of the matrix must be");
    const QelMathGridOf former = TakeAndResize(_Rows, matrix.GetNumberOfColumns());
    for (int k = 0; k < former._Columns; ++k) {
      for (int j = 0; j < _Columns; ++j) {
        const double coefficient = matrix.GetCoef(k, j);
        for (int i = 0; i < _Rows; ++i) (*this)(i, j) += former(i, k) * coefficient;
      }
    }
  }

 private:
  std::size_t Position(int i, int j) const {
    QelMathCheckIndex(i, _Rows);
    QelMathCheckIndex(j, _Columns);
    return std::size_t(i) * _Columns + j;
  }

  // Answers the content, and leaves a grid of zeros of the new shape.
  QelMathGridOf TakeAndResize(int rows, int columns) {
    QelMathGridOf other(rows, columns);
    _Entries.swap(other._Entries);
    std::swap(_Rows, other._Rows);
    std::swap(_Columns, other._Columns);
    return other;
  }

  std::vector<Element> _Entries;
  int _Rows = 0;
  int _Columns = 0;
};

/// A rectangular array of points, such as a net of poles.
class QelMathGridOfPoints : public QelMathGridOf<QelMathPoint> {
 public:
  using QelMathGridOf::QelMathGridOf;

  /// The point of row i and column j.
  const QelMathPoint& GetPoint(int i, int j) const { return (*this)(i, j); }
  void SetPoint(const QelMathPoint& point, int i, int j) { (*this)(i, j) = point; }
};

/// A rectangular array of vectors.
class QelMathGridOfVectors : public QelMathGridOf<QelMathVector> {
 public:
  using QelMathGridOf::QelMathGridOf;

  /// The vector of row i and column j.
  const QelMathVector& GetVector(int i, int j) const { return (*this)(i, j); }
  void SetVector(const QelMathVector& vector, int i, int j) { (*this)(i, j) = vector; }
};

}  // namespace galvorn
