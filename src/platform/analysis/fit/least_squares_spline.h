#pragma once

#include <span>
#include <type_traits>
#include <vector>

#include "galvorn/platform/numerics/matrix/band_symmetric_matrix.h"
#include "galvorn/platform/spline/kernels.h"
#include "galvorn/platform/spline/spline.h"

namespace galvorn::analysis {

/// The highest degree of a fit: it takes degree + 1 Gauss points in each span.
inline constexpr int kMaxFitDegree = 31;

/// Calls `work` with the degree as a constant when it is at most `kQelUnrolledDegree`, and as 0
/// for any other, so that the loops over the basis of a span unroll; the operations are the same.
template <class Work>
void WithKnownDegree(int degree, const Work& work) {
  QelWithKnownDegree<kQelUnrolledDegree>(degree, work);
}

/// The same with a second constant, the width when it is 3 or 2, the coordinates of points in
/// space or in the plane, and 0 for any other.
template <class Work>
void WithKnownDegreeAndWidth(int degree, int width, const Work& work) {
  WithKnownDegree(degree, [&](auto known) {
    if (width == 3) return work(known, std::integral_constant<int, 3>{});
    if (width == 2) return work(known, std::integral_constant<int, 2>{});
    work(known, std::integral_constant<int, 0>{});
  });
}

/// The multiplicity of an inner knot across which a spline has that continuity, if it can.
int MultiplicityFor(int degree, int continuity);

/// Lowers the higher of two end orders until that many poles can meet both.
void LowerEndOrders(int poleCount, int& startOrder, int& endOrder);

/// Banded least squares on the B-splines of one clamped knot vector.
///
/// The samples are given once; any values may then be fitted on them. All the coordinates of a fit
/// share one factorisation, and so do successive fits with the same end orders.
class LeastSquaresSpline {
 public:
  /// With `keepsSlopes` the first derivatives of the basis at the samples are kept too, for
  /// `EvalJetAtSample`.
  LeastSquaresSpline(const QelKnotVector& knots, int sampleCapacity, bool keepsSlopes = false);

  /// Adds a sample on an arc (from 1), with the weight of its squared residual.
  void AddSample(int arc, double t, double weight);
  /// Adds `count` samples on one arc, as `AddSample` adds each in turn.
  void AddSamples(int arc, const double* parameters, const double* weights, int count);

  /// Adds a faint bending term, which settles the poles that few samples leave open. It comes after
  /// the samples.
  void AddBending();

  /// Fits `width` values per sample. `start` and `end` hold the point and then the derivatives that
  /// the spline must have there, `width` doubles each; an empty one leaves that end free.
  QelSpline Solve(const double* values, int width, std::span<const double> start,
                  std::span<const double> end);

  /// The value of a spline on these knots at a sample, counted from 0.
  void EvalAtSample(const QelSpline& spline, int sample, double* out) const;
  /// The value and the first derivative there, two rows of the spline's width, to the bit as
  /// `QelEvalSpline` gives them on the arc of the sample; the slopes must have been kept.
  void EvalJetAtSample(const QelSpline& spline, int sample, double* out) const;

 private:
  int SampleCount() const { return static_cast<int>(_Weights.size()); }
  const double* BasisAt(int sample) const { return _Basis.data() + sample * (_Degree + 1); }
  double& Gram(int row, int offset) { return _Gram[row * _BandWidth + offset]; }

  void Factorise(int heldAtStart, int heldAtEnd);
  void HoldEnd(QelSpline& spline, std::span<const double> derivatives, bool atStart) const;
  std::vector<double> Moments(const double* values, int width) const;
  void SolveInPlace(std::vector<double>& rows, int width) const;
  void CorrectResidual(QelSpline& spline, const double* values) const;

  QelKnotVector _Knots;
  int _Degree;
  int _PoleCount;
  int _BandWidth;
  std::vector<double> _Basis;  ///< degree + 1 values per sample, with room for more at the end
  bool _KeepsSlopes;
  std::vector<double> _Slopes;  ///< their first derivatives, laid out alike, when kept
  std::vector<int> _FirstPoles;
  std::vector<double> _Weights;
  std::vector<double> _Gram;  ///< row i holds the columns from i on
  bool _IsRegularised = false;

  std::vector<int> _FreePoles;  ///< the mask of the factor
  QelMathNxNBandSymMatrix _Matrix;
  QelMathNxNBandSymMatrix _Factor;
};

}  // namespace galvorn::analysis
