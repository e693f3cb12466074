#pragma once

#include "surface/net/fill/c2_correction.h"

namespace galvorn {

class QelMathMxNMatrix;
class QelMathNxNFullSymMatrix;

/// Makes the initial patch of the net fill C2 across its inner C0 positions and rows by moving its
/// poles the least, in the norm w0 N0 + w1 N1 + w2 N2 of the integrals of the squared curve and
/// of its first and second derivatives along u. Every row is solved alone, except the five rows
/// around each inner C0 row, which are solved as one block whose last two rows follow from the
/// first three by the C2 relation across the row (the first two from the last three where the span
/// after the row is the longer). The poles at the C0 positions keep their values;
/// with two C0 rows or more the first and last rows are kept whole.
///
/// Construct, set the weights and `_KnotReference`, `Run`, `GetStatus`, take the patch.
class QelFrFNetC2GlobalContinuity : public C2CorrectionBase {
 public:
  /// `tolerance` is that of the patch built, and its ZeroRatio the ε of the tests; it must outlive
  /// the run. The C0 positions must end on the last reduced unknown, else `QelFrFInputError`
  /// 0x20002 "QelLoftC2GlobalContinuity - Error - C0GuidePositions".
  QelFrFNetC2GlobalContinuity(const QelTolerance& tolerance,
                              QelSoftwareConfiguration* configuration,
                              const QelFrFNurbsBipar* initialBipar, int nG, int nJ,
                              const int* positionKnots, const int* positionPoints,
                              const int* rowKnots, const int* rowPoints, int k,
                              double squaredKnotTolerance);
  ~QelFrFNetC2GlobalContinuity();

  /// The weights of the norm, of the curve, its first and its second derivative.
  double _NormWeights[3] = {1.0, 4.0, 16.0};

  /// The correction. A layout of C0 rows whose blocks do not fit raises `QelFrFInputError` 0x20002
  /// "QelLoftC2GlobalContinuity - Error" before any row is solved.
  void Run();
  /// 0 on success; 1 when a reduced system could not be factored: there is then no patch.
  int GetStatus() const { return _Status; }
  /// Frees the working data; the patch stays to be taken.
  void Reset();

  /// The transfer matrix of a block: its 2k + 1 rows from its k + 1 free ones (the k before the C0
  /// row and the row itself), C^k across a C0 row of v knot index q, k = 1 or 2: the k rows after
  /// it follow by the mirrored coefficients of the spans around q. With `freeAfter` the free rows
  /// are the row itself and the k after it, and those before follow by the row coefficients.
  static QelMathMxNMatrix BlockTransfer(const QelKnotVector& knots, int q, int k,
                                        bool freeAfter = false);

 private:
  struct ReducedSystem;
  void ReduceSystem(const QelMathMxNMatrix& reduction, const QelMathNxNFullSymMatrix& norm,
                    const int* mask, ReducedSystem& system);
  void SolveRows(const ReducedSystem& system, int firstRow, int rowCount,
                 std::vector<QelMathPoint>& result) const;

  const QelTolerance& _Tolerance;
  double _SquaredKnotTolerance;
  int _ReducedCount;  // nuR
  /// 1 for a free reduced unknown, 0 for that of a C0 position; its reduced index for each.
  std::vector<int> _PositionMask;
  std::vector<int> _ReducedPositions;
  int _Status = 0;
};

}  // namespace galvorn
