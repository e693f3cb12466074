#pragma once

#include <optional>
#include <vector>

#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {

/// The definition of a piecewise polynomial or rational curve, shared by the curves of space and
/// those of (u, v), which lie in z = 0.
class QelSplineShape {
 public:
  /// One arc in its local value: x, y, z, or their numerators when there is a denominator.
  struct ArcPolynomials {
    std::array<QelMathPolynomX, 3> coordinates;
    std::optional<QelMathPolynomX> denominator;
  };

  virtual ~QelSplineShape() = default;

  /// At one address for the life of the shape.
  const QelKnotVector& GetKnots() const { return _Knots; }

  virtual void Eval(const QelCrvParam& param, int order, QelCrvDerivatives& values) const = 0;

  /// The arc counts from 1, within the range of the knots.
  virtual ArcPolynomials GetArcPolynomials(int arc) const = 0;

  /// Appends the Bezier poles of an arc between two global parameters. False when their hull does
  /// not hold the curve, as beyond the knots where a weight may change sign.
  virtual bool AppendBezierPoles(int arc, double start, double end,
                                 std::vector<QelMathPoint>& poles) const = 0;

  /// Points whose convex hull holds the pieces of `QelCurve::SplitAtKnots`, when there are such.
  std::optional<std::vector<QelMathPoint>> GetHull(const std::vector<QelCrvLimits>& pieces) const;

  /// Whether the poles lie within that distance of one line.
  bool IsAligned(double distance) const;

  /// The functions of an arc, for the first `dimension` coordinates.
  QelCrvEquations CreateArcEquations(int arc, int dimension, const QelTolerance& tolerance) const;

  /// Appends the parameters of a piece of one arc where direction . C' vanishes.
  void AppendExtrema(const QelMathVector& direction, const QelCrvLimits& piece,
                     std::vector<double>& params) const;

 protected:
  /// Copies the knots, without their index offset.
  void SetKnots(const QelKnotVector& knots, const QelTolerance* tolerance);

 private:
  QelKnotVector _Knots;
};

namespace curves {

/// The box of some points.
QelMathBox BoxOf(const std::vector<QelMathPoint>& points);

}  // namespace curves
}  // namespace galvorn
