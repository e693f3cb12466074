/*
 * Turns curvatures into derivatives of a curve, and measures directions and curvatures on a
 * surface through its local analysis at a parameter.
 */
#include "galvorn/surface/fillet/curvature_helpers.h"

#include <cmath>

#include "galvorn/platform/analysis/local_analysis.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn {

// Holds for a curve run at constant speed, whose second derivative has no part along the tangent.
// With a speed of 2 and a curvature of 0.5 it is 4 * 0.5 = 2 along the normal.
void EvalSecondDerivFromCurvature(const QelMathVector& d1, const QelMathDirection& normal,
                                  double curvature, QelMathVector& d2) {
  d2 = (d1.SquareNorm() * curvature) * normal;
}

// The derivative of the curvature is per unit length, hence the cubed speed, and the curve is
// taken as planar. At speed 2 on a circle of radius 2 this gives 8 * -0.25 = -2 along the tangent.
void EvalThirdDerivFromCurvatureAndItsDeriv(const QelMathVector& d1, const QelMathDirection& normal,
                                            double curvature, double curvatureDerivative,
                                            QelMathVector& d3) {
  const double squaredSpeed = d1.SquareNorm();
  const double cubedSpeed = std::sqrt(squaredSpeed) * squaredSpeed;
  QelMathVector tangent = d1;
  tangent.Normalize();
  d3 = cubedSpeed * (curvatureDerivative * normal - (curvature * curvature) * tangent);
}

void ProjectDirectionOnTangentPlane(const QelSurface* surface, const QelSurParam& param,
                                    QelMathVector& direction, QelMathVector* tangent, double* step,
                                    double stepU, double stepV) {
  // Nothing is written in this case, so the outputs keep their former values.
  if (!tangent || !surface || !step) return;
  direction.Normalize();
  QelMathVector su, sv;
  surface->EvalFirstDeriv(param, su, sv);
  // The coordinates on Su and Sv themselves: an orthonormal plane of the two would give others.
  double a = 0, b = 0;
  QelLocalAnalysis2D(surface, param).ProjectVector(direction, a, b);
  const double norm = std::hypot(a, b);
  // A direction along the normal leaves both coordinates at 0, and then tangent and step are 0
  // too.
  if (norm > 0) a /= norm, b /= norm;
  *tangent = a * su + b * sv;
  *step = std::fabs(a) * stepU + std::fabs(b) * stepV;
}

double EvalSurfaceCurvatureAlongDirection(const QelSurface* surface, const QelSurParam& param,
                                          const QelMathVector& direction) {
  const QelLocalAnalysis2D analysis(surface, param);
  double du = 0, dv = 0;
  analysis.ProjectVector(direction, du, dv);
  return analysis.GetCurvatureAlongDirection(du, dv);
}

}  // namespace galvorn
