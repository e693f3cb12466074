#pragma once

#include <array>

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

class QelKnotVector;

/// Computes the pole that joins two NURBS pieces C1 or C2, from their degrees and from ratios that
/// the caller derives from their parametrisations.
class QelFrFConnectPoints : public QelVyrVirtual {
 public:
  /// The degrees of the first and the second piece.
  explicit QelFrFConnectPoints(const int degrees[2]) { SetDegrees(degrees); }

  /// Replaces the two degrees.
  void SetDegrees(const int degrees[2]) { _Degrees = {degrees[0], degrees[1]}; }

  /// The ratio r of both formulas; 1 at first.
  void SetBiPolesRatio(double ratio) { _BiPolesRatio = ratio; }

  /// The ratios t1 and t2 of `RunC2`; 0 at first.
  void SetTriPolesRatio(const double ratios[2]) { _TriPolesRatios = {ratios[0], ratios[1]}; }
  /// Reads them back.
  void GetTriPolesRatio(double ratios[2]) const;

  /// Two knot intervals for each piece, kept for the caller; 1 at first.
  void SetKnotValues(const double intervals[4]);
  /// The four intervals, first piece first.
  const std::array<double, 4>& GetKnotValues() const { return _KnotIntervals; }

  /// Takes them from the start (side 1, the default) or the end of each knot vector: the end arc,
  /// then the last two arcs when the knot between them is simple, else the end arc again.
  void SetKnotVectors(const QelKnotVector* const knotVectors[2], const int* sides = nullptr);

  /// points[0] = P1 + r (P2 - P1). With weights (one per point), the formula combines the
  /// homogeneous points (w P, w): weights[0] becomes w1 + r (w2 - w1) and points[0] the Cartesian
  /// point of the sum. Raises `QelVyrNullError` when that weight is not positive.
  void RunC1(QelMathPoint* points, double* weights = nullptr) const;

  /// points[0] = A + (q t1 + t2)(B - A) + q (C - 2B + A), where A, B, C are points 2 to 4 and
  /// q = r^2 d1 (d2 - 1) / (d2 (d1 - 1)). With weights (weights[2] to [4] those of A, B, C), the
  /// same combination of the homogeneous points gives weights[0] and the Cartesian points[0].
  /// Raises `QelVyrNullError` for a first degree below 2 or a weight that is not positive.
  /// The knot intervals do not enter: the formula is that of two pieces whose end arcs are alike,
  /// Bezier arcs for instance. A caller on other knots folds their spacing into the ratio r it
  /// hands for this row (the blends' connection rows do).
  void RunC2(QelMathPoint* points, double* weights = nullptr) const;

 private:
  std::array<double, 4> _KnotIntervals = {1.0, 1.0, 1.0, 1.0};
  std::array<int, 2> _Degrees = {};
  double _BiPolesRatio = 1.0;
  std::array<double, 2> _TriPolesRatios = {};
};

}  // namespace galvorn
