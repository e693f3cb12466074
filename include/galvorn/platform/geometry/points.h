#pragma once

#include <span>
#include <vector>

#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/geometry.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

/// A point of a factory. It holds what it rests on and keeps no position of it, so a change of its
/// curve or surface shows at once.
class QelPoint : public QelGeometry {
  QEL_DECLARE_GEOMETRY(QelPoint, QelGeometry);

 public:
  virtual QelMathPoint GetMathPoint() const = 0;

 protected:
  using QelGeometry::QelGeometry;
};

/// A point given by its coordinates.
class QelCartesianPoint : public QelPoint {
  QEL_DECLARE_GEOMETRY(QelCartesianPoint, QelPoint);

 public:
  QelCartesianPoint(const QelGeoFactory* factory, const QelMathPoint& point);

  QelMathPoint GetMathPoint() const override { return _Point; }
  void SetCoord(const QelMathPoint& point);
  void SetCoord(double x, double y, double z) { SetCoord(QelMathPoint(x, y, z)); }
  void Dump(QelVyrOutput& output) const override;

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;

 private:
  QelMathPoint _Point;
};

/// A point given by its parameter on a curve.
class QelPointOnCurve : public QelPoint {
  QEL_DECLARE_GEOMETRY(QelPointOnCurve, QelPoint);

 public:
  QelPointOnCurve(const QelGeoFactory* factory, const QelCurve* curve, const QelCrvParam& param);

  QelMathPoint GetMathPoint() const override;
  QelCurve* GetCurve() const { return _Curve.Get(); }
  const QelCrvParam& GetParam() const { return _Param; }
  void SetParam(const QelCrvParam& param);

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;

 private:
  QelHold<QelCurve> _Curve;
  QelCrvParam _Param;
};

/// A point given by its parameter on a surface.
class QelPointOnSurface : public QelPoint {
  QEL_DECLARE_GEOMETRY(QelPointOnSurface, QelPoint);

 public:
  QelPointOnSurface(const QelGeoFactory* factory, const QelSurParam& param,
                    const QelSurface* surface);

  QelMathPoint GetMathPoint() const override;
  QelSurface* GetSupport() const { return _Support.Get(); }
  const QelSurParam& GetParam() const { return _Param; }
  void SetParam(const QelSurParam& param);

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;

 private:
  QelHold<QelSurface> _Support;
  QelSurParam _Param;
};

/// A point of an edge curve, given on that curve or on one of its components.
class QelPointOnEdgeCurve : public QelPoint {
  QEL_DECLARE_GEOMETRY(QelPointOnEdgeCurve, QelPoint);

 public:
  QelPointOnEdgeCurve(const QelGeoFactory* factory, const QelCurve* curve, const QelCrvParam& param,
                      const QelEdgeCurve* edgeCurve);

  /// On the edge curve.
  QelMathPoint GetMathPoint() const override;
  QelEdgeCurve* GetEdgeCurve() const { return _EdgeCurve.Get(); }
  /// The curve on which the point was given; `GetParamOn` it answers that very parameter.
  QelCurve* GetDefiningCurve() const { return _Curve.Get(); }
  /// The parameter on the edge curve.
  QelCrvParam GetParam() const;
  /// The parameter on the edge curve or one of its components; a stranger raises 0x20008.
  QelCrvParam GetParamOn(const QelCurve* curve) const;

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;

 private:
  QelHold<QelEdgeCurve> _EdgeCurve;
  QelHold<QelCurve> _Curve;
  QelCrvParam _Param;
};

/// Points that stand for one place, such as the ends of the edges at a vertex. They count from 1.
class QelMacroPoint : public QelPoint {
  QEL_DECLARE_GEOMETRY(QelMacroPoint, QelPoint);

 public:
  QelMacroPoint(const QelGeoFactory* factory, std::span<QelPoint* const> points);

  /// The position of the first point. It raises 0x20008 when there is none.
  QelMathPoint GetMathPoint() const override;
  /// Holds the point, which may not be a macro point.
  void Append(const QelPoint* point);
  int GetNumberOfPoints() const { return static_cast<int>(_Points.size()); }
  QelPoint* GetPoint(int rank) const;

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;

 private:
  std::vector<QelHold<QelPoint>> _Points;
};

using QelListPtrQelPoint = QelList<QelPoint*>;
using QelListPtrQelPointOnEdgeCurve = QelList<QelPointOnEdgeCurve*>;
using QelListPtrQelMacroPoint = QelList<QelMacroPoint*>;

}  // namespace galvorn
