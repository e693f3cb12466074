/*
 * Computes the pole that carries one curve on from the poles of its neighbour, with C1 or C2
 * continuity at the joint. Stored pole ratios and degrees steer the formulas, and the result goes
 * to entry 0 of the caller's arrays. When weights are given, the same formulas run on homogeneous
 * coordinates and the result is divided by its weight.
 */
#include "galvorn/core/numerics/connect_points.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {

void QelFrFConnectPoints::GetTriPolesRatio(double ratios[2]) const {
  std::copy(_TriPolesRatios.begin(), _TriPolesRatios.end(), ratios);
}

void QelFrFConnectPoints::SetKnotValues(const double intervals[4]) {
  std::copy_n(intervals, _KnotIntervals.size(), _KnotIntervals.begin());
}

void QelFrFConnectPoints::SetKnotVectors(const QelKnotVector* const knotVectors[2],
                                         const int* sides) {
  for (int piece = 0; piece < 2; ++piece) {
    if (!knotVectors[piece]) QelVyrRaiseNull();
    const QelKnotVector& knots = *knotVectors[piece];
    const bool atStart = !sides || sides[piece] == 1;
    // Knots count from 1. Without `sides`, both pieces are measured from their start.
    const int end = atStart ? 1 : knots.GetNumberOfKnots();
    const int inwards = atStart ? 1 : -1;
    const auto lengthOfArcs = [&](int count) {
      return std::abs(knots.GetKnotValue(end + count * inwards) - knots.GetKnotValue(end));
    };
    const bool isSimple =
        knots.GetNumberOfArcs() > 1 && knots.GetKnotMultiplicity(end + inwards) < 2;
    // Both lengths start at the end knot: the knots 0, 1, 3 give 1 and 3 from the start. If the
    // next knot is multiple or there is only one arc, the second length repeats the first.
    _KnotIntervals[2 * piece] = lengthOfArcs(1);
    _KnotIntervals[2 * piece + 1] = lengthOfArcs(isSimple ? 2 : 1);
  }
}

namespace {

/// The Cartesian point of a homogeneous sum, and its weight; a weight that is not positive leaves
/// no rational curve.
QelMathPoint Cartesian(const QelMathPoint& weighted, double weight) {
  // Written as a negation so that NaN is refused as well.
  if (!(weight > 0)) QelVyrRaiseNull();
  return weighted * (1 / weight);
}

}  // namespace

void QelFrFConnectPoints::RunC1(QelMathPoint* points, double* weights) const {
  if (!weights) {
    points[0] = points[1] + _BiPolesRatio * (points[2] - points[1]);
    return;
  }
  // In homogeneous coordinates (w P, w), where the rational curve is polynomial.
  const QelMathPoint first = points[1] * weights[1];
  const QelMathPoint second = points[2] * weights[2];
  const double weight = weights[1] + _BiPolesRatio * (weights[2] - weights[1]);
  points[0] = Cartesian(first + _BiPolesRatio * (second - first), weight);
  weights[0] = weight;
}

void QelFrFConnectPoints::RunC2(QelMathPoint* points, double* weights) const {
  const int denominator = (_Degrees[0] - 1) * _Degrees[1];
  if (denominator <= 0) QelVyrRaiseNull();

  // Degrees 3 and 3 with a `_BiPolesRatio` of -1 give a bend of 6 / 6 = 1. With a slide of -2 and
  // points 2 to 4 at 0, 1 and 3, the new pole lies at 0 - 2 + (2 - 1) = -1. Entry 1 is not read.
  const double bend = (_Degrees[1] - 1) * _Degrees[0] * _BiPolesRatio * _BiPolesRatio / denominator;
  const double slide = bend * _TriPolesRatios[0] + _TriPolesRatios[1];
  if (!weights) {
    const QelMathVector leg = points[3] - points[2];
    points[0] = points[2] + slide * leg + bend * ((points[4] - points[3]) - leg);
    return;
  }
  // The same combination of the homogeneous points (w P, w).
  const QelMathPoint a = points[2] * weights[2];
  const QelMathPoint b = points[3] * weights[3];
  const QelMathPoint c = points[4] * weights[4];
  const QelMathVector leg = b - a;
  const double weightLeg = weights[3] - weights[2];
  const double weight =
      weights[2] + slide * weightLeg + bend * ((weights[4] - weights[3]) - weightLeg);
  points[0] = Cartesian(a + slide * leg + bend * ((c - b) - leg), weight);
  weights[0] = weight;
}

}  // namespace galvorn
