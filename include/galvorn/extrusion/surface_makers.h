#pragma once

#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/line.h"

namespace galvorn {

class QelCrvLimits;
class QelMathPlane;
class QelSoftwareConfiguration;

/// What the two makers of parallel geometry share: a factory, where everything they make is
/// created, and a configuration, on which the maker holds a reference. A maker keeps no other
/// state, so the sweeps may build one on the stack and call its creators without an extruder.
class QelExtruderMaker {
 public:
  QelExtruderMaker(QelGeoFactory* factory, QelSoftwareConfiguration* configuration);
  ~QelExtruderMaker();
  QelExtruderMaker(const QelExtruderMaker&) = delete;
  QelExtruderMaker& operator=(const QelExtruderMaker&) = delete;

  QelGeoFactory* GetFactory() const { return _Factory; }
  QelSoftwareConfiguration* GetConfiguration() const { return _Configuration; }

 protected:
  QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration;
};

/// Makes the geometry that a revolution about an axis sweeps: circles, p-circles and surfaces of
/// revolution, recognised as planes, cylinders, cones, spheres and tori where they are one.
///
/// Angles are measured about the third direction W of the axis, from its first direction U towards
/// its second V; the profile stands at angle 0. Ranges are in radians.
class QelExtruderByCircleSubClass : public QelExtruderMaker {
 public:
  using QelExtruderMaker::QelExtruderMaker;

  /// The circle that the point describes about the axis over the angular range of the center
  /// (an arc centred on the axis). Null without a factory or point, or when the factory refuses a
  /// null radius or a null arc (codes 0x20008 and 4); other errors pass.
  QelCircle* CreateParallelCurve(QelPoint* point, QelMathAxis& axis, QelEdgeCurve* center,
                                 QelCrvLimits& centerLimits);

  /// The same circle drawn in the parameters of `support`, which must be flat at the circle's
  /// center (a plane). `orientation` receives the sign of the support's normal along the axis, and
  /// 0 when they are orthogonal. Null without a factory, point or support, and when the arc is
  /// shorter than the resolution. A center that the support cannot place raises
  /// `QelGeometricObjectsInternalError` 0x2000b.
  QelPCircle* CreateParallelPCurve(QelPointOnEdgeCurve* point, const QelMathAxis& axis,
                                   QelEdgeCurve* center, QelCrvLimits& centerLimits,
                                   QelSurface* support, short& orientation);

  /// The surface that the profile sweeps from angle `start` to angle `end`. The outputs tell how
  /// its parameters follow the profile and the angle:
  /// - `wrap` 1: a segment perpendicular to the axis crosses it; with `refuseWrap` it gives no
  ///   plane;
  /// - `linear` 1: (u, v) is affine in (profile parameter, angle); 0 for every plane;
  /// - `profileSign` -1: the surface runs against the profile;
  /// - `centerSign` -1: the angular parameter turns against W;
  /// - `swapped` 1: u is the angle and v follows the profile (cylinder, cone, sphere, torus).
  ///
  /// From `QelVyrVersionLevel_Extrude_RevolutionSense` a left-handed axis is taken right-handed
  /// (`RightHanded`), so that the angles keep their meaning; below it the rotations of some shapes
  /// ran against them.
  ///
  /// A coplanar segment whose ends lie on both sides of the axis raises `QelGeoObInError`
  /// "GeoObInConeSelfIntersecting_ERR_1100". Null without factory or profile, and for a cylinder
  /// shorter than the resolution round the axis.
  QelSurface* CreateParallelSurface(QelEdgeCurve* profile, const QelCrvLimits& profileLimits,
                                    const QelMathAxis& axis, double start, double end,
                                    int refuseWrap, int& wrap, short& linear, short& profileSign,
                                    short& centerSign, short& swapped);

  /// The angular range [start, end] that a center arc covers about the axis: it starts in
  /// [0, 2 pi) and spans at most one turn. The arc is taken symmetric about its middle.
  static void GetParams(const QelMathAxis& axis, const QelCurve* center,
                        const QelCrvLimits& centerLimits, double& start, double& end);

  /// The axis, with W turned over when it runs against U x V, so that a rotation about W by an
  /// angle turns from U towards V, as the angles of these makers are measured.
  static QelMathAxis RightHanded(const QelMathAxis& axis);
  /// The right-handed axis turned over, (O, U, -V, -W), when the center arc turns clockwise about
  /// it (from its start to its first quarter), else the axis itself: the center then turns
  /// counter-clockwise about the answer.
  static QelMathAxis FollowingCenter(const QelMathAxis& axis, const QelCurve* center,
                                     const QelCrvLimits& centerLimits);
  /// atan2(d.V, d.U) of the part d of P - O across W, in (-pi, pi]; 0 on the axis line.
  static double GetAngleFromPoint(const QelMathAxis& axis, const QelMathPoint& point);

  /// |D x (O - P)|, the distance to the line when D is unit.
  static double DistanceFromPtToAxisDir(const QelMathPoint& point, const QelMathPoint& origin,
                                        const QelMathVector& direction);

  /// O + ((P - O).D) D.
  static void ProjectionPtToAxisDir(const QelMathPoint& point, const QelMathPoint& origin,
                                    const QelMathVector& direction, QelMathPoint& projection);

 protected:
  /// The plane, radius and angular range of the circle of a point.
  void ComputeCircle(const QelMathAxis& axis, QelPoint* point, QelCurve* center,
                     const QelCrvLimits& centerLimits, QelMathPlane& plane, double& radius,
                     double& start, double& end);
};

/// Makes the geometry that a translation sweeps: segments, p-lines, and extruded surfaces,
/// recognised as cylinders and planes where they are one.
class QelExtruderByLineSubClass : public QelExtruderMaker {
 public:
  using QelExtruderMaker::QelExtruderMaker;

  /// The segment from P + start D to P + end D. Null without factory or point.
  QelLine* CreateParallelCurve(QelPoint* point, const QelMathDirection& direction, double start,
                               double end);

  /// The same segment as a p-line on `surface`. An end that the surface refuses raises
  /// `QelGeometricObjectsInternalError` 0x20002 "Extruded PLine on Plane"; a p-line that the curve
  /// check rejects gives null.
  QelPLine* CreateParallelPCurve(QelPointOnEdgeCurve* point, const QelMathDirection& direction,
                                 double start, double end, QelSurface* surface);

  /// The surface that the profile sweeps along the unit direction D from offset `start` to `end`
  /// (start <= end). With `specialForms`, a circle whose axis runs along D gives a cylinder, a line
  /// a plane, and a planar profile whose plane holds D a plane; otherwise the general extruded
  /// surface. The outputs are those of the revolution maker; `swapped` is always 0. A line along D
  /// raises `QelGeoOpInError` "GeoOpInSweepDegeneratedSurface_ERR_3014".
  QelSurface* CreateParallelSurface(QelEdgeCurve* profile, const QelCrvLimits& profileLimits,
                                    const QelMathDirection& direction, double start, double end,
                                    unsigned char specialForms, short& linear, short& profileSign,
                                    short& centerSign, short& swapped);
};

}  // namespace galvorn
