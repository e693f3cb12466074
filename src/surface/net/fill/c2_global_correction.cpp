#include "surface/net/fill/c2_global_correction.h"

#include <cmath>
#include <memory>

#include "galvorn/core/input_error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/numerics/matrix/symmetric_matrix.h"
#include "galvorn/platform/spline/basis_matrices.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "surface/net/fill/c2_local_correction.h"

namespace galvorn {

namespace {

constexpr const char* kLayoutError = "QelLoftC2GlobalContinuity - Error";

[[noreturn]] void RaiseLayoutError() {
  throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, kLayoutError);
}

}  // namespace

/// The least-move system of a row or a block: full poles = R z, and z solves (Rt N R) z = Rt N x
/// with the held unknowns kept at their values in x.
struct QelFrFNetC2GlobalContinuity::ReducedSystem {
  const QelMathMxNMatrix* reduction = nullptr;  // R
  QelMathMxNMatrix rightHandSide;               // M = Rt N
  QelMathNxNFullSymMatrix matrix;               // S = M R
  QelMathNxNFullSymMatrix factor;
  std::vector<int> mask;
  int freeRows = 1;      // rows whose C0 points are held: 1 for a row, 3 for a block
  int firstFreeRow = 0;  // the first of them in the block
};

QelFrFNetC2GlobalContinuity::QelFrFNetC2GlobalContinuity(const QelTolerance& tolerance,
                                                         QelSoftwareConfiguration* configuration,
                                                         const QelFrFNurbsBipar* initialBipar,
                                                         int nG, int nJ, const int* positionKnots,
                                                         const int* positionPoints,
                                                         const int* rowKnots, const int* rowPoints,
                                                         int k, double squaredKnotTolerance)
    : C2CorrectionBase(configuration, initialBipar, nG, nJ, positionKnots, positionPoints, rowKnots,
                       rowPoints, k),
      _Tolerance(tolerance),
      _SquaredKnotTolerance(squaredKnotTolerance),
      _ReducedCount(_Nu - k * (nJ - 2)) {
  // Each inner position before position i has taken k unknowns off the row.
  _PositionMask.assign(std::max(_ReducedCount, 0), 1);
  _ReducedPositions.resize(nJ);
  for (int i = 0; i < nJ; ++i) {
    const int reduced = i == 0 ? positionPoints[0] : positionPoints[i] - k * (i - 1);
    _ReducedPositions[i] = reduced;
    if (reduced >= 0 && reduced < _ReducedCount) _PositionMask[reduced] = 0;
  }
  if (nJ < 1 || _ReducedPositions[nJ - 1] + 1 != _ReducedCount) {
    throw QelFrFInputError(QelFrFOpeInputError::FailingCreation,
                           "QelLoftC2GlobalContinuity - Error - C0GuidePositions");
  }
}

QelFrFNetC2GlobalContinuity::~QelFrFNetC2GlobalContinuity() = default;

void QelFrFNetC2GlobalContinuity::Reset() {
  _Grid.clear();
  _PositionMask.clear();
  _ReducedPositions.clear();
  _Status = 0;
}

QelMathMxNMatrix QelFrFNetC2GlobalContinuity::BlockTransfer(const QelKnotVector& knots, int q,
                                                            int k, bool freeAfter) {
  const Spans spans = SpansAt(knots, q);
  QelMathMxNMatrix transfer(2 * k + 1, k + 1);
  if (!freeAfter) {
    const std::array<double, 5> b =
        QelFrFNetC2LocalForm::Mirrored(spans.before, spans.twoBefore, spans.after, spans.twoAfter);
    // Free rows are the k before the C0 row and the row itself, the last of them.
    for (int j = 0; j <= k; ++j) transfer.SetCoef(j, j, 1.0);
    transfer.SetCoef(k + 1, k - 1, b[1]);
    transfer.SetCoef(k + 1, k, b[0]);
    if (k == 2) {
      transfer.SetCoef(4, 0, b[2]);
      transfer.SetCoef(4, 1, b[3]);
      transfer.SetCoef(4, 2, b[4]);
    }
    return transfer;
  }
  // Free rows are the C0 row, the first of them, and the k after it; those before follow by the
  // row coefficients.
  const std::array<double, 5> a =
      QelFrFNetC2LocalForm::Mirrored(spans.after, spans.twoAfter, spans.before, spans.twoBefore);
  for (int j = 0; j <= k; ++j) transfer.SetCoef(k + j, j, 1.0);
  transfer.SetCoef(k - 1, 0, a[0]);
  transfer.SetCoef(k - 1, 1, a[1]);
  if (k == 2) {
    transfer.SetCoef(0, 0, a[4]);
    transfer.SetCoef(0, 1, a[3]);
    transfer.SetCoef(0, 2, a[2]);
  }
  return transfer;
}

void QelFrFNetC2GlobalContinuity::ReduceSystem(const QelMathMxNMatrix& reduction,
                                               const QelMathNxNFullSymMatrix& norm, const int* mask,
                                               ReducedSystem& system) {
  _Status = 0;
  system.reduction = &reduction;
  system.rightHandSide = reduction.Transposed() * norm;
  const int m = reduction.GetNumberOfColumns();
  system.mask.assign(mask, mask + m);
  // The lower triangle, mirrored: the product in full is symmetric only to rounding.
  system.matrix = QelMathNxNFullSymMatrix(system.rightHandSide * reduction);
  if (system.matrix.Cholesky(system.factor, system.mask.data()) != 0) _Status = 1;
}

