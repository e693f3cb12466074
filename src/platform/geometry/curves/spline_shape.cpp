/*
 * Derives hulls, straightness, equations and extrema of a piecewise curve from the Bezier poles
 * and local polynomials that its subclasses supply for each arc. Limits and knots are in the
 * global parameter, while polynomials count from the first knot of their arc, so the code has to
 * convert between the two.
 */
#include "platform/geometry/curves/spline_shape.h"

#include <algorithm>

#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/numerics/function/fraction.h"
#include "platform/geometry/curves/arcs.h"

namespace galvorn {

void QelSplineShape::SetKnots(const QelKnotVector& knots, const QelTolerance* tolerance) {
  if (&knots != &_Knots) _Knots = knots;
  _Knots.SetIndexOffset(0);
  _Knots.SetTolerance(tolerance);
}

std::optional<std::vector<QelMathPoint>> QelSplineShape::GetHull(
    const std::vector<QelCrvLimits>& pieces) const {
  std::vector<QelMathPoint> poles;
  for (const QelCrvLimits& piece : pieces) {
    const auto [arc, start] = curves::Locate(_Knots, piece.GetLow());
    // The high end moves by the same shift as the low one: a piece from 12 to 13 that is located
    // at 2 ends at 3.
    const double end = piece.GetHighValue() + (start - piece.GetLowValue());
    // One refused piece discards all the poles, since those of the others would not hold the whole
    // curve.
    if (!AppendBezierPoles(arc, start, end, poles)) return std::nullopt;
  }
  return poles;
}

bool QelSplineShape::IsAligned(double distance) const {
  std::vector<QelMathPoint> poles;
  const double* knots = _Knots.GetKnots();
  for (int arc = 1; arc <= _Knots.GetNumberOfArcs(); ++arc) {
    AppendBezierPoles(arc, knots[arc - 1], knots[arc], poles);
  }
  const auto farthestFrom = [&](const QelMathPoint& point) {
    return *std::max_element(poles.begin(), poles.end(), [&](const auto& a, const auto& b) {
      return a.SquareDistanceTo(point) < b.SquareDistanceTo(point);
    });
  };
  // Two sweeps find a pair of poles well apart, even when the first and last coincide. For poles
  // at x = 1, 0 and 5, the farthest from 1 is 5, and the farthest from 5 is 0.
  const QelMathPoint end = farthestFrom(poles.front());
  const QelMathLine line(farthestFrom(end), end);
  return std::all_of(poles.begin(), poles.end(),
                     [&](const QelMathPoint& pole) { return line.DistanceTo(pole) <= distance; });
}

QelCrvEquations QelSplineShape::CreateArcEquations(int arc, int dimension,
                                                   const QelTolerance& tolerance) const {
  const ArcPolynomials polynomials = GetArcPolynomials(arc);
  QelCrvEquations equations;
  for (int i = 0; i < dimension; ++i) {
    equations[i] = std::make_unique<QelMathPolynomX>(polynomials.coordinates[i]);
    if (!polynomials.denominator) continue;
    // The fraction owns both of its parts, so each coordinate gets its own duplicate of the shared
    // denominator.
    equations[i] = std::make_unique<QelMathFractionX>(equations[i].release(),
                                                      polynomials.denominator->Duplicate(),
                                                      tolerance, QelMathOwnership::Own);
  }
  return equations;
}

void QelSplineShape::AppendExtrema(const QelMathVector& direction, const QelCrvLimits& piece,
                                   std::vector<double>& params) const {
  const auto [arc, start] = curves::Locate(_Knots, piece.GetLow());
  const ArcPolynomials polynomials = GetArcPolynomials(arc);
  QelMathPolynomX height;
  for (int i = 0; i < 3; ++i) height.Add(polynomials.coordinates[i], direction[i]);

  QelMathPolynomX slope = height.GetDerivative();
  if (polynomials.denominator) {  // the numerator of (h / w)' is h' w - h w'
    // The slope must be taken before the height is overwritten here. Dividing by w^2 is left out,
    // as it moves no root. For h = t and w = 1 + t the numerator is (1 + t) - t = 1, so there is
    // no extremum.
    Product(slope, *polynomials.denominator, slope);
    Product(height, polynomials.denominator->GetDerivative(), height);
    slope.Add(height, -1);
  }

  // For an arc starting at 4 and a piece from 5 to 7, the search runs over local values 1 to 3,
  // and a root at 1.5 is returned as 5.5.
  const double localStart = start - _Knots.GetKnots()[arc - 1];
  std::vector<double> roots;
  slope.Solve({localStart, localStart + piece.GetLength()}, roots);
  for (double root : roots) params.push_back(piece.GetLowValue() + (root - localStart));
}

QelMathBox curves::BoxOf(const std::vector<QelMathPoint>& points) {
  QelMathBox box;
  for (const QelMathPoint& point : points) box.AddInside(point);
  return box;
}

}  // namespace galvorn
