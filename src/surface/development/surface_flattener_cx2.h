#pragma once

#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/surface/development/surface_flattener.h"
#include "surface/development/development_tolerances.h"

namespace galvorn {

class QelMathTransformation2D;
class QelPLine;

/// The flattener. Its paths: the development placed on the target axis, the planar support moved,
/// and the sweep of the p-curve along a segment.
class QelSurfaceFlattenerCx2 : public QelSurfaceFlattener {
 public:
  QelSurfaceFlattenerCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                         const QelPCurve* pcurve, QelCrvLimits limits, const QelPlane* plane,
                         QelSkillValue skill);

  int Run() override { return QelVyrOperator::Run(); }
  int RunOperator() override;
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override {
    return _Configuration.GetSoftwareConfiguration();
  }

  void SetSurface(QelSurface* surface, const QelSurLimits& limits, bool sweep) override {
    QelRequireFiniteLimits(limits, "limits", QelInputErrorClass::kOperator);
    _Surface = surface;
    _SurfaceLimits = limits;
    _SweepFlag = sweep;
  }
  void SetDevelopMethod(int method) override { _Method = method; }
  void SetScaleRatio(double ratio) override {
    QelRequireFinite(ratio, "ratio", QelInputErrorClass::kOperator);
    _ScaleRatio = ratio;
  }
  void SetOffsetLength(double length) override {
    QelRequireFinite(length, "length", QelInputErrorClass::kOperator);
    _Length = length;
  }
  void SetSourceAxis(const QelMathAxis& axis) override {
    RequireFiniteAxis(axis);
    _SourceAxis = axis;
    _SourceAxisSet = true;
  }
  void SetTargetAxis(const QelMathAxis& axis) override {
    RequireFiniteAxis(axis);
    _TargetAxis = axis;
    _TargetAxisSet = true;
  }
  void SetCurve(QelPCurve* curve, const QelCrvLimits& limits) override {
    QelRequireFiniteLimits(limits, "limits", QelInputErrorClass::kOperator);
    _Curve = curve;
    _CurveLimits = limits;
  }
  QelSurface* GetResult() override { return _Result; }
  QelPCurve* TransferPCurve(const void* source, QelSurface* target, QelPCurve* pcurve,
                            QelPCurve*& moved, double tolerance) override;

  // The paths, each answering what `Run` answers.
  virtual int DevelopAndPlace();
  virtual int SweepTorus() { return SweepFlatten(); }
  virtual int SweepWithoutSurface() { return SweepFlatten(); }
  virtual int PlaceSurface();

 private:
  DevelopmentTolerances Tolerances() const;
  bool SupportLiesInPlane();
  bool HasRuleDirection(const QelSurface* surface, const QelSurLimits& limits);
  /// Refuses an axis with a coordinate that is not finite.
  static void RequireFiniteAxis(const QelMathAxis& axis) {
    QelRequireFinite(axis.GetOrigin(), "axis", QelInputErrorClass::kOperator);
    QelRequireFinite(axis.GetFirstDirection(), "axis", QelInputErrorClass::kOperator);
    QelRequireFinite(axis.GetSecondDirection(), "axis", QelInputErrorClass::kOperator);
    QelRequireFinite(axis.GetThirdDirection(), "axis", QelInputErrorClass::kOperator);
  }
  QelSurface* MoveSurface(const QelSurface* surface, const QelMathAxis& from,
                          const QelMathAxis& to);
  QelSurface* Develop();
  QelMathAxis FrameAtMiddle(const QelPCurve& flat, const QelSurface& developed);
  void KeepTheCurveSense();
  void ComputeParamTransfo(const QelSurface* source, const QelSurface* target,
                           QelMathTransformation2D& transformation);
  int SweepFlatten();
  /// Reports, without refusing, a p-curve whose middle has no tangent or too tight a curvature.
  void ReportSweepCurvature();
  /// The segment of the projected offset on the target plane, in the working factory; null when
  /// it cannot be laid there.
  QelPLine* ProjectedSegment();
  /// The surface of the curve-curve sweep of the p-curve along `segment`, handed over; null when
  /// the sweep makes none.
  QelSurface* SweepAlong(QelPLine* segment);

  QelFrFConfiguration _Configuration;
  QelSurface* _Surface = nullptr;
  QelSurLimits _SurfaceLimits;
  bool _SweepFlag = false;
  QelPCurve* _PCurve;
  QelCrvLimits _PCurveLimits;
  QelPCurve* _Curve = nullptr;
  QelCrvLimits _CurveLimits;
  QelMathVector _Offset{1, 0, 0};
  double _Length = 1.0;
  QelPlane* _Plane;
  QelSurface* _Result = nullptr;
  QelMathAxis _SourceAxis;
  bool _SourceAxisSet = false;
  QelMathAxis _TargetAxis;
  bool _TargetAxisSet = false;
  int _Skill;
  int _Method = 0;
  double _ScaleRatio = -1.0;
  double _Resolution = 0;
  short _Level = 0;
  const QelTolerance* _Tolerance = nullptr;
  int _RuleDirection = 0;
};

}  // namespace galvorn
