/*
 * Solves for the poles that fit the data best at given parameters, with the poles at constrained
 * ends held fixed. The fixed poles' share is moved to the right-hand side, and the free poles come
 * from normal equations stored as a symmetric profile, factorised once and solved for each
 * coordinate. With no end condition and plain end points, a Householder solve of the full system
 * is used instead. SolveWithEndConditions first looks for a kept solve with identical input and
 * otherwise computes anew; `_Solved` tells whether the poles are valid.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>

#include "dense_solvers.h"
#include "least_square_fitting.h"

namespace galvorn {
namespace {
// An absolute bound: a pivot of this magnitude or less counts as zero and ends the solve.
constexpr double kPivotTolerance = 1e-20;
}

// Both poles are then fixed by the end points and no free pole is left, so there is no system to
// solve.
bool QelFrFLeastSquareFitting::IsSegmentThroughEndPoints() const {
  return _PoleCount == 2 && _Degree == 1 && _StartOrder == 1 && _EndOrder == 1;
}

namespace {

// Stricter than `==` for zeros, as 0.0 and -0.0 differ, but a NaN matches itself. Equal bits mean
// a repeated solve would start from the very same input.
bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace

void QelFrFLeastSquareFitting::SolveWithEndConditions(const QelFrFDoubleArray& parameters,
                                                      double startMagnitude, double endMagnitude) {
  if (IsKeptSolve(parameters, startMagnitude, endMagnitude)) return TakeKeptSolve();
  // Cleared first, so that an error raised during the solve cannot leave a record that looks
  // finished.
  _LastSolve.complete = false;
  SolveAnew(parameters, startMagnitude, endMagnitude);
  _LastSolve.parameters.assign(parameters.begin(), parameters.end());
  _LastSolve.startMagnitude = startMagnitude;
  _LastSolve.endMagnitude = endMagnitude;
  // Set even when the solve answered that it failed: it says that the record matches the last
  // call, and `_Solved` has to be read beside it.
  _LastSolve.complete = true;
}

void QelFrFLeastSquareFitting::KeepLastSolve() {
  // A refusal leaves an earlier kept solve in place. Otherwise the basis, spans and poles copied
  // below must still be those of the last solve.
  if (!_LastSolve.complete || !_Solved || IsSingleArc()) return;
  _Kept.parameters = _LastSolve.parameters;
  _Kept.startMagnitude = _LastSolve.startMagnitude;
  _Kept.endMagnitude = _LastSolve.endMagnitude;
  const std::span<const double> basis = _Basis.GetCoefs();
  _Kept.basis.assign(basis.begin(), basis.end());
  _Kept.firstColumns.assign(_FirstColumns.begin(), _FirstColumns.end());
  _Kept.spans = _Spans;
  _Kept.offsets = _Offsets;
  _Kept.poles = _Poles;
  _Kept.complete = true;
}

bool QelFrFLeastSquareFitting::IsKeptSolve(const QelFrFDoubleArray& parameters,
                                           double startMagnitude, double endMagnitude) const {
  // The sizes are compared before the loop reads the kept values.
  if (!_Kept.complete || !SameBits(startMagnitude, _Kept.startMagnitude) ||
      !SameBits(endMagnitude, _Kept.endMagnitude) ||
      parameters.Size() != static_cast<int>(_Kept.parameters.size())) {
    return false;
  }
  const double* kept = _Kept.parameters.data();
  const int count = parameters.Size();
  for (int k = 0; k < count; ++k) {
    if (!SameBits(parameters[k], kept[k])) return false;
  }
  return true;
}

void QelFrFLeastSquareFitting::TakeKeptSolve() {
  // What the solve would have left: its basis and first columns, its spans and offsets for N',
  // which is made again when it is read, its poles, and the deviations to be measured again.
  if (_StartOrder >= 2 || _EndOrder >= 2) {
    // A fresh solve stores the magnitudes under the same condition; with lower orders at both ends
    // they are not touched.
    _StartMagnitude = _Kept.startMagnitude;
    _EndMagnitude = _Kept.endMagnitude;
  }
  _DeviationsConverted = false;
  // Copied as one block from row 0 on, so the rows have to lie one after the other and the size
  // must not have changed since the solve was kept.
  std::copy(_Kept.basis.begin(), _Kept.basis.end(), _Basis.Row(0));
  std::copy(_Kept.firstColumns.begin(), _Kept.firstColumns.end(), _FirstColumns.begin());
  _Spans = _Kept.spans;
  _Offsets = _Kept.offsets;
  _DerivativesPending = true;
  _Poles = _Kept.poles;
  _Solved = true;
  // The last solve now is the kept one, so a following KeepLastSolve finds a record that agrees
  // with the poles.
  _LastSolve.parameters = _Kept.parameters;
  _LastSolve.startMagnitude = _Kept.startMagnitude;
  _LastSolve.endMagnitude = _Kept.endMagnitude;
  _LastSolve.complete = true;
}

void QelFrFLeastSquareFitting::SolveAnew(const QelFrFDoubleArray& parameters, double startMagnitude,
                                         double endMagnitude) {
  // Tangent or curvature at either end needs the pole rows computed below; with orders of 0 and 1
  // the simpler solve is enough.
  if (_StartOrder < 2 && _EndOrder < 2) {
    SolveWithEndPoints(parameters);
    return;
  }
  if (!_WellPosed) {
    _Solved = false;
    return;
  }
  _StartMagnitude = startMagnitude;
  _EndMagnitude = endMagnitude;
  _DeviationsConverted = false;
  // Must precede the right-hand side, which uses the basis values at these parameters.
  EvaluateBasis(parameters);

  const int knotCount = std::max(_Knots.Size(), 2);
  // Fewer than two knots stand for the single span from 0 to 1.
  const auto knot = [&](int k) { return _Knots.Size() >= 2 ? _Knots[k] : k == 0 ? 0.0 : 1.0; };
  const double startSpan = knot(1) - knot(0);
  const double endSpan = knotCount == 2 ? startSpan : knot(knotCount - 1) - knot(knotCount - 2);
  // Beside a simple inner knot the second pole row also depends on the next span.
  const auto simpleInner = [&](int k) {
    return knotCount > 2 && _Multiplicities.Size() == knotCount && _Multiplicities[k] == 1;
  };
  // For knots 0, 1, 3 with multiplicity 1 at the middle one, the first span is 1 and this length
  // is 3. The test for more than two knots guarantees that knot(2) exists.
  const double startSecond = simpleInner(1) ? knot(2) - knot(0) : startSpan;
  const double endSecond =
      simpleInner(knotCount - 2) ? knot(knotCount - 1) - knot(knotCount - 3) : endSpan;
  const double degree = _Degree;
  const double curvatureFactor = static_cast<double>(_Degree * (_Degree - 1));
  const int n = _PoleCount;
  for (int j = 0; j < _Coordinates; ++j) {
    if (_StartOrder >= 2) {
      // The end derivative of the curve is degree / span * (P1 - P0), solved here for P1. With
      // degree 3, span 0.6, magnitude 10 and a unit tangent coordinate, P1 lies 2 beyond P0.
      _Poles.SetCoef(1, j,
                     _Data.GetCoef(_FirstDataPoint, j) +
                         startSpan / degree * startMagnitude * _StartTangent[j]);
    }
    if (_StartOrder == 3) {
      // Needs the second pole, so it follows the tangent step. With degree 3, unit spans, P0 = 0,
      // P1 = 1 and a curvature value of 6, P2 = 1 + 1 * (1 + 6 / 6) = 3, and 6 * (3 - 2 + 0) gives
      // the 6 back.
      const double p0 = _Poles.GetCoef(0, j);
      const double p1 = _Poles.GetCoef(1, j);
      _Poles.SetCoef(2, j,
                     p1 + startSecond * ((p1 - p0) / startSpan +
                                         startSpan * _StartCurvature[j] / curvatureFactor));
    }
    if (_EndOrder >= 2) {
      // The sign is reversed because this pole lies before the end point along the tangent.
      _Poles.SetCoef(
          n - 2, j,
          _Data.GetCoef(_LastDataPoint, j) - endSpan / degree * endMagnitude * _EndTangent[j]);
    }
    if (_EndOrder == 3) {
      const double last = _Poles.GetCoef(n - 1, j);
      const double before = _Poles.GetCoef(n - 2, j);
      _Poles.SetCoef(n - 3, j,
                     before - endSecond * ((last - before) / endSpan -
                                           endSpan * _EndCurvature[j] / curvatureFactor));
    }
  }
  // Subtracts what the fixed poles contribute, leaving the free poles to fit the remainder. With 6
  // poles and orders 2 and 1, poles 0, 1 and 5 are subtracted and 2 to 4 stay free. An order of 0
  // leaves its loop empty.
  for (int i = _FirstFittedRow; i <= _LastFittedRow; ++i) {
    for (int j = 0; j < _Coordinates; ++j) {
      double value = _Data.GetCoef(i, j);
      for (int k = 0; k < _StartOrder; ++k) value -= _Basis.GetCoef(i, k) * _Poles.GetCoef(k, j);
      for (int k = n - _EndOrder; k < n; ++k) value -= _Basis.GetCoef(i, k) * _Poles.GetCoef(k, j);
      _RightHandSide.SetCoef(i, j, value);
    }
  }
  _Solved = SolveFreePoles();
}

void QelFrFLeastSquareFitting::SolveWithEndPoints(const QelFrFDoubleArray& parameters) {
  _LastSolve.complete = false;
  // An ill-posed problem is accepted only for the segment, which needs no solve.
  if (!_WellPosed && !IsSegmentThroughEndPoints()) {
    _Solved = false;
    return;
  }
  _DeviationsConverted = false;
  // Evaluated before the segment returns, so that the basis matches the parameters in that case
  // too.
  EvaluateBasis(parameters);
  if (!_WellPosed) {
    _Solved = true;  // both poles are the end points
    return;
  }
  if (_StartOrder == 0 && _EndOrder == 0) {
    // No pole is fixed, so the data can be used unchanged. Working on the basis itself avoids
    // squaring its condition number, as normal equations would.
    QelFrFHouseholderLeastSquare solve(_Basis, _Data, kPivotTolerance);
    _Solved = solve.IsSuccessful();
    // After a failure the previous poles are left in place.
    if (_Solved) _Poles = solve.GetSolution();
    return;
  }
  const int n = _PoleCount;
  for (int i = _FirstFittedRow; i <= _LastFittedRow; ++i) {
    for (int j = 0; j < _Coordinates; ++j) {
      double value = _Data.GetCoef(i, j);
      if (_StartOrder == 1) value -= _Basis.GetCoef(i, 0) * _Poles.GetCoef(0, j);
      if (_EndOrder == 1) value -= _Basis.GetCoef(i, n - 1) * _Poles.GetCoef(n - 1, j);
      _RightHandSide.SetCoef(i, j, value);
    }
  }
  _Solved = SolveFreePoles();
}

bool QelFrFLeastSquareFitting::SolveFreePoles() {
  // At least one free pole is required, as the last index entry is read below.
  const int freeCount = _LastFreePole - _FirstFreePole + 1;
  QelFrFIntArray index(freeCount);
  ComputeProfileIndex(index);
  QelFrFDoubleArray packed(index[freeCount - 1] + 1);
  // Rows are numbered by pole, not by free pole, so those before the first free pole stay unused.
  QelMathMxNMatrix rightHandSide(_LastFreePole + 1, _Coordinates);
  AssembleNormalEquations(packed, rightHandSide);
  if (ProfileFactorize(packed, index, kPivotTolerance) != 0) return false;
  QelFrFDoubleArray column(freeCount);
  for (int j = 0; j < _Coordinates; ++j) {
    for (int k = 0; k < freeCount; ++k) column[k] = rightHandSide.GetCoef(_FirstFreePole + k, j);
    // The factorisation tests a pivot only when a later row uses it, so the last one is first
    // tested here. The test depends on the diagonal alone, so a failure shows at the first
    // coordinate, before a pole is written.
    if (ProfileSolve(packed, column, index, kPivotTolerance) != 0) return false;
    for (int k = 0; k < freeCount; ++k) _Poles.SetCoef(_FirstFreePole + k, j, column[k]);
  }
  return true;
}

// Gives for each free pole the first free pole that shares a span with it; products further left
// are zero and need no storage. With degree 3, multiplicities 4, 2, 4 and free poles 1 to 4, poles
// 1 to 3 start at 1. The second span holds poles 2 to 5, so pole 4 starts at 2.
std::vector<int> QelFrFLeastSquareFitting::ProfileRowStarts() const {
  const int first = _FirstFreePole;
  const int last = _LastFreePole;
  std::vector<int> starts;
  if (last < first) return starts;
  starts.reserve(last - first + 1);
  // On one span each pole meets all the others, so the rows are full.
  if (IsSingleArc()) {
    starts.assign(last - first + 1, first);
    return starts;
  }
  int h = std::min(last, _Degree);
  for (int p = first; p <= h; ++p) starts.push_back(first);
  for (int k = 1; k < _Knots.Size() && h < last; ++k) {
    const int next = h + _Multiplicities[k];
    const int lo = std::max(next - _Degree, first);
    for (int p = h + 1; p <= std::min(next, last); ++p) starts.push_back(lo);
    h = std::min(next, last);
  }
  // Poles beyond the knots given (not expected) keep a full row.
  while (static_cast<int>(starts.size()) < last - first + 1) starts.push_back(first);
  return starts;
}

// Gives the position of each diagonal entry in the packed rows. Row starts 1, 1, 1, 2 for poles 1
// to 4 give 0, 2, 5, 8, so 9 values are stored where a full triangle has 10.
void QelFrFLeastSquareFitting::ComputeProfileIndex(QelFrFIntArray& index) const {
  const std::vector<int> starts = ProfileRowStarts();
  if (starts.empty()) return;
  index[0] = 0;
  for (int k = 1; k < static_cast<int>(starts.size()); ++k) {
    const int pole = _FirstFreePole + k;
    index[k] = index[k - 1] + pole - starts[k] + 1;
  }
}

void QelFrFLeastSquareFitting::AssembleNormalEquations(QelFrFDoubleArray& packed,
                                                       QelMathMxNMatrix& rightHandSide) const {
  // Accumulated straight into the envelope: position of (c, c') is diagonal(c) - (c - c').
  const std::vector<int> starts = ProfileRowStarts();
  std::vector<int> diagonal(starts.size());
  // Starting at -1 puts the first diagonal at 0. These positions must agree with
  // ComputeProfileIndex, which sized the packed array and guides the factorisation.
  int position = -1;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    position += _FirstFreePole + static_cast<int>(k) - starts[k] + 1;
    diagonal[k] = position;
  }
  for (int i = _FirstFittedRow; i <= _LastFittedRow; ++i) {
    const int f = _FirstColumns[i];
    // A data row touches the columns f to f + degree only, cut here to the free poles.
    const int low = std::max(_FirstFreePole, f);
    const int high = std::min(_LastFreePole, f + _Degree);
    for (int c = low; c <= high; ++c) {
      const double value = _Basis.GetCoef(i, c);
      const int row = c - _FirstFreePole;
      // Just the lower triangle is summed, since the matrix is symmetric. The array has to start
      // zeroed.
      for (int other = std::max(low, starts[row]); other <= c; ++other) {
        packed[diagonal[row] - (c - other)] += value * _Basis.GetCoef(i, other);
      }
      for (int j = 0; j < _Coordinates; ++j) {
        rightHandSide.SetCoef(c, j,
                              rightHandSide.GetCoef(c, j) + value * _RightHandSide.GetCoef(i, j));
      }
    }
  }
}

namespace {

/// The first column of each row of a profile, from its index.
std::vector<int> RowStarts(const QelFrFIntArray& index) {
  std::vector<int> starts(index.Size());
  // Here rows count from 0. For the index 0, 2, 5, 8, row 3 holds 3 entries and starts at column 3
  // - 3 + 1 = 1.
  for (int k = 1; k < index.Size(); ++k) starts[k] = k - (index[k] - index[k - 1]) + 1;
  return starts;
}

}  // namespace

// Replaces the matrix by L D L^T in place: D on the diagonal, L below it with its unit diagonal
// implied. For rows (4) and (2, 3), L is 0.5 and D is 4 and 3 - 0.5 * 2 = 2. Answers 1 for a
// vanishing pivot, leaving the array partly changed.
int QelFrFLeastSquareFitting::ProfileFactorize(QelFrFDoubleArray& packed,
                                               const QelFrFIntArray& index, double tolerance) {
  const std::vector<int> lo = RowStarts(index);
  const auto at = [&](int row, int column) -> double& {
    // Valid only from the row's start to its diagonal; a column before the start would land in the
    // previous row.
    return packed[index[row] - (row - column)];
  };
  for (int k = 0; k < index.Size(); ++k) {
    for (int j = lo[k] + 1; j < k; ++j) {
      double sum = 0;
      // Entries of row k are still L times D here, while row j is already divided, so the product
      // needs no extra factor D.
      for (int l = std::max(lo[k], lo[j]); l < j; ++l) sum += at(k, l) * at(j, l);
      at(k, j) -= sum;
    }
    for (int j = lo[k]; j < k; ++j) {
      const double d = at(j, j);
      if (std::fabs(d) <= tolerance) return 1;
      const double c = at(k, j) / d;
      // The diagonal needs the undivided entry, so it is updated before that entry is overwritten
      // by the quotient.
      at(k, k) -= c * at(k, j);
      at(k, j) = c;
    }
  }
  return 0;
}

// Solves in place in three passes: L, then D, then L transposed. With the factors L = 0.5 and D =
// 4, 2, the right-hand side (8, 7) becomes (8, 3), then (2, 1.5), then (1.25, 1.5).
int QelFrFLeastSquareFitting::ProfileSolve(const QelFrFDoubleArray& packed,
                                           QelFrFDoubleArray& rightHandSide,
                                           const QelFrFIntArray& index, double tolerance) {
  const std::vector<int> lo = RowStarts(index);
  const auto at = [&](int row, int column) { return packed[index[row] - (row - column)]; };
  const int n = index.Size();
  for (int k = 0; k < n; ++k) {
    for (int j = lo[k]; j < k; ++j) rightHandSide[k] -= at(k, j) * rightHandSide[j];
  }
  for (int k = 0; k < n; ++k) {
    const double d = at(k, k);
    if (std::fabs(d) <= tolerance) return 1;
    rightHandSide[k] /= d;
  }
  // Row k of L is column k of its transpose. Running backwards makes value k final before it is
  // taken out of the earlier ones, so the rows can be used as stored.
  for (int k = n - 1; k >= 1; --k) {
    for (int j = lo[k]; j < k; ++j) rightHandSide[j] -= at(k, j) * rightHandSide[k];
  }
  return 0;
}

}  // namespace galvorn
