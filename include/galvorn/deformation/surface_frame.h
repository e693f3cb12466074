#pragma once

#include <memory>

#include "galvorn/deformation/frame.h"
#include "galvorn/platform/geometry/surface_parameter.h"

namespace galvorn {

/// The deformation frame of a surface S over its limits: K(u, v, w) = S(u, v) + w N(u, v), with
/// (u, v) normalised to [0, 1] over the limits and N the unit normal. The analysis projects the
/// point onto the surface; the synthesis evaluates the surface.
class QelTkvPatch : public QelTkvBase {
  QEL_DECLARE_CLASS(QelTkvPatch, QelTkvBase);

 public:
  /// Over the surface's own limits.
  QelTkvPatch(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
              const QelNurbsSurface* surface);
  /// Over a copy of the limits. `QelFrFOpeInputError` 0x20016 for a degenerate range, 0x20008 for
  /// an end that is not finite (and so in `SetOtherSurface`, before anything changes).
  QelTkvPatch(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
              const QelSurface* surface, const QelSurLimits& limits);
  ~QelTkvPatch() override;

  void SetOtherSurface(const QelNurbsSurface* surface);
  void SetOtherSurface(const QelSurface* surface, const QelSurLimits& limits);

 protected:
  void InitializeK() override;
  void VeryCloseAtK(int on) override;
  int EvaluateKuvw() override;
  int ProjOnKuv0() override;

 private:
  struct SurfacePoint;
  void InitializeSurface();
  bool MakeProjector();
  void EvaluateSurfAndNormal(double u, double v, SurfacePoint& result, bool normal,
                             bool normalDerivatives) const;

  const QelSurface* _Surface;
  double _UMin = 0, _VMin = 0, _DU = 1, _DV = 1;
  int _ProjectionValid = 0;
  QelTkvSurProjections* _Projector = nullptr;  ///< owned, made on first need
  std::unique_ptr<QelSurLimits> _Limits;       ///< null: the surface's own
};

}  // namespace galvorn
