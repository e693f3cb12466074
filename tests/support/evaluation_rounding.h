#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/spline/kernels.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn::test {

/// How far the platform's evaluation of a NURBS curve at the start or the end of its knots may lie
/// from the exact point, which is the end pole where the knots are clamped. The arc is evaluated
/// by Horner's rule on its power form about its middle; on [-1, 1] the power coefficients of the
/// Bernstein polynomial j sum in magnitude to at most C(p, j), so that the terms of the sum at the
/// end add up to at most M = sum over j of C(p, j) |B_j|, B_j the Bezier poles of the end arc.
/// Horner's rule rounds at most 2p times on M, and the coefficients, made by p rounds of
/// differences of the poles, carry as many; the offset of the end from the middle is rounded by
/// at most 4u of the half arc, on a slope of at most p M / 2 per half arc: (6p + 2) u M in all, u
/// the unit roundoff. A rational arc
/// divides the weighted point by the weight: the bound of each over the weight, and the division.
/// A tension or a ratio that carries the inner poles far out makes M large, and only the end arc's
/// poles count; curves whose arcs run far out elsewhere keep a small bound.
/// The power form itself is made from the arc's B-spline poles, weighted: a sum of them on basis
/// values within [0, 1], then p rounds of differences, each rounding on values up to the sum
/// S = sum of w |P| over those poles and carried to the end by factors of at most 1 (the end's
/// offset over the knot spans that divide each round). That adds 2 (p + 1) u S, which the Bezier
/// poles do not show where the B-spline poles cancel: on a short end span beside poles 1.4e13
/// out, the end was evaluated 0.35 p u S from its pole, its Bezier poles some 6e4 out.
inline double EndEvaluationRounding(const QelNurbsCurve& curve, bool atEnd) {
  const QelKnotVector& knots = *curve.GetKnotVector();
  const int degree = knots.GetDegree();
  const int arc = atEnd ? knots.GetNumberOfArcs() : 1;
  const double* around = knots.GetKnotsAroundArc(arc);
  const int first = knots.GetFirstControlPointOfArc(arc);
  const bool rational = curve.IsRational();
  const int width = rational ? 4 : 3;
  std::vector<double> poles, bezier((degree + 1) * width);
  double splinePoint = 0, splineWeight = 0;  // S, and the sum of the weights
  for (int j = 0; j <= degree; ++j) {
    const int rank = knots.WrapControlPointIndex(first - 1 + j) + 1;
    const double weight = rational ? curve.GetOneWeight(rank) : 1.0;
    const QelMathVector pole = QelMathVector(curve.GetOneControlPoint(rank)) * weight;
    for (int c = 0; c < 3; ++c) poles.push_back(pole[c]);
    if (rational) poles.push_back(weight);
    splinePoint += pole.Norm();
    splineWeight += std::abs(weight);
  }
  QelArcBezierForm(degree, around, poles.data(), width, around[0], around[1], bezier.data());
  double point = 0, weight = 0, binomial = 1;
  for (int j = 0; j <= degree; ++j) {
    const double* row = &bezier[j * width];
    point += binomial * std::hypot(row[0], row[1], row[2]);
    if (rational) weight += binomial * std::abs(row[3]);
    binomial = binomial * (degree - j) / (j + 1);
  }
  const double u = std::numeric_limits<double>::epsilon() / 2;
  const double horner = (6 * degree + 2) * u;
  const double form = 2 * (degree + 1) * u;
  if (!rational) return horner * point + form * splinePoint;
  const double* endRow = &bezier[(atEnd ? degree : 0) * width];
  const double endWeight = std::abs(endRow[3]);
  const double endPoint = std::hypot(endRow[0], endRow[1], endRow[2]) / endWeight;
  return (horner * (point + endPoint * weight) + form * (splinePoint + endPoint * splineWeight)) /
             endWeight +
         2 * u * endPoint;
}

}  // namespace galvorn::test
