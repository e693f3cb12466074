#pragma once

#include <functional>
#include <vector>

#include "galvorn/deformation/one_point.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/matrix_3x3.h"
#include "support/geometry_fixture.h"

namespace galvorn::deformation_test {

/// A NURBS surface whose poles are f at the vertex parameters of clamped knot vectors: the surface
/// is f itself for an affine f.
QelNurbsSurface* PolynomialSurface(const QelGeoFactory& factory, int degreeU, int degreeV,
                                   std::vector<double> knotsU, std::vector<double> knotsV,
                                   const std::function<QelMathPoint(double, double)>& f);

/// The flat patch (100u, 100v, 0) and the bent one (100u, 100v, 40u^2).
QelNurbsSurface* FlatPatch(const QelGeoFactory& factory);
QelNurbsSurface* BentPatch(const QelGeoFactory& factory);

/// The plane z = height over [x0, x1] x [y0, y1], parametrised by x and y.
QelNurbsSurface* FlatGuide(const QelGeoFactory& factory, double height, double x0, double x1,
                           double y0, double y1);

/// A clamped cubic of 7 poles on uneven knots, out of every plane.
QelNurbsCurve* WavyCubic(const QelGeoFactory& factory);

/// Expects that the modification matrix at x matches central differences of the image point,
/// step 1e-3, within the bound.
void ExpectJacobian(QelTkvOnePoint& onePoint, const QelMathPoint& x, double bound);

/// The rotation by an angle about z.
QelMath3x3Matrix RotationAboutZ(double angle);

/// The largest coefficient of the difference.
double Distance(const QelMath3x3Matrix& a, const QelMath3x3Matrix& b);

}  // namespace galvorn::deformation_test
