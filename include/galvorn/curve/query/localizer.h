#pragma once

#include <memory>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelCrvLimits;
class QelDistanceMinPtSur;
class QelFace;
class QelGeoFactory;
class QelMathPoint;
class QelPCurve;
class QelSurface;
class QelSurLimits;
class QelSurParam;

/// Finds where 3D points lie on the supports of curves on surfaces.
///
/// Supports count from 1; 0 is none. Every operation answers 0 on success, or 1 when it does not
/// serve that request.
class QelLocalizer2DFrom3D : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelLocalizer2DFrom3D, QelVyrVirtual);

  /// The support of a p-curve, optionally within limits of it.
  virtual int WhatSupportOfCurve(const QelPCurve* pcurve, int& support,
                                 const QelCrvLimits* limits) = 0;
  virtual int WhatSupportOfCurve(const QelPCurve* pcurve, int& support) = 0;

  /// The parameters of a point on the border shared by two supports, one on each.
  virtual int ProjPoint3DOnSupportBoundary(const QelMathPoint& point, int first, int second,
                                           QelSurParam& onFirst, QelSurParam& onSecond) = 0;

  /// The parameter of the projection of a point on one support.
  virtual int ProjPoint3DOnSupport(const QelMathPoint& point, int support,
                                   QelSurParam& surParam) = 0;

  /// The faces and p-curves that the localizer works on; empty by default.
  virtual const QelList<QelFace*>& GetFaces() const;
  virtual const QelList<QelPCurve*>& GetPCurves() const;
};

/// The localizer of one support surface: a p-curve belongs to it when it lies on that very surface,
/// and a point is placed by its least distance to the surface within the limits.
class QelGeometricLocalizer2DFrom3D : public QelLocalizer2DFrom3D {
  QEL_DECLARE_CLASS(QelGeometricLocalizer2DFrom3D, QelLocalizer2DFrom3D);

  /// The factory and the surface are borrowed, and the limits copied; without limits, those of the
  /// surface.
  QelGeometricLocalizer2DFrom3D(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                const QelSurface* support, const QelSurLimits* limits);
  ~QelGeometricLocalizer2DFrom3D() override;

  /// 0, with support 1, for a p-curve of the support surface; 1 otherwise. The limits are ignored.
  int WhatSupportOfCurve(const QelPCurve* pcurve, int& support,
                         const QelCrvLimits* limits) override;
  int WhatSupportOfCurve(const QelPCurve* pcurve, int& support) override;

  /// Not served: always 1.
  int ProjPoint3DOnSupportBoundary(const QelMathPoint& point, int first, int second,
                                   QelSurParam& onFirst, QelSurParam& onSecond) override;

  /// The support number is ignored. One projection operator serves every call.
  int ProjPoint3DOnSupport(const QelMathPoint& point, int support, QelSurParam& surParam) override;

 private:
  QelGeoFactory* _Factory;
  QelFrFConfiguration _Configuration;
  const QelSurface* _Support;
  std::unique_ptr<QelSurLimits> _Limits;
  std::unique_ptr<QelDistanceMinPtSur> _Projection;
};

/// The localizer of a set of faces: supports are the faces, ranked from 1 in the list given.
///
/// A p-curve belongs to the first face that has its surface and holds its middle point. A point is
/// projected on the surface of a face within the face's box, and on the border of two faces
/// through the nearest edge that they share. The faces, the p-curves and the factory are borrowed.
class QelFaceLocalizer2DFrom3D : public QelLocalizer2DFrom3D {
  QEL_DECLARE_CLASS(QelFaceLocalizer2DFrom3D, QelLocalizer2DFrom3D);

  QelFaceLocalizer2DFrom3D(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                           const QelList<QelFace*>& faces, const QelList<QelPCurve*>& pcurves);
  ~QelFaceLocalizer2DFrom3D() override;

  /// 1, with support 0, when no face holds the p-curve. The limits, when given, pick its middle.
  int WhatSupportOfCurve(const QelPCurve* pcurve, int& support,
                         const QelCrvLimits* limits) override;
  int WhatSupportOfCurve(const QelPCurve* pcurve, int& support) override;

  /// 1 when the two faces share no edge.
  int ProjPoint3DOnSupportBoundary(const QelMathPoint& point, int first, int second,
                                   QelSurParam& onFirst, QelSurParam& onSecond) override;
  /// 1 for a support that is not a face of the list.
  int ProjPoint3DOnSupport(const QelMathPoint& point, int support, QelSurParam& surParam) override;

  /// The lists as they were given, nulls included.
  const QelList<QelFace*>& GetFaces() const override { return _Faces; }
  const QelList<QelPCurve*>& GetPCurves() const override { return _PCurves; }

 private:
  const QelFace* FaceOf(int support) const;
  QelSurParam ProjectOnFace(const QelMathPoint& point, const QelFace& face) const;

  QelGeoFactory* _Factory;
  QelFrFConfiguration _Configuration;
  QelList<QelFace*> _Faces;
  QelList<QelPCurve*> _PCurves;
};

}  // namespace galvorn
