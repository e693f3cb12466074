#pragma once

#include <vector>

#include "galvorn/platform/spline/scratch.h"

namespace galvorn {

/// Least squares for poles by Givens QR, one equation at a time, without forming normal equations.
/// Each equation binds `band` consecutive poles; all `width` coordinates share the factorisation.
class QelBandLeastSquares {
 public:
  /// `poles` is borrowed and receives the solution. The first `heldAtStart` and the last
  /// `heldAtEnd` of them keep the values they have. Until `Solve`, the free ones that equations
  /// bind hold the right sides of the factorisation.
  QelBandLeastSquares(double* poles, int poleCount, int width, int band, int heldAtStart,
                      int heldAtEnd);

  /// Adds scale (sum of factors[j] pole[first + j] - target). `first` must never decrease. Factors
  /// of 0 may stand for poles past the last.
  void AddEquation(int first, const double* factors, const double* target, double scale = 1.0);

  /// Writes the free poles. One that no equation binds keeps its value.
  void Solve();

  /// The least singular value of the equations on the free poles, estimated by inverse iteration
  /// on their triangle, from above: 0 when a free pole has no equation or the iteration overflows.
  /// Call it before `Solve`.
  double EstimateLeastSingularValue() const;

 private:
  bool IsHeld(int pole) const { return pole < _FirstFree || pole >= _EndOfFree; }
  // A `KnownBand` or `KnownWidth` above 0 stands for the solver's own, so that the loops unroll;
  // the operations and their order are the same.
  template <int KnownBand, int KnownWidth>
  void AddEquationOf(int first, const double* factors, const double* target, double scale);
  template <int KnownBand, int KnownWidth>
  void RotateIntoRow(int pole, int column);
  template <int KnownBand, int KnownWidth>
  void SolveOf();

  double* _Poles;
  int _Width;
  int _Band;
  int _FirstFree;
  int _EndOfFree;
  QelKeptScratch<double> _Triangle;  // `band` entries per pole, from the diagonal on
  std::vector<double> _Equation;
  std::vector<double> _Target;
};

}  // namespace galvorn
