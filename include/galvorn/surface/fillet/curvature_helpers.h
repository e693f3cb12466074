#pragma once

namespace galvorn {

class QelMathDirection;
class QelMathVector;
class QelSurface;
class QelSurParam;

/// The second derivative of a curve of constant speed |d1|, curvature k and principal normal N:
/// |d1|^2 k N.
void EvalSecondDerivFromCurvature(const QelMathVector& d1, const QelMathDirection& normal,
                                  double curvature, QelMathVector& d2);

/// The third derivative of a curve of constant speed |d1|, curvature k, principal normal N and
/// arc-length derivative of curvature k': |d1|^3 (k' N - k^2 T), T = d1 / |d1|. No torsion term.
void EvalThirdDerivFromCurvatureAndItsDeriv(const QelMathVector& d1, const QelMathDirection& normal,
                                            double curvature, double curvatureDerivative,
                                            QelMathVector& d3);

/// Turns a direction into a tangent of the surface at a parameter. The direction is normalised in
/// place; with (a, b) the unit 2D vector of the coordinates of its tangential part on Su and Sv
/// (not made unit), `tangent` = a Su + b Sv and `step` = |a| stepU + |b| stepV. Nothing happens
/// when the surface or the tangent is missing; `step` must be given.
void ProjectDirectionOnTangentPlane(const QelSurface* surface, const QelSurParam& param,
                                    QelMathVector& direction, QelMathVector* tangent, double* step,
                                    double stepU, double stepV);

/// The normal curvature of the surface at the parameter along a 3D direction, by the local
/// analysis. Errors of the platform pass.
double EvalSurfaceCurvatureAlongDirection(const QelSurface* surface, const QelSurParam& param,
                                          const QelMathVector& direction);

}  // namespace galvorn
