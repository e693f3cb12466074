#pragma once

#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"

namespace galvorn {

class QelFrFCompositeCurve;
class QelFrFSweepShape;
class QelGeoFactory;
class QelSoftwareConfiguration;

/// A piece whose guide curve is a straight segment: its support surface is the extrusion of the
/// profile curve along it, made by `GetResult`, and its parallels are p-lines.
///
/// It owns its one-curve profile composite curve; the first piece of an array also owns the guide
/// composite curve that the pieces share. It takes no composite-curve reference.
class QelExtrudedSweepSurfaceByLine : public QelExtrudedSweepSurface {
  QEL_DECLARE_CLASS(QelExtrudedSweepSurfaceByLine, QelExtrudedSweepSurface);

 public:
  /// `transformation` places the sweep's profile at the start of the guide curve.
  QelExtrudedSweepSurfaceByLine(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                QelFrFCompositeCurve* profile, QelFrFCompositeCurve* guide,
                                const QelMathTransformation& transformation,
                                unsigned char ownsGuide);
  ~QelExtrudedSweepSurfaceByLine() override;

  QelPCurve* CreateParallelPCurve(QelPointOnEdgeCurve* point, QelEdgeCurve* edgeCurve,
                                  const QelCrvLimits& limits, QelSurface* target,
                                  short& orientation) override;
  using QelExtrudedSweepSurface::CreateParallelPCurve;
  void GetResult() override;

  /// The unit direction of the guide segment (1, 0, 0 when it has no length) and the offsets of
  /// its ends from its start, or of the ends of `limits` when given.
  void GetParams(QelMathVector& direction, double& start, double& end,
                 const QelCrvLimits* limits = nullptr) const;

 private:
  unsigned char _OwnsGuide;
  QelMathTransformation _Transformation;
  int _ProfileCurveReferences = 0;
  QelSoftwareConfiguration* _OwnConfiguration;
};

/// A piece whose guide curve is a circle arc: its support surface is the revolution of the profile
/// curve about the circle's axis, and its parallels are p-circles. Ownership as for the line.
class QelExtrudedSweepSurfaceByCircle : public QelExtrudedSweepSurface {
  QEL_DECLARE_CLASS(QelExtrudedSweepSurfaceByCircle, QelExtrudedSweepSurface);

 public:
  QelExtrudedSweepSurfaceByCircle(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                  QelFrFCompositeCurve* profile, QelFrFCompositeCurve* guide,
                                  const QelMathAxis& axis,
                                  const QelMathTransformation& transformation,
                                  unsigned char ownsGuide);
  ~QelExtrudedSweepSurfaceByCircle() override;

  QelPCurve* CreateParallelPCurve(QelPointOnEdgeCurve* point, QelEdgeCurve* edgeCurve,
                                  const QelCrvLimits& limits, QelSurface* target,
                                  short& orientation) override;
  using QelExtrudedSweepSurface::CreateParallelPCurve;
  void GetResult() override;

  /// The angular range, in radians about the axis, that the guide arc covers: the start in
  /// [0, 2 pi), the end above it by at most one turn.
  void GetParams(double& start, double& end) const;
  const QelMathAxis& GetAxis() const { return _Axis; }

 private:
  QelMathAxis _Axis;
  unsigned char _OwnsGuide;
  QelMathTransformation _Transformation;
  int _ProfileCurveReferences = 0;
  QelSoftwareConfiguration* _OwnConfiguration;
};

/// One general piece per curve of the profile, for guide curve `guideCurveIndex` and domain
/// `domainIndex` of the shape: a new array made by `QelFrFNewArrayOfPointers` (freed with
/// `delete[]`) of new objects, both the caller's. Null, after a null report, without profile.
QelExtrudedSweepSurface** CreateExtrudedSweepSurface(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelFrFCompositeCurve* profile,
    QelFrFCompositeCurve* guide, int guideCurveIndex, QelFrFSweepShape* shape, int domainIndex);

/// One line piece per profile curve, the profile moved by `transformation`. Null, after a null
/// report and with nothing left behind, when an input is missing; a transformation that is not
/// finite raises `QelFrFOpeInputError` 0x20008 (and so for the circle below).
QelExtrudedSweepSurface** CreateExtrudedSweepSurfaceByLine(QelGeoFactory* factory,
                                                           QelSoftwareConfiguration* configuration,
                                                           QelFrFCompositeCurve* profile,
                                                           QelFrFCompositeCurve* guide,
                                                           int guideCurveIndex, int domainIndex,
                                                           QelMathTransformation* transformation);

/// One circle piece per profile curve. The axis is computed from the guide curve when it is a
/// circle, the default axis otherwise; the content of `axis` is not read.
QelExtrudedSweepSurface** CreateExtrudedSweepSurfaceByCircle(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelFrFCompositeCurve* profile,
    QelFrFCompositeCurve* guide, int guideCurveIndex, int domainIndex,
    QelMathTransformation* transformation, QelMathAxis& axis);

}  // namespace galvorn
