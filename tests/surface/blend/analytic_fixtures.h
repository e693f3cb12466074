#pragma once

#include <cmath>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn::analytic_fixtures {

/// P: the bicubic Bezier patch with poles (3i + 0.2j^2, 2j, 0.3 sin(i + 2j)), i along u.
inline QelNurbsSurface* PatchP(const QelGeoFactory& factory) {
  QelMathGridOfPoints poles(4, 4);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      poles.SetPoint(QelMathPoint(3 * i + 0.2 * j * j, 2 * j, 0.3 * std::sin(i + 2 * j)), i, j);
    }
  }
  return factory.CreateNurbsSurface(QelKnotVector(3), QelKnotVector(3), false, poles);
}

/// Q: poles (-4 - 2.5i + 0.3j, 2j + 0.1i^2, 0.2 cos(2i - j) + 0.4i); its border u = 0 faces P's
/// across x = -2.
inline QelNurbsSurface* PatchQ(const QelGeoFactory& factory) {
  QelMathGridOfPoints poles(4, 4);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      poles.SetPoint(QelMathPoint(-4 - 2.5 * i + 0.3 * j, 2 * j + 0.1 * i * i,
                                  0.2 * std::cos(2 * i - j) + 0.4 * i),
                     i, j);
    }
  }
  return factory.CreateNurbsSurface(QelKnotVector(3), QelKnotVector(3), false, poles);
}

/// The angle between two lines, radians in [0, pi/2].
inline double LineAngle(const QelMathVector& a, const QelMathVector& b) {
  return std::atan2(a.Cross(b).Norm(), std::fabs(a.Dot(b)));
}

/// The normal curvature of the surface at (u, v) in the direction of `tangent`, with the normal
/// turned towards `side`.
inline double NormalCurvature(const QelSurface& surface, double u, double v,
                              const QelMathVector& du, const QelMathVector& dv, double a, double b,
                              const QelMathVector& side) {
  QelMathVector duu, duv, dvv;
  surface.EvalSecondDeriv(QelSurParam(u, v), duu, duv, dvv);
  QelMathVector normal = du.Cross(dv);
  normal = normal * (1 / normal.Norm());
  if (normal.Dot(side) < 0) normal = -normal;
  const QelMathVector t = a * du + b * dv;
  const QelMathVector second = a * a * duu + 2 * a * b * duv + b * b * dvv;
  return second.Dot(normal) / t.Dot(t);
}

}  // namespace galvorn::analytic_fixtures
