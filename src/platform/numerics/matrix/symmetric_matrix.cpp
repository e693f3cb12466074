/*
 * Keeps a dense matrix symmetric and computes its Cholesky factor, solutions, inverse and
 * eigenvalues. The lower triangle is the authority: OnRewritten copies it over the upper one and
 * marks the cached factor as stale, so it has to follow a change of the entries. Solving without a
 * given factor and inverting share that cache. Eigenvalues come from a separate solver that
 * rotates its own copy of the entries.
 */
#include "galvorn/platform/numerics/matrix/symmetric_matrix.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "platform/numerics/matrix/arrays.h"
#include "platform/numerics/matrix/cholesky.h"

namespace galvorn {
namespace {

using matrix::Triangle;

/// The cyclic Jacobi method: plane rotations wear the off-diagonal entries away.
class JacobiEigenSolver {
 public:
  explicit JacobiEigenSolver(const QelMathNxNFullSymMatrix& a)
      : _Size(a.GetSize()), _A(a.GetCoefs().begin(), a.GetCoefs().end()), _Vectors(_A.size()) {
    // The identity takes the same rotations as _A, so row k ends as the eigenvector of diagonal
    // entry k.
    for (int k = 0; k < _Size; ++k) _Vectors[At(k, k)] = 1;
  }

  QelMathDiagnostic Run() {
    // Zeroed entries give eigenvalues of 0 with the unit axes as vectors, and keep NaN out of the
    // comparisons that EvalEigenVal sorts by.
    if (!matrix::AreFinite(_A)) {
      std::fill(_A.begin(), _A.end(), 0.0);
      return QelMathKO;
    }
    // A rotation can refill an entry that an earlier one zeroed, so only a sweep without any
    // rotation counts as converged.
    for (int sweep = 0; sweep < kMostSweeps; ++sweep) {
      bool rotated = false;
      for (int p = 0; p < _Size; ++p) {
        for (int q = p + 1; q < _Size; ++q) rotated |= Annihilate(p, q);
      }
      if (!rotated) return QelMathOK;
    }
    return QelMathIterationLimit;
  }

  double GetValue(int k) const { return _A[At(k, k)]; }
  const double* GetVector(int k) const { return &_Vectors[At(k, 0)]; }

 private:
  static constexpr int kMostSweeps = 60;

  std::size_t At(int i, int j) const { return std::size_t(i) * _Size + j; }

  /// Zeroes entry (p, q). False when it is negligible already.
  bool Annihilate(int p, int q) {
    const double app = _A[At(p, p)];
    const double aqq = _A[At(q, q)];
    const double apq = _A[At(p, q)];
    // Two roots, since the product app * aqq could overflow or underflow. With a zero on the
    // diagonal the limit is 0, and any nonzero apq is rotated.
    const double diagonalSize = std::sqrt(std::abs(app)) * std::sqrt(std::abs(aqq));
    if (std::abs(apq) <= matrix::kEpsilon * diagonalSize) return false;

    const matrix::JacobiRotation rotation(app, aqq, apq);
    rotation.Apply(&_Vectors[At(p, 0)], &_Vectors[At(q, 0)], _Size);
    // Rotating the rows is half of the two-sided product. It suffices outside columns p and q; the
    // four entries where they cross are set in closed form, then both rows are mirrored into the
    // columns. With app = aqq = 2, apq = 1 and a tangent of 1, the diagonal becomes 1 and 3.
    rotation.Apply(&_A[At(p, 0)], &_A[At(q, 0)], _Size);
    _A[At(p, p)] = app - rotation.tangent * apq;
    _A[At(q, q)] = aqq + rotation.tangent * apq;
    _A[At(p, q)] = _A[At(q, p)] = 0;
    for (int k = 0; k < _Size; ++k) {
      _A[At(k, p)] = _A[At(p, k)];
      _A[At(k, q)] = _A[At(q, k)];
    }
    return true;
  }

  int _Size;
  std::vector<double> _A;
  std::vector<double> _Vectors;  // one in each row
};

}  // namespace

QelMathNxNFullSymMatrix::QelMathNxNFullSymMatrix(int size, double value) : QelMathNxNMatrix(size) {
  std::fill_n(Data(), GetCoefs().size(), value);
}

QelMathNxNFullSymMatrix::QelMathNxNFullSymMatrix(const QelMathMxNMatrix& other)
    : QelMathNxNMatrix(other) {
  QelMathNxNFullSymMatrix::OnRewritten();
}

// Both triangles are stored, so that every operation of the dense matrix applies as it is.
void QelMathNxNFullSymMatrix::OnRewritten() {
  for (int i = 0; i < GetSize(); ++i) {
    for (int j = 0; j < i; ++j) Data()[Position(j, i)] = Data()[Position(i, j)];
  }
  _Cache.isCurrent = false;
}

QelMathDiagnostic QelMathNxNFullSymMatrix::Cholesky(QelMathNxNFullSymMatrix& factor,
                                                    const int* mask) const {
  static_cast<QelMathMxNMatrix&>(factor) = *this;
  const QelMathDiagnostic diagnostic =
      matrix::Factorize(Triangle::Full(GetSize()), {factor.Data(), GetCoefs().size()}, mask);
  // Mirrors the factor's lower triangle into the upper one, which therefore does not hold zeros,
  // and does so even when the factorization failed.
  factor.OnRewritten();
  return diagnostic;
}

QelMathDiagnostic QelMathNxNFullSymMatrix::SolveCholesky(
    double* b, const int* mask, const QelMathNxNFullSymMatrix* factor) const {
  const Triangle shape = Triangle::Full(GetSize());
  const Triangle factorShape = factor ? Triangle::Full(factor->GetSize()) : shape;
  const double* lower =
      factor ? factor->GetCoefs().data() : matrix::CachedFactor(shape, GetCoefs(), mask, _Cache);
  return matrix::SolveMasked(shape, GetCoefs().data(), factorShape, lower, mask, b);
}

QelMathDiagnostic QelMathNxNFullSymMatrix::InverseCholesky(QelMathNxNFullSymMatrix& inverse) const {
  const Triangle shape = Triangle::Full(GetSize());
  return matrix::InvertFactored(shape, matrix::CachedFactor(shape, GetCoefs(), nullptr, _Cache),
                                inverse);
}

QelMathDiagnostic QelMathNxNFullSymMatrix::EvalEigenVal(double /*epsilon*/, int order,
                                                        double* values,
                                                        QelMathMxNMatrix& vectors) const {
  constexpr int kRising = 1;
  const int size = GetSize();
  JacobiEigenSolver solver(*this);
  const QelMathDiagnostic diagnostic = solver.Run();

  std::vector<int> ranking(size);
  std::iota(ranking.begin(), ranking.end(), 0);
  const double sign = order == kRising ? 1 : -1;
  // Values 3, 1, 2 rank as 1, 2, 0 when rising and as 0, 2, 1 for any other order. Equal values
  // keep their diagonal order.
  std::stable_sort(ranking.begin(), ranking.end(), [&](int a, int b) {
    return sign * solver.GetValue(a) < sign * solver.GetValue(b);
  });

  vectors.SetSize(size, size);
  for (int k = 0; k < size; ++k) {
    values[k] = solver.GetValue(ranking[k]);
    for (int i = 0; i < size; ++i) vectors.SetCoef(i, k, solver.GetVector(ranking[k])[i]);
  }
  return diagnostic;
}

}  // namespace galvorn
