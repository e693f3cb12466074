#pragma once

#include <array>
#include <optional>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/numerics/matrix/band_symmetric_matrix.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelKnotVector;
class QelMathSetOfPoints;

/// Smooths the control points of a spline on a fixed knot vector.
///
/// It minimises the L2 distance to the given curve (the Gram matrix M0) plus lambda times an
/// energy: a matrix S made of the Gram matrices M1 to M3 of the derivatives, or else the third
/// differences of the control polygon. All are band matrices, so the cost is linear in the poles.
class FrFUtiVertexSmoothing : public QelVyrVirtual {
 public:
  /// Kinds of energy. Any other value builds the default S at once.
  static constexpr int kFiniteDifferences = 1;  ///< no S; always so below degree 3
  static constexpr int kDeferredMatrix = -1;    ///< S is filled by the caller or by `Smooth`

  /// The dimension is 2 or 3. Bits 1, 2 and 4 of the mask choose M1, M2 and M3.
  /// A null knot vector raises `QelVyrNullError`.
  FrFUtiVertexSmoothing(const QelTolerance& tolerance, QelSoftwareConfiguration* configuration,
                        const QelKnotVector* knotVector, int dimension, int kind, int mask);

  /// The Gram matrices; null for those that were not built.
  void GetSmoothMatrix(const QelMathNxNBandSymMatrix*& m0, const QelMathNxNBandSymMatrix*& m1,
                       const QelMathNxNBandSymMatrix*& m2,
                       const QelMathNxNBandSymMatrix*& m3) const;

  /// Multiplies M0 by f0, on top of earlier calls, and makes S = f1 M1 + f2 M2 + f3 M3.
  /// Raises `QelVyrNullError` with finite differences.
  void SetFactorForSmoothMatrix(double f0, double f1, double f2, double f3);

  /// Moves the points whose flag is not 0. Nothing moves with fewer than three points, a null
  /// lambda or a singular system. `reuse` keeps the factorisation of the last call, which must
  /// have had the same lambda and flags.
  void Smooth(double lambda, QelMathSetOfPoints& points, const int* isFree, int reuse);

 protected:
  /// Weighs each matrix ten times less than the next higher one, by their traces, and scales S to
  /// ten times the trace of M0.
  void BuildDefaultSmoothMatrix();

 private:
  using Matrix = QelMathNxNBandSymMatrix;

  void CombineDerivativeMatrices(const std::array<double, 3>& weights);
  Matrix SystemMatrix(double lambda) const;

  QelFrFConfiguration _Configuration;
  const QelTolerance* _Tolerance;
  int _Dimension;
  bool _UsesFiniteDifferences;
  double _ParameterLength;
  Matrix _Mass;
  std::array<std::optional<Matrix>, 3> _DerivativeMatrices;
  std::optional<Matrix> _Energy;  ///< S, once filled
  std::optional<Matrix> _Factor;
};

}  // namespace galvorn
