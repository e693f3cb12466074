#include "galvorn/platform/spline/band_least_squares.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"

namespace galvorn {
namespace {

// The cubic through points in space, which most interpolations solve, unrolls: the band of a
// not-a-knot end and three coordinates.
constexpr int kCubicBand = 5;
constexpr int kSpace = 3;

inline void Rotate(double cosine, double sine, double* __restrict kept, double* __restrict incoming,
                   int count) {
#pragma GCC unroll 8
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
      _Target(width) {
  std::fill_n(_Triangle.Data(), _Triangle.Size(), 0.0);
}

void QelBandLeastSquares::AddEquation(int first, const double* factors, const double* target,
                                      double scale) {
  if (_Band == kCubicBand && _Width == kSpace) {
    return AddEquationOf<kCubicBand, kSpace>(first, factors, target, scale);
  }
  AddEquationOf<0, 0>(first, factors, target, scale);
}

void QelBandLeastSquares::Solve() {
  if (_Band == kCubicBand && _Width == kSpace) return SolveOf<kCubicBand, kSpace>();
  SolveOf<0, 0>();
}

template <int KnownBand, int KnownWidth>
void QelBandLeastSquares::AddEquationOf(int first, const double* factors, const double* target,
                                        double scale) {
  const int band = KnownBand > 0 ? KnownBand : _Band;
  const int width = KnownWidth > 0 ? KnownWidth : _Width;
  double* const equation = _Equation.data();
  double* const reduced = _Target.data();
  const int poleCount = static_cast<int>(_Triangle.Size()) / band;
  for (int c = 0; c < width; ++c) reduced[c] = scale * target[c];
#pragma GCC unroll 8
  for (int j = 0; j < band; ++j) {
    equation[j] = scale * factors[j];
    if (equation[j] == 0.0) continue;  // a null factor may pass the end
    // A damaged knot vector or parameter can place an equation outside the poles.
    QelMathRequire(first + j >= 0 && first + j < poleCount, "pole of an equation", [&] {
      return QelDescribeValue("%d is not between 0 and %d", first + j, poleCount - 1);
    });
    if (!IsHeld(first + j)) continue;
    const double* pole = _Poles + (first + j) * width;
    for (int c = 0; c < width; ++c) reduced[c] -= equation[j] * pole[c];
    equation[j] = 0.0;
  }
  // A rotation can fill a later entry, with a NaN or an infinity of a damaged input among others.
#pragma GCC unroll 8
  for (int j = 0; j < band; ++j) {
    if (equation[j] == 0.0) continue;
    QelMathRequire(first + j >= 0 && first + j < poleCount, "pole of an equation", [&] {
      return QelDescribeValue("%d is not between 0 and %d", first + j, poleCount - 1);
    });
    RotateIntoRow<KnownBand, KnownWidth>(first + j, j);
  }
}

template <int KnownBand, int KnownWidth>
inline void QelBandLeastSquares::RotateIntoRow(int pole, int column) {
  const int band = KnownBand > 0 ? KnownBand : _Band;
  const int width = KnownWidth > 0 ? KnownWidth : _Width;
  double* row = &_Triangle[pole * band];
  double* rightSide = _Poles + pole * width;
  const double incoming = _Equation[column];
  if (row[0] == 0.0 && std::isfinite(incoming)) {
    // A row without a diagonal takes the equation in its place: the length is |incoming|, since
    // sqrt(x^2) is |x| in binary arithmetic, so the cosine is the zero and the sine the sign. Its
    // right side is still the pole's own value, which stands for an empty one.
    const double cosine = row[0];
    const double sine = std::copysign(1.0, incoming);
    Rotate(cosine, sine, row, &_Equation[column], band - column);
    for (int c = 0; c < width; ++c) {
      const double former = 0.0;
      rightSide[c] = cosine * former + sine * _Target[c];
      _Target[c] = cosine * _Target[c] - sine * former;
    }
    return;
  }
  const double length = Length(row[0], incoming);
  const double cosine = row[0] / length;
  const double sine = incoming / length;
  Rotate(cosine, sine, row, &_Equation[column], band - column);
  Rotate(cosine, sine, rightSide, _Target.data(), width);
}

template <int KnownBand, int KnownWidth>
void QelBandLeastSquares::SolveOf() {
  const int band = KnownBand > 0 ? KnownBand : _Band;
  const int width = KnownWidth > 0 ? KnownWidth : _Width;
  // The right side of a row is kept in its pole, which the back substitution overwrites.
  for (int pole = _EndOfFree - 1; pole >= _FirstFree; --pole) {
    const double* row = &_Triangle[pole * band];
    if (row[0] == 0.0) continue;
    double* solution = _Poles + pole * width;
    const int reach = std::min(band, _EndOfFree - pole);
    if (KnownBand > 0 && reach == band) {
      // The whole band: the same operations, with loops that unroll.
#pragma GCC unroll 8
      for (int c = 0; c < width; ++c) {
        double rest = solution[c];
#pragma GCC unroll 8
        for (int j = 1; j < band; ++j) rest -= row[j] * solution[j * width + c];
        solution[c] = rest / row[0];
      }
      continue;
    }
    for (int c = 0; c < width; ++c) {
      double rest = solution[c];
      for (int j = 1; j < reach; ++j) rest -= row[j] * solution[j * width + c];
      solution[c] = rest / row[0];
    }
  }
}

double QelBandLeastSquares::EstimateLeastSingularValue() const {
  // Inverse iteration on R^T R, R the upper triangle of `band` entries a row: each step solves
  // R^T y = x, then R z = y, and |z| tends to 1 / s^2 for x of unit length. A gap of the least
  // singular value to the next closes at their squared ratio a step.
  constexpr int kSteps = 20;
  const int count = _EndOfFree - _FirstFree;
  if (count <= 0) return 0.0;
  const double* triangle = _Triangle.Data();
  const auto entry = [&](int row, int offset) {
    return triangle[(_FirstFree + row) * _Band + offset];
  };
  for (int i = 0; i < count; ++i) {
    if (entry(i, 0) == 0.0) return 0.0;
  }
  std::vector<double> x(count), y(count);
  for (int i = 0; i < count; ++i) x[i] = 1.0 + 0.5 * std::sin(1.7 * i);  // no symmetry to miss
  double inverseSquare = 0.0;
  for (int step = 0; step < kSteps; ++step) {
    double norm = 0.0;
    for (double value : x) norm += value * value;
    norm = std::sqrt(norm);
    for (double& value : x) value /= norm;
    for (int i = 0; i < count; ++i) {
      double rest = x[i];
      for (int j = std::max(0, i - _Band + 1); j < i; ++j) rest -= entry(j, i - j) * y[j];
      y[i] = rest / entry(i, 0);
    }
    for (int i = count - 1; i >= 0; --i) {
      double rest = y[i];
      for (int j = 1; j < _Band && i + j < count; ++j) rest -= entry(i, j) * x[i + j];
      x[i] = rest / entry(i, 0);
    }
    inverseSquare = 0.0;
    for (double value : x) inverseSquare += value * value;
    inverseSquare = std::sqrt(inverseSquare);
    if (!std::isfinite(inverseSquare)) return 0.0;
  }
  return inverseSquare > 0.0 ? 1.0 / std::sqrt(inverseSquare) : 0.0;
}

}  // namespace galvorn
