#pragma once

#include <vector>

#include "galvorn/platform/math/set_of_points.h"

namespace galvorn {

/// Points of space with a positive weight each: the nodes of a quadrature, by which the spread of
/// a curve or a surface itself is measured rather than that of a few of its points.
class QelMathWeightedSetOfPoints {
 public:
  /// Appends a point; a weight that is not positive leaves it out.
  void AddPoint(const QelMathPoint& point, double weight);

  /// The points, in the order they were added.
  const QelMathSetOfPoints& GetPoints() const { return _Points; }

  /// As `QelMathSetOfPoints::GetAffineSpace`, with the weighted mean as origin and the principal
  /// axes of the weighted spread. The dimension still asks every point. Defined in
  /// `platform/numerics`.
  void GetAffineSpace(const QelTolerance& tolerance, QelMathPoint& origin, QelMathVector& first,
                      QelMathVector& second, QelMathVector& third, int& dimension) const;
  /// The weighted root mean square distances from the weighted mean along those axes, by falling
  /// value: lengths. No point gives zeros. Defined in `platform/numerics`.
  void GetPrincipalSpreads(double spreads[3]) const;

 private:
  QelMathSetOfPoints _Points;
  std::vector<double> _Weights;
};

}  // namespace galvorn
