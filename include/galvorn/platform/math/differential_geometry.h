#pragma once

#include "galvorn/platform/math/point.h"

// Local properties of curves and surfaces, from their derivatives in any parametrisation.
// A curve is "straight" where d1 and d2 are parallel in the sense of `IsParallel`.

namespace galvorn {

/// |d1 x d2| / |d1|^3; 0 when d1 is null.
double Curvature(const QelMathVector& d1, const QelMathVector& d2);
inline double CurveCurvature(const QelMathVector& d1, const QelMathVector& d2) {
  return Curvature(d1, d2);
}

/// The second derivative by arc length: the curvature times the main normal. Null when d1 is.
QelMathVector CurvatureVector(const QelMathVector& d1, const QelMathVector& d2);

/// The unit vector towards the centre of curvature; null where the curve is straight.
QelMathVector MainNormal(const QelMathVector& d1, const QelMathVector& d2);

/// The Frenet frame. False where the curve is straight, with some valid frame still written.
bool ComputeFrenetBasis(const QelMathVector& d1, const QelMathVector& d2, QelMathVector& tangent,
                        QelMathVector& normal, QelMathVector& binormal);

/// The derivative of the curvature by arc length, towards rising parameter; 0 where straight.
double CurveCurvatureFirstDeriv(const QelMathVector& d1, const QelMathVector& d2,
                                const QelMathVector& d3);

/// det(d1, d2, d3) / |d1 x d2|^2; 0 where the curve is straight.
double Torsion(const QelMathVector& d1, const QelMathVector& d2, const QelMathVector& d3);

/// E = Su . Su, F = Su . Sv, G = Sv . Sv.
void FirstFundamentalForm(const QelMathVector& su, const QelMathVector& sv, double& e, double& f,
                          double& g);

/// L, M, N: the products of Suu, Suv, Svv with the unit normal of Su x Sv.
/// Answers 1, with zeros, when Su and Sv are parallel.
QelMathDiagnostic SecondFundamentalForm(const QelMathVector& su, const QelMathVector& sv,
                                        const QelMathVector& suu, const QelMathVector& suv,
                                        const QelMathVector& svv, double& l, double& m, double& n);

/// The principal curvatures, largest first, signed against the unit normal of Su x Sv: positive
/// where the surface bends towards it. Answers 1, with zeros, when Su and Sv are parallel.
QelMathDiagnostic PrincipalCurvatures(const QelMathVector& su, const QelMathVector& sv,
                                      const QelMathVector& suu, const QelMathVector& suv,
                                      const QelMathVector& svv, double& largest, double& smallest);

/// The end speed, on [0, 1], of the usual cubic for a circular arc: 2 c / (1 + k), where c is the
/// chord and k the mean of the two |cos(tangent, chord)|; a null tangent counts 1. Each pair is a
/// point and the end of its tangent, whose length and sense do not matter.
double CalculNormTg(const QelMathPoint (&first)[2], const QelMathPoint (&second)[2]);

}  // namespace galvorn
