/*
 * Holds a curve as separate polynomials, one for each coordinate on each arc, in the offset from
 * the start of the arc less the polynomial's own origin. The constructor checks the count and the
 * coefficients before it sets the knots. Evaluation locates the arc and runs each coordinate
 * through Horner's scheme, while `MapPolynomials` produces the polynomials of an affinely mapped
 * curve and `AppendBezierPoles` converts part of an arc through blossoms.
 */
#include "platform/geometry/curves/polynomial_shape.h"

#include <algorithm>

#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/spline/scratch.h"
#include "platform/geometry/curves/arcs.h"
#include "platform/geometry/curves/horner.h"

namespace galvorn {
namespace {

// A view into the polynomial, lowest power first; the polynomial has to outlive it.
std::span<const double> CoefficientsOf(const QelMathPolynomX& polynomial) {
  return {polynomial.GetCoefficients(), static_cast<std::size_t>(polynomial.GetDegree() + 1)};
}

/// The sum of factors[i] polynomials[i]. An operand with factor 0 does not raise the degree, and a
/// single one keeps its origin.
QelMathPolynomX Combine(std::span<const QelMathPolynomX> polynomials,
                        const QelMathVector& factors) {
  QelMathPolynomX sum;
  bool isFirst = true;
  for (int i = 0; i < std::ssize(polynomials); ++i) {
    if (factors[i] == 0) continue;
    // Takes effect at the first operand with a factor other than 0, before anything is added, so
    // the sum is expressed about that operand's origin.
    if (std::exchange(isFirst, false)) sum.SetOrigin(polynomials[i].GetOrigin());
    sum.Add(polynomials[i], factors[i]);
  }
  return sum;
}

/// x -> p(x / ratio) + constant.
QelMathPolynomX StretchPolynomial(const QelMathPolynomX& p, double ratio, double constant) {
  std::vector<double> coefficients(CoefficientsOf(p).begin(), CoefficientsOf(p).end());
  double power = 1;
  for (double& coefficient : coefficients) {
    // Coefficient k is divided by ratio to the power k, so `ratio` must not be 0. For 1 + 6x +
    // 8x², ratio 2 and constant 5, the result is 6 + 3x + 2x²; at x = 2 it is 20, which is p(1) +
    // 5.
    coefficient /= power;
    power *= ratio;
  }
  coefficients[0] += constant;
  QelMathPolynomX stretched(p.GetDegree(), coefficients.data());
  // The coefficients are about the origin, so it has to stretch with the variable.
  stretched.SetOrigin(p.GetOrigin() * ratio);
  return stretched;
}

}  // namespace

QelPolynomialShape::QelPolynomialShape(const QelKnotVector& knots,
                                       std::span<const QelMathPolynomX> polynomials, int dimension,
                                       const QelTolerance* tolerance)
    : _Polynomials(polynomials.begin(), polynomials.end()), _Dimension(dimension) {
  geometry_checks::RequireIncreasing(
      {knots.GetKnots(), static_cast<std::size_t>(knots.GetNumberOfKnots())}, "knots");
  // For example, a plane curve of 5 arcs needs exactly 10 polynomials; a surplus is refused too.
  if (std::ssize(polynomials) != dimension * knots.GetNumberOfArcs()) {
    geometry_checks::RaiseBadValueWithDetail(
        "number of polynomials", "%zu is not %d, one for each of %d coordinates on %d arcs",
        polynomials.size(), dimension * knots.GetNumberOfArcs(), dimension,
        knots.GetNumberOfArcs());
  }
  for (const QelMathPolynomX& polynomial : polynomials) {
    geometry_checks::RequireFinite(CoefficientsOf(polynomial), "coefficient");
    geometry_checks::RequireFinite({polynomial.GetOrigin()}, "origin of polynomial");
  }
  SetKnots(knots, tolerance);
}

// The images come arc by arc and, within an arc, in the order of `forms`, so 2 forms on 3 arcs
// give 6 polynomials. The knots are not touched here.
std::vector<QelMathPolynomX> QelPolynomialShape::MapPolynomials(
    std::initializer_list<AffineForm> forms, double ratio) const {
  std::vector<QelMathPolynomX> images;
  for (int arc = 1; arc <= GetKnots().GetNumberOfArcs(); ++arc) {
    for (const AffineForm& form : forms) {
      images.push_back(StretchPolynomial(Combine(OfArc(arc), form.factors), ratio, form.constant));
    }
  }
  return images;
}

void QelPolynomialShape::Eval(const QelCrvParam& param, int order,
                              QelCrvDerivatives& values) const {
  const auto [arc, t] = curves::Locate(GetKnots(), param);
  const double local = t - GetKnots().GetKnots()[arc - 1];
  // Clears the coordinates beyond `_Dimension`, which the loop does not write, and the derivatives
  // above `order`.
  values = {};
  for (int i = 0; i < _Dimension; ++i) {
    const QelMathPolynomX& polynomial = OfArc(arc)[i];
    double derivatives[4];
    curves::EvalByHorner<1>(order, polynomial.GetDegree(), polynomial.GetCoefficients(),
                            local - polynomial.GetOrigin(), derivatives);
    for (int k = 0; k <= order; ++k) values[k][i] = derivatives[k];
  }
}

QelSplineShape::ArcPolynomials QelPolynomialShape::GetArcPolynomials(int arc) const {
  ArcPolynomials polynomials;
  // Coordinates beyond `_Dimension` keep their default, and no denominator is set, as the curve is
  // not rational.
  std::copy_n(OfArc(arc).begin(), _Dimension, polynomials.coordinates.begin());
  return polynomials;
}

bool QelPolynomialShape::AppendBezierPoles(int arc, double start, double end,
                                           std::vector<QelMathPoint>& poles) const {
  int degree = 0;
  // Coordinates may differ in degree, but a pole needs them all, so the highest degree sets the
  // number of poles.
  for (const QelMathPolynomX& p : OfArc(arc)) degree = std::max(degree, p.GetDegree());

  // Pole j is the blossom at j times the end and degree - j times the start.
  const double arcStart = GetKnots().GetKnots()[arc - 1];
  QelBasisScratch<1> arguments(degree + 1);
  QelBasisScratch<1> factors(degree + 1);
  for (int j = 0; j <= degree; ++j) {
    QelMathPoint& pole = poles.emplace_back();
    for (int i = 0; i < _Dimension; ++i) {
      const QelMathPolynomX& p = OfArc(arc)[i];
      for (int k = 0; k < degree; ++k) {
        // For degree 3 and j = 1 the arguments are end, start, start. Each is moved into the
        // polynomial's own variable, which is why they are worked out anew for each coordinate.
        arguments[k] = (k < j ? end : start) - arcStart - p.GetOrigin();
      }
      QelPowerBlossomFactors(degree, arguments.Data(), factors.Data());
      // The factors are those of the common degree, and a polynomial of lower degree uses just its
      // first ones. This raises its degree without padding its coefficients.
      QelCombineRows(p.GetDegree() + 1, factors.Data(), p.GetCoefficients(), 1, &pole[i]);
    }
  }
  return true;
}

}  // namespace galvorn
