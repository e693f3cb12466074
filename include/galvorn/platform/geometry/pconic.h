#pragma once

#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/math/axis_2d.h"

namespace galvorn {

/// What p-circles and p-ellipses share: p(t) = centre + a cos(t / a) U + b sin(t / a) V, where U is
/// the u axis turned by the rotation. They run counter-clockwise in (u, v).
class QelClosedPConic : public QelPCurve {
  QEL_DECLARE_CLASS(QelClosedPConic, QelPCurve);

 public:
  QelSurParam GetCenter() const { return OnSupport(_Center); }

  /// The angles at the CURRENT limits, not reduced modulo a turn.
  double GetStartAngle() const { return GetLimits().GetLowValue() / _FirstRadius; }
  double GetEndAngle() const { return GetLimits().GetHighValue() / _FirstRadius; }

  void EvalUVDerivatives(const QelCrvParam& param, int order,
                         QelUVDerivatives& values) const override;
  double GetPeriod() const override;

 protected:
  QelClosedPConic(const QelGeoFactory* factory, double a, double b, const QelMathPoint2D& center,
                  double rotation, double startAngle, double endAngle, const QelSurface* surface);

  void AppendExtrema(const QelMathVector2D& direction, const QelCrvLimits& piece,
                     std::vector<double>& params) const override;
  int CountSamplingSteps(const QelCrvLimits& piece) const override;

  QelMathPoint2D Center() const { return QelMathPoint2D(_Center); }
  double FirstRadius() const { return _FirstRadius; }
  double SecondRadius() const { return _SecondRadius; }

 private:
  QelMathVector2D _Center;
  QelMathVector2D _FirstAxis;
  double _FirstRadius;
  double _SecondRadius;
};

/// A circle of (u, v); t is the radius times the angle from the u axis.
class QelPCircle : public QelClosedPConic {
  QEL_DECLARE_GEOMETRY(QelPCircle, QelClosedPConic);

 public:
  QelPCircle(const QelGeoFactory* factory, double radius, const QelMathPoint2D& center,
             double startAngle, double endAngle, const QelSurface* surface)
      : QelClosedPConic(factory, radius, radius, center, 0, startAngle, endAngle, surface) {}

  double GetRadius() const { return FirstRadius(); }

  QelMathCurve* GetMathCurve() const override;

 protected:
  QelPCurve* CreateSimilar(const QelGeoFactory& factory, const QelSurface* surface,
                           const QelPlanarSimilarity& similarity,
                           QelMathTransformation1D& map) const override;
  QelCrvParam FindNearestUVParam(const QelMathPoint2D& point) const override;
  QelCrvParam FindNearestParam(const QelMathPoint& point) const override;
};

/// An ellipse of (u, v); t is a times the eccentric angle from its own first axis.
class QelPEllipse : public QelClosedPConic {
  QEL_DECLARE_GEOMETRY(QelPEllipse, QelClosedPConic);

 public:
  QelPEllipse(const QelGeoFactory* factory, double a, double b, const QelMathPoint2D& center,
              double rotation, double startAngle, double endAngle, const QelSurface* surface)
      : QelClosedPConic(factory, a, b, center, rotation, startAngle, endAngle, surface),
        _Rotation(rotation) {}

  void GetRadii(double& a, double& b) const {
    a = FirstRadius();
    b = SecondRadius();
  }

  /// The angle from the u axis to the axis of radius a.
  double GetRotation() const { return _Rotation; }

 protected:
  QelPCurve* CreateSimilar(const QelGeoFactory& factory, const QelSurface* surface,
                           const QelPlanarSimilarity& similarity,
                           QelMathTransformation1D& map) const override;

 private:
  double _Rotation;
};

/// The parabola (t^2 / 4f, t) in a frame of (u, v). Its maximal limits reach the model size.
class QelPParabola : public QelPCurve {
  QEL_DECLARE_GEOMETRY(QelPParabola, QelPCurve);

 public:
  QelPParabola(const QelGeoFactory* factory, double focalLength, const QelMathAxis2D& axis,
               double start, double end, const QelSurface* surface);

  double GetFocalLength() const { return _FocalLength; }
  const QelMathAxis2D& GetAxis() const { return _Axis; }

  void EvalUVDerivatives(const QelCrvParam& param, int order,
                         QelUVDerivatives& values) const override;

 protected:
  QelPCurve* CreateSimilar(const QelGeoFactory& factory, const QelSurface* surface,
                           const QelPlanarSimilarity& similarity,
                           QelMathTransformation1D& map) const override;
  void AppendExtrema(const QelMathVector2D& direction, const QelCrvLimits& piece,
                     std::vector<double>& params) const override;

 private:
  double _FocalLength;
  QelMathAxis2D _Axis;
};

/// The branch (a cosh(t / a), b sinh(t / a)) in a frame of (u, v). Its maximal limits reach the
/// model size.
class QelPHyperbola : public QelPCurve {
  QEL_DECLARE_GEOMETRY(QelPHyperbola, QelPCurve);

 public:
  QelPHyperbola(const QelGeoFactory* factory, double a, double b, const QelMathAxis2D& axis,
                double start, double end, const QelSurface* surface);

  void GetRadii(double& a, double& b) const {
    a = _FirstRadius;
    b = _SecondRadius;
  }
  const QelMathAxis2D& GetAxis() const { return _Axis; }

  void EvalUVDerivatives(const QelCrvParam& param, int order,
                         QelUVDerivatives& values) const override;

 protected:
  QelPCurve* CreateSimilar(const QelGeoFactory& factory, const QelSurface* surface,
                           const QelPlanarSimilarity& similarity,
                           QelMathTransformation1D& map) const override;
  void AppendExtrema(const QelMathVector2D& direction, const QelCrvLimits& piece,
                     std::vector<double>& params) const override;

 private:
  double _FirstRadius;
  double _SecondRadius;
  QelMathAxis2D _Axis;
};

}  // namespace galvorn
