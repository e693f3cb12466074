#pragma once

#include <vector>

#include "galvorn/platform/spline/spline.h"

namespace galvorn {

class QelMathSetOfPointsND;

/// Rows of doubles given with their first and second derivatives at rising parameters, joined by
/// the quintic Hermite arcs between them: a C2 spline of degree 5 whose knots are the parameters,
/// of inner multiplicity 3.
class QelHermiteRows {
 public:
  static constexpr int kMaxWidth = 16;

  /// `values`, `first` and `second` hold `width` doubles per parameter. Fewer than two parameters,
  /// parameters that do not rise or values that are not finite raise 0x20008.
  QelHermiteRows(std::vector<double> parameters, int width, std::vector<double> values,
                 std::vector<double> first, std::vector<double> second);

  int GetCount() const { return static_cast<int>(_Parameters.size()); }
  int GetWidth() const { return _Spline.width; }
  const std::vector<double>& GetParameters() const { return _Parameters; }
  /// The data given, `width` doubles per parameter and order 0, 1 or 2.
  const std::vector<double>& GetData(int order) const { return _Data[order]; }
  const QelSpline& GetSpline() const { return _Spline; }

  /// The rows and their derivatives up to `order` (at most 3) at u: order + 1 rows of the width.
  /// The end arcs continue outside. `hint` is an arc hint of `QelSurParam`.
  void Eval(double u, int hint, int order, double* out) const;

 private:
  std::vector<double> _Parameters;
  std::vector<double> _Data[3];
  QelSpline _Spline;
};

/// Copies `width` coordinates of each point of a set, from `first` on, at the end of `out`.
/// Raises 0x20008 when the set holds another number of points or too few coordinates.
void QelAppendCoordinates(const QelMathSetOfPointsND& set, int count, int first, int width,
                          std::vector<double>& out);

}  // namespace galvorn
