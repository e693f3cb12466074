/*
 * Presents a math plane as a surface with parameters (u, v), keeping that plane as its only own
 * state, which the inline getters read directly.
 */
#pragma once

#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/plane.h"

namespace galvorn {

/// S(u, v) = O + u U + v V, with U and V orthonormal. It starts with its maximal limits.
class QelPlane : public QelSurface {
  QEL_DECLARE_GEOMETRY(QelPlane, QelSurface);

 public:
  QelPlane(const QelGeoFactory* factory, const QelMathPlane& plane);

  const QelMathPlane& GetPlane() const { return _Plane; }
  /// Keeps the limits.
  void SetPlane(const QelMathPlane& plane);
  // A reference into the stored plane, so it must not outlive this surface; the normal comes back
  // by value.
  const QelMathPoint& GetOrigin() const { return _Plane.GetOrigin(); }
  QelMathDirection GetNormal() const { return _Plane.GetNormal(); }

  void EvalPartials(const QelSurParam& param, int order, QelMathVector* partials) const override;
  // Fixing either parameter leaves S linear in the other, so both families of isoparametric curves
  // are straight.
  QelIsoParameter GetIsoLines() const override { return QelIsoParameterUV; }
  QelMathBox GetBoundingBox(const QelSurLimits& limits) const override;
  void Dump(QelVyrOutput& output) const override;

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;
  QelCurve* MakeIsoCurve(QelIsoParameter iso, const QelSurParam& param,
                         const QelGeoFactory& factory) const override;
  // With orthonormal U and V, the foot of P has u = (P - O) . U and v = (P - O) . V: for O = (1,
  // 0, 0) and U, V along x, y, the point (4, 5, 7) gives (3, 5).
  QelSurParam FindFoot(const QelMathPoint& point) const override;
  bool ProposeMap(const QelMathTransformation& motion, const QelSurface& other,
                  QelMathTransformation2D& map) const override;

 private:
  QelMathPlane _Plane;
};

}  // namespace galvorn
