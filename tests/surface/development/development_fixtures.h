#pragma once

#include <cmath>
#include <vector>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/point_2d.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/surfaces.h"

// Ruled surfaces with known developments, in the tilted frame of the sample surfaces.

namespace galvorn::development_fixtures {

/// A target plane that is aligned with nothing.
inline QelPlane* TargetPlane(const QelGeoFactory& factory) {
  return factory.CreatePlane(
      QelMathPlane(QelMathPoint(5, -3, 2), QelMathVector(1, 0.2, 0), QelMathVector(-0.1, 1, 0.3)));
}

/// A quarter of the surface of revolution of the segment from (r0, 0, z0) to (r1, 0, z1) about the
/// frame's third axis, as an exact rational NURBS: degree 2 over the quarter turn on [0, 3], degree
/// 1 along the segment on [-1, 2]. `exchanged` puts the quarter turn along v.
inline QelNurbsSurface* QuarterRevolution(const QelGeoFactory& factory, double r0, double z0,
                                          double r1, double z1, bool exchanged) {
  const QelMathAxis frame = sample_surfaces::Frame();
  const double corner[3][2] = {{1, 0}, {1, 1}, {0, 1}};
  const double weight[3] = {1, std::sqrt(0.5), 1};
  const double radius[2] = {r0, r1}, height[2] = {z0, z1};
  const QelKnotVector turn = QelKnotVector::CreateOneArc(2, 0, 3);
  const QelKnotVector segment = QelKnotVector::CreateOneArc(1, -1, 2);
  QelMathGridOfPoints poles(exchanged ? 2 : 3, exchanged ? 3 : 2);
  std::vector<double> weights;
  for (int i = 0; i < poles.GetNumberOfRows(); ++i) {
    for (int j = 0; j < poles.GetNumberOfColumns(); ++j) {
      const int k = exchanged ? j : i, s = exchanged ? i : j;
      poles(i, j) = frame.EvalPoint(radius[s] * corner[k][0], radius[s] * corner[k][1], height[s]);
      weights.push_back(weight[k]);
    }
  }
  return exchanged ? factory.CreateNurbsSurface(segment, turn, true, poles, weights.data())
                   : factory.CreateNurbsSurface(turn, segment, true, poles, weights.data());
}

/// The sum of 400 chords of the surface's iso line of constant v from one u to another.
inline double LengthAlongU(const QelSurface& surface, double u0, double u1, double v) {
  double length = 0;
  QelMathPoint previous = surface.EvalPoint(QelSurParam(u0, v));
  for (int i = 1; i <= 400; ++i) {
    const QelMathPoint next = surface.EvalPoint(QelSurParam(u0 + (u1 - u0) * i / 400.0, v));
    length += previous.DistanceTo(next);
    previous = next;
  }
  return length;
}

/// The length of the straight line from (u0, v0) to (u1, v1) in the parameters of the surface,
/// by 2000 chords.
inline double ParameterLineLength(const QelSurface& surface, const QelMathPoint2D& from,
                                  const QelMathPoint2D& to) {
  double length = 0;
  QelMathPoint previous = surface.EvalPoint(QelSurParam(from[0], from[1]));
  for (int i = 1; i <= 2000; ++i) {
    const double s = i / 2000.0;
    const QelMathPoint next = surface.EvalPoint(
        QelSurParam(from[0] + (to[0] - from[0]) * s, from[1] + (to[1] - from[1]) * s));
    length += previous.DistanceTo(next);
    previous = next;
  }
  return length;
}

}  // namespace galvorn::development_fixtures
