#include "galvorn/platform/numerics/matrix/band_symmetric_matrix.h"

#include <algorithm>
#include <cstdlib>

#include "galvorn/platform/math/checks.h"
#include "platform/numerics/matrix/arrays.h"
#include "platform/numerics/matrix/cholesky.h"

namespace galvorn {
namespace {

using matrix::Triangle;

/// A band wider than the matrix is stored no wider than it.
Triangle ShapeOf(const QelMathNxNBandSymMatrix& a) {
  return Triangle::Band(a.GetSize(), std::min(a.GetBandWidth(), a.GetSize()));
}

}  // namespace

void QelMathNxNBandSymMatrix::SetSize(int size, int width) {
  QelMathRequire(size >= 0 && width >= std::min(size, 1), "size");
  _Coefs.assign(std::size_t(size) * std::min(width, size), 0.0);
  _Size = size;
  _Width = width;
  _Cache.isCurrent = false;
}

bool QelMathNxNBandSymMatrix::IsInBand(int row, int column) const {
  QelMathCheckIndex(row, _Size);
  QelMathCheckIndex(column, _Size);
  return std::abs(row - column) < _Width;
}

std::size_t QelMathNxNBandSymMatrix::Position(int row, int column) const {
  return ShapeOf(*this).Row(std::max(row, column)) + std::min(row, column);
}

double QelMathNxNBandSymMatrix::GetCoef(int row, int column) const {
  return IsInBand(row, column) ? _Coefs[Position(row, column)] : 0;
}

void QelMathNxNBandSymMatrix::SetCoef(int row, int column, double value) {
  if (!IsInBand(row, column)) {
    QelMathRequire(value == 0, "coefficient outside the band");
    return;
  }
  _Coefs[Position(row, column)] = value;
  _Cache.isCurrent = false;
}

double QelMathNxNBandSymMatrix::Trace() const {
  double trace = 0;
  for (int i = 0; i < _Size; ++i) trace += _Coefs[Position(i, i)];
  return trace;
}

QelMathNxNBandSymMatrix& QelMathNxNBandSymMatrix::operator*=(double factor) {
  for (double& coefficient : _Coefs) coefficient *= factor;
  _Cache.isCurrent = false;
  return *this;
}

void QelMathNxNBandSymMatrix::AddScaled(const QelMathNxNBandSymMatrix& other, double factor) {
  QelMathRequire(other._Size == _Size, "size of the matrix");
  const Triangle shape = ShapeOf(other);
  for (int i = 0; i < _Size; ++i) {
    for (int j = shape.FirstColumn(i); j <= i; ++j) AddToCoef(i, j, factor * other.GetCoef(i, j));
  }
}

void QelMathNxNBandSymMatrix::Multiply(const double* x, double* y) const {
  const Triangle shape = ShapeOf(*this);
  for (int i = 0; i < _Size; ++i) {
    const int first = shape.FirstColumn(i);
    const double* row = &_Coefs[Position(i, first)];
    y[i] = matrix::Dot(row, x + first, i - first + 1);
    matrix::AddMultiple(y + first, x[i], row, i - first);
  }
}

QelMathDiagnostic QelMathNxNBandSymMatrix::Cholesky(QelMathNxNBandSymMatrix& factor,
                                                    const int* mask) const {
  factor._Coefs = _Coefs;
  factor._Size = _Size;
  factor._Width = _Width;
  factor._Cache.isCurrent = false;
  return matrix::Factorize(ShapeOf(factor), factor._Coefs, mask);
}

QelMathDiagnostic QelMathNxNBandSymMatrix::SolveCholesky(
    double* b, const int* mask, const QelMathNxNBandSymMatrix* factor) const {
  const Triangle shape = ShapeOf(*this);
  const double* lower =
      factor ? factor->_Coefs.data() : matrix::CachedFactor(shape, _Coefs, mask, _Cache);
  return matrix::SolveMasked(shape, _Coefs.data(), factor ? ShapeOf(*factor) : shape, lower, mask,
                             b);
}

QelMathDiagnostic QelMathNxNBandSymMatrix::InverseCholesky(QelMathNxNFullSymMatrix& inverse) const {
  const Triangle shape = ShapeOf(*this);
  return matrix::InvertFactored(shape, matrix::CachedFactor(shape, _Coefs, nullptr, _Cache),
                                inverse);
}

}  // namespace galvorn
