#pragma once

#include "platform/analysis/search/bezier.h"
#include "platform/analysis/search/surface_evaluator.h"

namespace galvorn::analysis {

/// The squared distance from a point to a Bezier patch, as the Bernstein coefficients of
/// |w (S - P)|^2 over those of w^2. Their quotients bound it, and their differences tell its shape.
class DistanceNet {
 public:
  /// The least quotient, and where it stands.
  struct Lowest {
    double square;
    double rounding;  ///< of that square
    UV ratios;
  };

  /// How the net is shaped around a level of the distance.
  struct Shape {
    bool hasOneMinimum;  ///< each direction is monotone or convex
    bool bendsMostAlongU;
  };

  DistanceNet(const BezierPatch& patch, const QelMathPoint& point);
  /// The same without one coordinate: the distance across that axis.
  DistanceNet(const BezierPatch& patch, const QelMathPoint& point, int droppedCoordinate);
  /// The low or the high half of another net.
  DistanceNet(const DistanceNet& whole, bool alongU, bool isHigh);

  /// Distances within `error` of each other count as equal.
  Lowest FindLowest(double error) const;
  Shape Analyse(double distance) const;

 private:
  static constexpr int kMaxSide = 2 * kMaxPatchDegree + 1;
  static constexpr int kMaxSize = kMaxSide * kMaxSide;

  int Size() const { return (_DegreeU + 1) * (_DegreeV + 1); }
  void SquareWeights(const BezierPatch& patch);
  void KeepHalf(double* net, bool alongU, bool isHigh) const;

  int _DegreeU;
  int _DegreeV;
  bool _Rational;
  double _Numerator[kMaxSize];
  double _Denominator[kMaxSize];  ///< only when rational
};

}  // namespace galvorn::analysis
