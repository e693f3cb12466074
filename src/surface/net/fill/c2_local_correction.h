#pragma once

#include <array>
#include <memory>
#include <vector>

#include "surface/net/fill/c2_correction.h"

namespace galvorn {

class QelGeoFactory;

/// The C2 relation of a degree-5 row at a C0 knot, and the least move that restores it. Spans
/// around the knot: A before, B two before (A next to a multiple knot), C after, D two after.
///
/// Row coefficients give the two poles before the C0 pole Pc from it and the two after:
/// P−1 = a0 Pc + a1 P1, P−2 = a4 Pc + a3 P1 + a2 P2. Their mirror (`Mirrored`) gives the two
/// after from the two before: P1 = a0' Pc + a1' P−1, P2 = a4' Pc + a3' P−1 + a2' P−2. The least
/// move is solved for the poles on the side of the longer spans, the others following from them,
/// so that a short span next to the knot does not magnify rounding.
class QelFrFNetC2LocalForm {
 public:
  /// a0 to a4 from the spans; C and D must be at least ε.
  void SetCoefficients(double epsilon, double a, double b, double c, double d);
  /// The weights of the poles before (w0) and after (w1) the knot; 1 and 1 by default.
  void SetWeights(double left, double right);
  /// The normal matrix of the least move, once per C0 position.
  void ComputeInverse();
  /// The poles c − 2, c − 1, c + 1, c + 2 that are C2 at the knot and nearest to the given ones, w0
  /// weighing those before the knot and w1 those after.
  std::array<QelMathPoint, 4> Correct(const QelMathPoint& beforeTwo, const QelMathPoint& before,
                                      const QelMathPoint& centre, const QelMathPoint& after,
                                      const QelMathPoint& afterTwo) const;

  /// a0 to a4.
  const std::array<double, 5>& Coefficients() const { return _Coefficients; }
  /// a0' to a4': the same expressions with (A, B) and (C, D) exchanged. A and B must be at least ε.
  static std::array<double, 5> Mirrored(double a, double b, double c, double d);

 private:
  /// The least move with the relation `_Solving`: the derived poles from the solved ones.
  std::array<QelMathPoint, 4> Solve(const QelMathPoint& derivedTwo, const QelMathPoint& derived,
                                    const QelMathPoint& centre, const QelMathPoint& solved,
                                    const QelMathPoint& solvedTwo) const;

  std::array<double, 5> _Coefficients = {};
  /// Whether the span before the knot is the longer, the poles before it then being solved for
  /// and `_Solving` the mirrored coefficients; otherwise `_Solving` is `_Coefficients`.
  bool _Reflected = false;
  std::array<double, 5> _Solving = {};
  double _LeftWeight = 1.0;
  double _RightWeight = 1.0;
  double _Inverse[2][2] = {};
};

/// The least move of the 16 poles off the cross through a crossing of a C0 position and a C0 row,
/// 5 x 5 poles around it, that makes the patch C2 across both. Unknowns are the four poles before
/// both; the others follow by the mirrored coefficients along u and then along v. Where the u span
/// after the position is the longer, the unknowns are taken after it instead and the poles before
/// follow by the row coefficients: the same least move, without magnified rounding. Likewise along
/// v: where the span after the C0 row is the longer, the unknowns lie in the two rows after it,
/// which are then the rows made C2 along u (the same move where the cross is itself C2).
///
/// Cross points, in this order: the column's poles in rows r0, r0 + 1, r0 + 3, r0 + 4 of the block,
/// then the row's in columns c − 2, c − 1, c + 1, c + 2. Corners row by row over rows r0, r0 + 1,
/// r0 + 3, r0 + 4, each with columns c − 2, c − 1, c + 1, c + 2.
class QelFrFNetC2LocalSquare {
 public:
  /// The weights of the corners before the C0 position (w0) and after it (w1).
  void SetWeights(double left, double right);
  /// The mirrored coefficients along u and along v.
  void SetUCoefficients(double a, double b, double c, double d);
  void SetVCoefficients(double h0, double h1, double h2, double h3);
  /// The 16 corners. A singular normal matrix raises `QelFrFInputError` 0x20002
  /// ("LocalC2Continuity Error ", "Matrix is not invesible").
  std::array<QelMathPoint, 16> Solve(const std::array<QelMathPoint, 8>& cross,
                                     const std::array<QelMathPoint, 16>& corners) const;

 private:
  double _LeftWeight = 1.0;
  double _RightWeight = 1.0;
  bool _UReflected = false;  // the unknowns lie after the C0 position
  bool _VReflected = false;  // the unknowns lie after the C0 row
  std::array<double, 5> _U = {};
  std::array<double, 5> _V = {};
};

/// The cheap C2 correction of the net fill's initial patch: each inner C0 position is corrected on
/// its own, row by row outside the five-row blocks around the inner C0 rows, and crossing by
/// crossing inside them. Poles on the C0 positions and rows keep their values.
///
/// Construct, set the weights and `_KnotReference`, `Run`, take the patch.
class QelFrFNetC2LocalContinuity : public C2CorrectionBase {
 public:
  /// The factory gives the tolerance and the resolution; it must not be null.
  QelFrFNetC2LocalContinuity(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                             const QelFrFNurbsBipar* initialBipar, int nG, int nJ,
                             const int* positionKnots, const int* positionPoints,
                             const int* rowKnots, const int* rowPoints, int k);
  ~QelFrFNetC2LocalContinuity();

  /// One pair a C0 position, both ends included: how much the poles before and after it may move.
  std::vector<double> _LeftWeights;
  std::vector<double> _RightWeights;

  /// The correction. Windows that leave the grid raise `QelFrFInputError` 0x20002:
  /// "LocalC2Continuity Error raw" for a row, "LocalC2Continuity Error square" for a crossing,
  /// before anything is written.
  void Run();
  /// Frees the working data; the patch stays to be taken.
  void Reset();

 private:
  void CheckWindows() const;
  void CorrectRow(int row, int column, std::vector<QelMathPoint>& result) const;
  void CorrectCrossing(int firstRow, int column, std::vector<QelMathPoint>& result) const;

  QelGeoFactory* _Factory;
  QelFrFNetC2LocalForm _c2Form;
  std::unique_ptr<QelFrFNetC2LocalSquare> _c2Square;  // only with inner C0 rows
};

}  // namespace galvorn
