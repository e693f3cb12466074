#pragma once

#include <span>

#include "platform/geometry/curves/spline_shape.h"

namespace galvorn {

/// Knots and one polynomial per arc and coordinate, in the arc's local value.
class QelPolynomialShape final : public QelSplineShape {
 public:
  /// One coordinate of an image: factors . (x, y, z) + constant.
  struct AffineForm {
    QelMathVector factors;
    double constant;
  };

  /// `dimension` is 2 or 3; the polynomials run by arc, then by coordinate.
  QelPolynomialShape(const QelKnotVector& knots, std::span<const QelMathPolynomX> polynomials,
                     int dimension, const QelTolerance* tolerance);

  std::span<const QelMathPolynomX> GetPolynomials() const { return _Polynomials; }

  /// The polynomials of an affine image, with one form per coordinate, whose parameter is this
  /// one's times `ratio`.
  std::vector<QelMathPolynomX> MapPolynomials(std::initializer_list<AffineForm> forms,
                                              double ratio) const;

  void Eval(const QelCrvParam& param, int order, QelCrvDerivatives& values) const override;
  ArcPolynomials GetArcPolynomials(int arc) const override;
  bool AppendBezierPoles(int arc, double start, double end,
                         std::vector<QelMathPoint>& poles) const override;

 private:
  std::span<const QelMathPolynomX> OfArc(int arc) const {
    return GetPolynomials().subspan(static_cast<std::size_t>(arc - 1) * _Dimension, _Dimension);
  }

  std::vector<QelMathPolynomX> _Polynomials;
  int _Dimension;
};

}  // namespace galvorn
