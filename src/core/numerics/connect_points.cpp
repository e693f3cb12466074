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
    const int end = atStart ? 1 : knots.GetNumberOfKnots();
    const int inwards = atStart ? 1 : -1;
    const auto lengthOfArcs = [&](int count) {
      return std::abs(knots.GetKnotValue(end + count * inwards) - knots.GetKnotValue(end));
    };
    const bool isSimple =
        knots.GetNumberOfArcs() > 1 && knots.GetKnotMultiplicity(end + inwards) < 2;
    _KnotIntervals[2 * piece] = lengthOfArcs(1);
    _KnotIntervals[2 * piece + 1] = lengthOfArcs(isSimple ? 2 : 1);
  }
}

void QelFrFConnectPoints::RunC1(QelMathPoint* points, double* weights) const {
  const QelMathPoint first = weights ? points[1] * weights[1] : points[1];
  const QelMathPoint second = weights ? points[2] * weights[2] : points[2];
  points[0] = first + _BiPolesRatio * (second - first);
  if (weights) weights[0] = 1.0;
}

void QelFrFConnectPoints::RunC2(QelMathPoint* points, double* /*weights*/) const {
  const int denominator = (_Degrees[0] - 1) * _Degrees[1];
  if (denominator <= 0) QelVyrRaiseNull();

  const double bend = (_Degrees[1] - 1) * _Degrees[0] * _BiPolesRatio * _BiPolesRatio / denominator;
  const double slide = bend * _TriPolesRatios[0] + _TriPolesRatios[1];
  const QelMathVector leg = points[3] - points[2];
  points[0] = points[2] + slide * leg + bend * ((points[4] - points[3]) - leg);
}

}  // namespace galvorn
