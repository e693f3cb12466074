#pragma once

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

class QelGeoFactory;
class QelMathNxNFullSymMatrix;

// The ends of Bezier and B-spline arcs that must meet given points, tangents and curvatures.

/// Continues the curvature across a junction. `points` holds A, B, C, the last poles of the first
/// arc, then D, the second pole of the next arc; its third pole E is written.
/// `lengths` are the knot spans that go with B - C and A - B, then those with D - C and E - D.
void ComputeG2ContinuityPole(QelMathPoint points[5], const int degrees[2], const double lengths[4]);

/// The second pole of an arc, and for order 2 the third, from its start and its derivatives D1, D2.
///
/// `scales` are s1, which multiplies D1; s2, the share of D1 in the third pole; and a shift of that
/// pole along D2 x D1. `factor` multiplies D2. With `knots`, the first three knots, the poles are
/// those of a B-spline and the shift is not applied.
void ComputePolesFromDerivatives(int degree, int order, const double scales[3], double factor,
                                 const QelMathPoint& start, const QelMathVector derivatives[2],
                                 QelMathPoint poles[2], const double* knots = nullptr);

/// Fills the matrix of the energy, over [0, 1], of |C'|^2 + |C''|^2 + 0.1 |C'''|^2 for a Bezier
/// arc.
void BuildCurveEnergyMatrix(int poleCount, QelMathNxNFullSymMatrix* matrix,
                            const QelTolerance& tolerance);

/// The amounts by which the third pole from each end of a Bezier arc has to move, along one or two
/// directions, for the least energy. Only an end of type 2 (curvature) moves.
///
/// `values` has one entry for each direction of such an end, the start first. What it holds on
/// entry is added to the right-hand side; a singular system leaves that right-hand side.
void OptimizeEndDerivativeNorms(const QelMathNxNFullSymMatrix& energy, int poleCount,
                                const QelMathPoint* poles, int startType, int endType,
                                int startCount, const QelMathVector* startDirections, int endCount,
                                const QelMathVector* endDirections, double* values);

/// The same, with a matrix that is checked first.
void OptimizeEndDerivativeNormsOnMatrix(const QelMathNxNFullSymMatrix* energy, int poleCount,
                                        const QelMathPoint* poles, int startType, int endType,
                                        int startCount, const QelMathVector* startDirections,
                                        int endCount, const QelMathVector* endDirections,
                                        double* values);

/// The same for startType + endType + 2 poles and the energy of `BuildCurveEnergyMatrix`.
void ComputeOptimalEndDerivativeNorms(const QelGeoFactory* factory, const QelMathPoint* poles,
                                      int startType, int endType, int startCount,
                                      const QelMathVector* startDirections, int endCount,
                                      const QelMathVector* endDirections, double* values);

/// A good length, over the chord, for the end legs of a blend arc with these continuity levels.
/// The unit `tangents` serve when both ends are at least tangent, the unit `directions` when only
/// one is. `chord` is the unit direction from the start to the end.
double ComputeTangentNormRatio(int startLevel, int endLevel, const QelMathVector tangents[2],
                               const QelMathVector directions[2], const QelMathVector& chord);

/// The factor on those legs that gives the arc about that radius at its middle.
double ComputeTangentNormFromAngle(const QelMathVector tangents[2], const QelMathVector& chord,
                                   double radius);

/// That factor for half the angle between the tangents (2 to 85 degrees, in radians) and a
/// normalised chord (0.167 to 1).
double EvalTangentNormSurface(double halfAngle, double length);

}  // namespace galvorn
