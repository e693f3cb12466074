#pragma once

#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/axis.h"

// The cylinder, the cone, the sphere and the torus. Callers use the factory's creators, which take
// angles. The constructors take the defining data exactly as the getters give it, with the limits
// in parameters; they serve copies and streams, through `QelGeoFactory::Make`.

namespace galvorn {

/// A line or a circle turned about an axis: S(u, v) = O + r(v) e(u / k) + z(v) W, in the frame
/// (O, U, V, W), with e(a) = cos a U + sin a V.
///
/// The limits are exactly the ranges given at creation. An angular range may start anywhere and is
/// cut to one turn. A null radius or an empty range raises 0x20008.
class QelAxialSurface : public QelSurface {
  QEL_DECLARE_GEOMETRY(QelAxialSurface, QelSurface);

 public:
  const QelMathAxis& GetAxis() const { return _Axis; }
  /// The base radius of a cone; the major radius of a torus.
  double GetRadius() const { return _Radius; }
  /// k: the length of u per radian.
  double GetURadius() const { return _URadius; }
  /// The angles about the axis at the current limits, not reduced to one turn.
  double GetStartAngle() const { return GetLimits().GetULow() / _URadius; }
  double GetEndAngle() const { return GetLimits().GetUHigh() / _URadius; }

  void EvalPartials(const QelSurParam& param, int order, QelMathVector* partials) const override;
  double GetPeriodU() const override;
  QelMathTransformation1D GetTransformationU() const override;
  void Dump(QelVyrOutput& output) const override;

 protected:
  /// r(v) and z(v), each with its first three derivatives.
  struct Meridian {
    double r[4];
    double z[4];
  };

  QelAxialSurface(const QelGeoFactory* factory, const QelMathAxis& axis, double radius,
                  double uRadius);

  /// Defines the limits, and the maximal ones from one turn in u and that range of v.
  void StartLimits(const QelSurLimits& limits, double maxVLow, double maxVHigh);
  void ChangeURadius(double uRadius) { _URadius = uRadius; }

  virtual Meridian EvalMeridian(double v) const = 0;
  /// The v of the foot of the point that lies at that distance from the axis and that height.
  virtual double FindMeridianFoot(double distance, double height) const = 0;
  /// The radius of the meridian circle, or 0 for a line.
  virtual double GetMeridianRadius() const { return 0; }

  QelCurve* MakeIsoCurve(QelIsoParameter iso, const QelSurParam& param,
                         const QelGeoFactory& factory) const override;
  QelSurParam FindFoot(const QelMathPoint& point) const override;
  bool ProposeMap(const QelMathTransformation& motion, const QelSurface& other,
                  QelMathTransformation2D& map) const override;

 private:
  QelMathAxis _Axis;
  double _Radius;
  double _URadius;
};

/// S(u, v) = O + R e(u / R) + v W.
class QelCylinder : public QelAxialSurface {
  QEL_DECLARE_GEOMETRY(QelCylinder, QelAxialSurface);

 public:
  QelCylinder(const QelGeoFactory* factory, const QelMathAxis& axis, double radius,
              const QelSurLimits& limits);

  QelIsoParameter GetIsoLines() const override { return QelIsoParameterU; }
  QelIsoParameter GetIsoCircles() const override { return QelIsoParameterV; }

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;
  Meridian EvalMeridian(double v) const override;
  double FindMeridianFoot(double /*distance*/, double height) const override { return height; }
};

/// S(u, v) = O + (r0 + v cos alpha) e(u / k) + v sin alpha W.
///
/// alpha is measured from the base plane and lies in (0, pi / 2); r0 may be 0. The creator sets k
/// to the mean radius of the slant range. The maximal limits stop at the apex, and a range past it
/// raises `QelGeoObInError` "GeoObInConeSelfIntersecting_ERR_1100".
class QelCone : public QelAxialSurface {
  QEL_DECLARE_GEOMETRY(QelCone, QelAxialSurface);

 public:
  QelCone(const QelGeoFactory* factory, const QelMathAxis& axis, double baseRadius,
          double coneAngle, double uRadius, const QelSurLimits& limits);

  double GetConeAngle() const { return _ConeAngle; }
  QelMathPoint GetApex() const;
  /// Rescales u and its limits; the shape stays.
  void SetURadius(double uRadius);

  QelIsoParameter GetIsoLines() const override { return QelIsoParameterU; }
  QelIsoParameter GetIsoCircles() const override { return QelIsoParameterV; }

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;
  Meridian EvalMeridian(double v) const override;
  double FindMeridianFoot(double distance, double height) const override;

 private:
  double GetApexParameter() const { return -GetRadius() / _Cosine; }

  double _ConeAngle;
  double _Cosine;
  double _Sine;
};

/// S(u, v) = O + R cos(v / R) e(u / R) + R sin(v / R) W. A latitude beyond a pole raises 0x20008.
class QelSphere : public QelAxialSurface {
  QEL_DECLARE_GEOMETRY(QelSphere, QelAxialSurface);

 public:
  QelSphere(const QelGeoFactory* factory, const QelMathAxis& axis, double radius,
            const QelSurLimits& limits);

  const QelMathPoint& GetCenter() const { return GetAxis().GetOrigin(); }

  QelIsoParameter GetIsoCircles() const override { return QelIsoParameterUV; }
  QelMathTransformation1D GetTransformationV() const override;

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;
  Meridian EvalMeridian(double v) const override;
  double FindMeridianFoot(double distance, double height) const override;
  double GetMeridianRadius() const override { return GetRadius(); }
};

/// S(u, v) = O + (R + r cos(v / r)) e(u / R) + r sin(v / r) W.
///
/// R may be below r. A meridian range that crosses the axis by more than the resolution raises
/// `QelGeoObInError` "GeoObInTorusSelfIntersecting_ERR_1150".
class QelTorus : public QelAxialSurface {
  QEL_DECLARE_GEOMETRY(QelTorus, QelAxialSurface);

 public:
  QelTorus(const QelGeoFactory* factory, const QelMathAxis& axis, double majorRadius,
           double minorRadius, const QelSurLimits& limits);

  double GetMajorRadius() const { return GetRadius(); }
  double GetMinorRadius() const { return _MinorRadius; }

  double GetPeriodV() const override;
  QelIsoParameter GetIsoCircles() const override { return QelIsoParameterUV; }
  QelMathTransformation1D GetTransformationV() const override;

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;
  Meridian EvalMeridian(double v) const override;
  double FindMeridianFoot(double distance, double height) const override;
  double GetMeridianRadius() const override { return _MinorRadius; }

 private:
  double _MinorRadius;
};

}  // namespace galvorn
