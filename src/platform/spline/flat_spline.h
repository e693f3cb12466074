#pragma once

#include <algorithm>
#include <vector>

#include "galvorn/platform/spline/spline.h"

namespace galvorn {

/// A spline on flat knots, or a window of one: pole i goes with knots i to i + degree + 1. This is
/// the form in which knots are removed one copy at a time.
struct QelFlatSpline {
  int degree = 0;
  int width = 0;
  std::vector<double> knots;
  std::vector<double> poles;

  QelFlatSpline() = default;
  /// From a clamped spline.
  explicit QelFlatSpline(const QelSpline& spline);

  int PoleCount() const { return static_cast<int>(knots.size()) - degree - 1; }
  const double* Pole(int index) const { return poles.data() + index * width; }
  double* Pole(int index) { return poles.data() + index * width; }

  /// The index of the last knot that is not above t.
  int LastKnotUpTo(double t) const {
    return static_cast<int>(std::upper_bound(knots.begin(), knots.end(), t) - knots.begin()) - 1;
  }
  /// The index of the first knot that is not below t.
  int FirstKnotFrom(double t) const {
    return static_cast<int>(std::lower_bound(knots.begin(), knots.end(), t) - knots.begin());
  }

  /// Becomes the poles `first` to `last` of `whole`, with their knots.
  void CopyWindow(const QelFlatSpline& whole, int first, int last);
  /// Puts back a window that starts at pole `first` and has lost `removed` knots.
  void ReplaceWindow(const QelFlatSpline& window, int first, int removed);
  /// Removes one copy of an inner knot. The insertion equations are solved by least squares for
  /// the few poles between two that stay.
  void RemoveKnotOnce(double value);

  /// The whole spline again, with the tolerance and the index offset of `model`.
  QelSpline ToSpline(const QelKnotVector& model) const;
};

/// Whether every weight of rational homogeneous poles (wx, wy, wz, w per form) has the sign that
/// its form has in `modelPole`.
bool QelWeightsKeepSign(const std::vector<double>& poles, int width, const double* modelPole);

}  // namespace galvorn