void QelFrFNetC2GlobalContinuity::SolveRows(const ReducedSystem& system, int firstRow, int rowCount,
                                            std::vector<QelMathPoint>& result) const {
  const int n = rowCount * _Nu;
  const int m = system.reduction->GetNumberOfColumns();
  std::vector<double> x(n), b(m), full(n);
  const QelMathPoint* input = _Grid.data() + static_cast<size_t>(firstRow) * _Nu;
  QelMathPoint* output = result.data() + static_cast<size_t>(firstRow) * _Nu;
  for (int coordinate = 0; coordinate < 3; ++coordinate) {
    for (int e = 0; e < n; ++e) x[e] = input[e][coordinate];
    system.rightHandSide.Multiply(x.data(), b.data());
    for (int row = 0; row < system.freeRows; ++row) {
      for (int i = 0; i < _PositionCount; ++i) {
        b[row * _ReducedCount + _ReducedPositions[i]] =
            x[(system.firstFreeRow + row) * _Nu + _PositionPoints[i]];
      }
    }
    system.matrix.SolveCholesky(b.data(), system.mask.data(), &system.factor);
    system.reduction->Multiply(b.data(), full.data());
    for (int e = 0; e < n; ++e) output[e][coordinate] = full[e];
  }
}

void QelFrFNetC2GlobalContinuity::Run() {
  _Status = 0;
  if (_RowCount > 2 && !RowBlocksFit(_Order)) RaiseLayoutError();

  // Rows C^k across the inner positions, in the norm of the weighted integrals.
  const std::vector<int> innerKnots(_PositionKnots + 1,
                                    _PositionKnots + std::max(_PositionCount - 1, 1));
  const std::unique_ptr<QelMathMxNFullMatrix> reduction(ReductionMatrixForCrv(
      *_iuKV, _Order, _PositionCount - 2, innerKnots.empty() ? nullptr : innerKnots.data()));
  QelMathNxNFullSymMatrix n0, n1, n2;
  L2NormForCrv(*_iuKV, &n0, &n1, &n2, nullptr);
  QelMathNxNFullSymMatrix norm(n0 * _NormWeights[0] + n1 * _NormWeights[1] + n2 * _NormWeights[2]);
  ReducedSystem rowSystem;
  ReduceSystem(*reduction, norm, _PositionMask.data(), rowSystem);
  if (_Status > 0) return;

  std::vector<QelMathPoint> result(_Grid.size());
  const auto copyRow = [&](int row) {
    for (int i = 0; i < _Nu; ++i) result[row * _Nu + i] = _Grid[row * _Nu + i];
  };
  int written = 0;
  const auto solveAlone = [&](int first, int last) {
    for (int row = first; row <= last; ++row) SolveRows(rowSystem, row, 1, result);
    written += std::max(last - first + 1, 0) * _Nu;
  };

  int current = 0;
  if (_RowCount != 1 && !_CorrectFirstRow) {
    copyRow(0);
    written += _Nu;
    current = 1;
  }
  if (_RowCount > 2) {
    // 2k + 1 copies of the row norm: the block's rows are weighed alone.
    const int blockRows = 2 * _Order + 1;
    const int blockSize = blockRows * _Nu;
    QelMathNxNFullSymMatrix blockNorm(blockSize);
    for (int r = 0; r < blockRows; ++r) blockNorm.SetSubMatrix(norm, r * _Nu, r * _Nu);
    std::vector<int> blockMask;
    for (int r = 0; r <= _Order; ++r) {
      blockMask.insert(blockMask.end(), _PositionMask.begin(), _PositionMask.end());
    }
    for (int r = 1; r <= _RowCount - 2; ++r) {
      const int row = _RowPoints[r];
      solveAlone(current, row - _Order - 1);
      // The rows on the side of the longer span are solved for, the others following from them
      // with factors that do not magnify rounding. Freeing always the rows before the C0 row would
      // make those after follow with factors of the order of (span before / span after)^k, so a
      // short span after a knot of uneven guides would blow the rounding of the solved rows up into
      // the others, several resolutions on the inner guides. The block is the same C^k block
      // either way, and so is its least move: only the side that carries the unknowns changes.
      const Spans spans = SpansAt(*_ivKV, _RowKnots[r]);
      const bool freeAfter = spans.before < spans.after;
      const std::unique_ptr<QelMathMxNFullMatrix> blockReduction(ReductionMatrixForSur(
          *reduction, BlockTransfer(*_ivKV, _RowKnots[r], _Order, freeAfter), &_Tolerance));
      ReducedSystem blockSystem;
      blockSystem.freeRows = _Order + 1;
      blockSystem.firstFreeRow = freeAfter ? _Order : 0;
      ReduceSystem(*blockReduction, blockNorm, blockMask.data(), blockSystem);
      if (_Status > 0) return;
      SolveRows(blockSystem, row - _Order, blockRows, result);
      written += blockSize;
      current = row + _Order + 1;
    }
  }
  const bool keepLast = _RowCount != 1 && !_CorrectLastRow;
  solveAlone(current, keepLast ? _Nv - 2 : _Nv - 1);
  if (keepLast) {
    copyRow(_Nv - 1);
    written += _Nu;
  }
  if (written != _Nu * _Nv) RaiseLayoutError();

  _ResultingPatch = BuildPatch(result, &_Tolerance);
  GiveBackKnots(*_ResultingPatch, _SquaredKnotTolerance, _Tolerance);
  _ResultingPatch->ExchangeUV();
}

}  // namespace galvorn
