#pragma once

#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn::analysis {

/// The arc of a knot vector that holds a range, on any turn of a periodic vector.
class NurbsArc {
 public:
  NurbsArc(const QelKnotVector& knots, double low, double high) : _Knots(knots) {
    const double middle = 0.5 * (low + high);
    const double shift = knots.WrapParameter(middle) - middle;
    _Arc = knots.SearchArcFromParameter(middle);
    _FirstPole = knots.GetFirstControlPointOfArc(_Arc) - 1;
    _Low = low + shift;
    _High = high + shift;
  }

  int Degree() const { return _Knots.GetDegree(); }
  /// The index from 0, among all control points, of the arc's pole i.
  int PoleIndex(int i) const { return _Knots.WrapControlPointIndex(_FirstPole + i); }
  /// Turns the arc's poles, of `width` doubles each, into the Bezier poles over the range.
  void ToBezier(const double* poles, int width, double* bezier) const {
    QelArcBezierForm(Degree(), _Knots.GetKnotsAroundArc(_Arc), poles, width, _Low, _High, bezier);
  }

 private:
  const QelKnotVector& _Knots;
  int _Arc;
  int _FirstPole;
  double _Low;
  double _High;
};

/// Makes Bezier poles ready for use. Weights of a polynomial become exactly 1. False when a weight
/// is not positive, since the poles then bound nothing.
bool SettleWeights(double* poles, int count, bool rational);

}  // namespace galvorn::analysis
