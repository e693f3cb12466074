#include "platform/spline/band_least_squares.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/math/checks.h"

namespace galvorn {
namespace {

void Rotate(double cosine, double sine, double* __restrict kept, double* __restrict incoming,
            int count) {
  for (int i = 0; i < count; ++i) {
    const double former = kept[i];
    kept[i] = cosine * former + sine * incoming[i];
    incoming[i] = cosine * incoming[i] - sine * former;
  }
}

/// sqrt(a^2 + b^2). `std::hypot` is slow, so it only serves where the squares leave the range.
double Length(double a, double b) {
  const double square = a * a + b * b;
  return std::isnormal(square) ? std::sqrt(square) : std::hypot(a, b);
}

}  // namespace

QelBandLeastSquares::QelBandLeastSquares(double* poles, int poleCount, int width, int band,
                                         int heldAtStart, int heldAtEnd)
    : _Poles(poles),
      _Width(width),
      _Band(band),
      _FirstFree(heldAtStart),
      _EndOfFree(poleCount - heldAtEnd),
      _Triangle(static_cast<std::size_t>(poleCount) * band),
      _Equation(band),
      _Target(width) {}

void QelBandLeastSquares::AddEquation(int first, const double* factors, const double* target,
                                      double scale) {
  double* const equation = _Equation.data();
  double* const reduced = _Target.data();
  const int poleCount = static_cast<int>(_Triangle.size()) / _Band;
  for (int c = 0; c < _Width; ++c) reduced[c] = scale * target[c];
  for (int j = 0; j < _Band; ++j) {
    equation[j] = scale * factors[j];
    if (equation[j] == 0.0) continue;  // a null factor may pass the end
    // A damaged knot vector or parameter can place an equation outside the poles.
    QelMathRequire(first + j >= 0 && first + j < poleCount, "pole of an equation");
    if (!IsHeld(first + j)) continue;
    const double* pole = _Poles + (first + j) * _Width;
    for (int c = 0; c < _Width; ++c) reduced[c] -= equation[j] * pole[c];
    equation[j] = 0.0;
  }
  // A rotation can fill a later entry, with a NaN or an infinity of a damaged input among others.
  for (int j = 0; j < _Band; ++j) {
    if (equation[j] == 0.0) continue;
    QelMathRequire(first + j >= 0 && first + j < poleCount, "pole of an equation");
    RotateIntoRow(first + j, j);
  }
}

void QelBandLeastSquares::RotateIntoRow(int pole, int column) {
  double* row = &_Triangle[pole * _Band];
  double* rightSide = _Poles + pole * _Width;
  const double incoming = _Equation[column];
  if (row[0] == 0.0 && std::isfinite(incoming)) {
    // A row without a diagonal takes the equation in its place: the length is |incoming|, since
    // sqrt(x^2) is |x| in binary arithmetic, so the cosine is the zero and the sine the sign. Its
    // right side is still the pole's own value, which stands for an empty one.
    const double cosine = row[0];
    const double sine = std::copysign(1.0, incoming);
    Rotate(cosine, sine, row, &_Equation[column], _Band - column);
    for (int c = 0; c < _Width; ++c) {
      const double former = 0.0;
      rightSide[c] = cosine * former + sine * _Target[c];
      _Target[c] = cosine * _Target[c] - sine * former;
    }
    return;
  }
  const double length = Length(row[0], incoming);
  const double cosine = row[0] / length;
  const double sine = incoming / length;
  Rotate(cosine, sine, row, &_Equation[column], _Band - column);
  Rotate(cosine, sine, rightSide, _Target.data(), _Width);
}

void QelBandLeastSquares::Solve() {
  // The right side of a row is kept in its pole, which the back substitution overwrites.
  for (int pole = _EndOfFree - 1; pole >= _FirstFree; --pole) {
    const double* row = &_Triangle[pole * _Band];
    if (row[0] == 0.0) continue;
    double* solution = _Poles + pole * _Width;
    const int reach = std::min(_Band, _EndOfFree - pole);
    for (int c = 0; c < _Width; ++c) {
      double rest = solution[c];
      for (int j = 1; j < reach; ++j) rest -= row[j] * solution[j * _Width + c];
      solution[c] = rest / row[0];
    }
  }
}

}  // namespace galvorn
