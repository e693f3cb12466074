#pragma once

#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/point_2d.h"
#include "galvorn/platform/math/vector_2d.h"
#include "sweep/input/implicit/conic_profile.h"

namespace galvorn {

/// The tolerance values of a conic evaluation (the roles of the sweep inputs).
struct QelFrFConicProfileCx2::Tolerances {
  double scale = 1.0;
  double b = 0.0;  // compared with cross products of unit directions and tangent lengths
  double e = 0.0;  // a length epsilon, compared with distances
};

/// The 2D data of one section in the frame plane, with their derivatives by w when they are
/// asked for.
struct QelFrFConicProfileCx2::Section {
  Tolerances tol;
  int level = 0;
  QelMathPlane plane;
  QelMathVector dO{0, 0, 0}, dU{0, 0, 0}, dV{0, 0, 0};  // of the plane's origin and directions
  bool withDerivatives = false;
  double rho = 0.0, drho = 0.0;
  double phi[2] = {0.0, 0.0}, dphi[2] = {0.0, 0.0};  // degrees
  QelMathVector2D tangents[2];   // unit, or the default direction where none is computed
  QelMathVector2D dTangents[2];  // of the unit tangents
  bool hasTangent[2] = {false, false};

  /// The 2D coordinates of a point, and their derivative from the point's.
  QelMathPoint2D To2D(const QelMathPoint& point) const {
    const QelMathVector d = point - plane.GetOrigin();
    return QelMathPoint2D(d.Dot(plane.GetFirstDirection()), d.Dot(plane.GetSecondDirection()));
  }
  QelMathVector2D To2DDerivative(const QelMathPoint& point, const QelMathVector& dPoint) const {
    const QelMathVector d = point - plane.GetOrigin();
    const QelMathVector dd = dPoint - dO;
    return QelMathVector2D(dd.Dot(plane.GetFirstDirection()) + d.Dot(dU),
                           dd.Dot(plane.GetSecondDirection()) + d.Dot(dV));
  }
  /// The same for a vector.
  QelMathVector2D VectorTo2D(const QelMathVector& v) const {
    return QelMathVector2D(v.Dot(plane.GetFirstDirection()), v.Dot(plane.GetSecondDirection()));
  }
  QelMathVector2D VectorTo2DDerivative(const QelMathVector& v, const QelMathVector& dv) const {
    return QelMathVector2D(dv.Dot(plane.GetFirstDirection()) + v.Dot(dU),
                           dv.Dot(plane.GetSecondDirection()) + v.Dot(dV));
  }
};

}  // namespace galvorn
