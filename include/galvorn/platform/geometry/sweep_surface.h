#pragma once

#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/surface.h"

namespace galvorn {

/// The result of a sweep: a NURBS surface that it holds and evaluates through, u along the guide
/// and v along the profile.
///
/// Points, derivatives, knots, iso curves, boxes and feet are those of the NURBS surface, bit for
/// bit; only the limits are its own, and start as the NURBS surface's. It is a based kind, not a
/// NURBS one. A sweep takes its NURBS surface over by removing it right after the wrapping: the
/// NURBS surface then lives exactly as long as the sweep surface. Removal mode 1 also removes the
/// NURBS surface, unless something else holds it.
class QelSweepSurface : public QelSurface {
  QEL_DECLARE_GEOMETRY(QelSweepSurface, QelSurface);

 public:
  /// A null NURBS surface raises `QelGeometricObjectsInputError` 0x20003.
  QelSweepSurface(const QelGeoFactory* factory, const QelNurbsSurface* nurbs);

  /// The NURBS surface held; never null.
  QelNurbsSurface* GetNurbsSurface() const { return _Nurbs.Get(); }

  void EvalPartials(const QelSurParam& param, int order, QelMathVector* partials) const override;
  double GetPeriodU() const override;
  double GetPeriodV() const override;
  const QelKnotVector* GetKnotVectorU() const override;
  const QelKnotVector* GetKnotVectorV() const override;
  QelMathBox GetBoundingBox(const QelSurLimits& limits) const override;

  /// The NURBS surface.
  QelSurface* GetBasicSurface() const override;

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;
  std::vector<QelGeometry*> GetRemovableComponents() const override;
  QelCurve* MakeIsoCurve(QelIsoParameter iso, const QelSurParam& param,
                         const QelGeoFactory& factory) const override;
  QelSurParam FindFoot(const QelMathPoint& point) const override;

 private:
  QelHold<QelNurbsSurface> _Nurbs;
};

}  // namespace galvorn
