#pragma once

#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/plane.h"

namespace galvorn {

/// What circles and ellipses share: C(t) = O + a cos(t / k) U + b sin(t / k) V, in the frame of a
/// plane. The parameter radius k is a, except on the iso curves of a surface.
class QelConic : public QelCurve {
  QEL_DECLARE_CLASS(QelConic, QelCurve);

 public:
  const QelMathPlane& GetPlane() const { return _Plane; }
  const QelMathPoint& GetCenter() const { return _Plane.GetOrigin(); }

  /// The plane's frame, completed by its normal.
  QelMathAxis GetAxis() const;

  /// The angles at the CURRENT limits, not reduced modulo a turn.
  double GetStartAngle() const { return GetLimits().GetLowValue() / _ParameterRadius; }
  double GetEndAngle() const { return GetLimits().GetHighValue() / _ParameterRadius; }

  /// The parameter per radian. Changing it rescales both limits.
  double GetParameterRadius() const { return _ParameterRadius; }
  void SetParameterRadius(double radius);

  void EvalDerivatives(const QelCrvParam& param, int order,
                       QelCrvDerivatives& values) const override;
  double GetPeriod() const override;
  void Dump(QelVyrOutput& output) const override;

 protected:
  QelConic(const QelGeoFactory* factory, double a, double b, const QelMathPlane& plane,
           double startAngle, double endAngle);

  /// Checks the data, then takes it with k = a.
  void Define(double a, double b, const QelMathPlane& plane, double startAngle, double endAngle);

  /// Gives a new image this curve's parameter and limits, scaled.
  QelConic* CompleteImage(QelConic* image, double ratio) const;

  QelMathBox ComputeBox(const QelCrvLimits& limits) const override;

  double FirstRadius() const { return _FirstRadius; }
  double SecondRadius() const { return _SecondRadius; }

 private:
  QelMathPlane _Plane;
  double _FirstRadius = 1;
  double _SecondRadius = 1;
  double _ParameterRadius = 1;
};

/// A circle, parametrised by its length.
class QelCircle : public QelConic {
  QEL_DECLARE_GEOMETRY(QelCircle, QelConic);

 public:
  QelCircle(const QelGeoFactory* factory, double radius, const QelMathPlane& plane,
            double startAngle, double endAngle)
      : QelConic(factory, radius, radius, plane, startAngle, endAngle) {}

  double GetRadius() const { return FirstRadius(); }

  /// Redefines the circle and its limits on the first two directions of the axis.
  void Set(double radius, const QelMathAxis& axis, double startAngle, double endAngle);

  QelMathCurve* GetMathCurve() const override;

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;
  QelCrvParam FindNearestParam(const QelMathPoint& point) const override;
  QelPCurve* ProjectOnPlane(const QelPlane& plane, QelMathTransformation1D& map) const override;
};

/// An ellipse; its angles are eccentric ones.
class QelEllipse : public QelConic {
  QEL_DECLARE_GEOMETRY(QelEllipse, QelConic);

 public:
  QelEllipse(const QelGeoFactory* factory, double a, double b, const QelMathPlane& plane,
             double startAngle, double endAngle)
      : QelConic(factory, a, b, plane, startAngle, endAngle) {}

  /// Along the first and the second direction of the plane; either may be the larger.
  void GetRadii(double& a, double& b) const {
    a = FirstRadius();
    b = SecondRadius();
  }

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;
  QelPCurve* ProjectOnPlane(const QelPlane& plane, QelMathTransformation1D& map) const override;
};

using QelListPtrQelCircle = QelList<QelCircle*>;

}  // namespace galvorn
