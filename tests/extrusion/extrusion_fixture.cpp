/*
 * Builds the sample curves of the extrusion tests through the geometry factory and measures how
 * far a point lies from a surface. The two splines share one knot layout and differ in their poles
 * alone.
 */
#include "extrusion_fixture.h"

#include <vector>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {

QelEdgeCurve* Edge(const QelGeoFactory* factory, const QelCurve* curve) {
  return factory->CreateSimCurve(curve);
}

double DistanceToSurface(const QelSurface& surface, const QelMathPoint& point) {
  QelSurParam param;
  surface.GetParam(point, param);
  return (surface.EvalPoint(param) - point).Norm();
}

namespace {
QelNurbsCurve* Cubic(const QelGeoFactory* factory, std::vector<QelMathPoint> poles) {
  // The multiplicities add up to 9, which a cubic needs for five poles (5 + 3 + 1), so a caller
  // must pass exactly five. The end knots of multiplicity 4 make the curve start and end on its
  // outer poles.
  const double values[3] = {0.0, 1.5, 4.0};
  const int multiplicities[3] = {4, 1, 4};
  const QelKnotVector knots(3, 0, 3, values, multiplicities);
  return factory->CreateNurbsCurve(knots, false, poles);
}
}  // namespace

QelNurbsCurve* MeridianSpline(const QelGeoFactory* factory, const QelMathPoint& origin) {
  const QelMathVector o(origin);
  return Cubic(factory, {origin + QelMathVector(2, 0, 0.5), origin + QelMathVector(3, 0, 1.8),
                         origin + QelMathVector(2.5, 0, 3), origin + QelMathVector(4, 0, 4),
                         origin + QelMathVector(3.2, 0, 5.5)});
}

QelNurbsCurve* TwistedSpline(const QelGeoFactory* factory) {
  return Cubic(factory, {{4, 0, 0}, {5, 2, 1}, {3, 4, -1}, {6, 5, 2}, {5, 7, 0}});
}

QelCircle* TiltedArc(const QelGeoFactory* factory, const QelMathDirection& normal) {
  const QelMathPlane plane(QelMathPoint(2, -1, 4), normal);
  return factory->CreateCircle(3, plane, 0.4, 2.9);
}

}  // namespace galvorn
