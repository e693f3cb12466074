#pragma once

#include <memory>

#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/transformation_2d.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/surface/development/ruled_development.h"

namespace galvorn {

class QelMathPoint;

/// The four values of a ruling laid in the development plane: (x1, y1) on the first directrix,
/// (x2, y2) on the second or at the apex, in the plane's own coordinates.
struct DevelopedRuling {
  double values[4] = {0, 0, 0, 0};
};

/// The development of a ruled surface. Its steps live in three files: the run, the type tests and
/// the maps here; the directrices and the first ruling; the weaving of the developed surface.
class QelDevelopRuledSurfaceCx2 : public QelDevelopRuledSurface {
 public:
  /// Which borders of the work limits have shrunk to a point, in the order u = umin, u = umax,
  /// v = vmin, v = vmax.
  enum Border { kUMin = 0, kUMax = 1, kVMin = 2, kVMax = 3 };

  QelDevelopRuledSurfaceCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                            QelSurface* surface, const QelSurLimits& limits, QelPlane* plane);
  ~QelDevelopRuledSurfaceCx2() override;

  int Run() override;
  int RunOperator() override;

  void SetMethod(short method) override { _Method = method; }
  void SetScaleRatio(double ratio) override {
    QelRequireFinite(ratio, "ratio", QelInputErrorClass::kOperator);
    _ScaleRatio = ratio;
  }
  void SetCylinderIntoPlane(bool allowed) override { _CylinderIntoPlane = allowed; }
  void SetTabulatedCylinderIntoPlane(bool allowed) override { _TabulatedIntoPlane = allowed; }
  QelSurface* GetResult() override { return _Result; }
  int GetRuleDirection() override { return _RuleDirection; }
  void GetMaxNormalAngle(int index, double angle[2]) override;
  bool GetLinearTransformation(QelMathTransformation2D& transformation) override;
  bool GetResultLimits(QelSurLimits& limits) override;

  // Recording, checking and replay.
  const QelString* GetOperatorId() const override;
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override {
    return _Configuration.GetSoftwareConfiguration();
  }
  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override;
  void Dump(QelVyrOutput& output) override;
  void DumpOutput(QelVyrOutput& output) override;
  QelCheckDiagnostic CheckInput(QelVyrOutput& output) override;
  QelCheckDiagnostic CheckOutput(QelVyrOutput& output) override;
  void WriteInput(QelVyrStream& stream) override;
  void WriteOutput(QelVyrStream& stream) override;
  bool ValidateOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;

  // The kinds of input that take the plane shortcut.
  const QelSurface* IsInputACylinder() const;
  const QelSurface* IsInputATabulatedCylinder() const;
  bool IsTabulatedCylinderDevelopable() const;
  bool IsTabulatedDirectrixPlanar() const;

  // Directrices and the first ruling.
  void FindSideForDevelop(const QelSurface*& basic);
  void DetectDegenerateBorders();
  int ComputeRuleDirection();
  QelSurface* ConvertToNURBSSurface();
  void ReportParamOnDirx(int end, bool converted, const QelSurface* working,
                         const QelSurParam& corner, const QelCurve* directrix, QelCrvParam& param,
                         int isoKind);
  bool ComputeInitialPoint(double ruling[4]);

  /// Makes the developed surface from the first ruling, or leaves no result.
  void WeaveTheSurfaceNew(const double ruling[4]);

  void ComputeLinearTransformation();
  void ComputeResultLimits();
  /// The length of the straight parameter line between two parameters of a surface.
  double ComputeParameterLineLength(const QelSurface* surface, const QelSurParam& a,
                                    const QelSurParam& b) const;
  bool CheckDevelopedDiagonals(const QelSurLimits& inputLimits, const QelSurLimits& resultLimits);

  // What the weaving and the record read.
  const QelCurve* GetFirstDirectrix() const { return _FirstDirectrix; }
  const QelCurve* GetSecondDirectrix() const { return _SecondDirectrix; }
  const double* GetApex() const { return _Apex.get(); }
  const QelCrvParam* GetDirectrixParams() const { return _DirectrixParams; }
  short GetMethod() const { return _Method; }
  double GetParameter() const { return _Parameter; }
  double GetScaleRatio() const { return _ScaleRatio; }
  const QelPlane* GetTargetPlane() const { return _Plane; }
  double GetResolution() const { return _Resolution; }
  void SetResult(QelSurface* result) { _Result = result; }
  void SetMaxNormalAngle(double angle, double param) {
    _MaxNormalAngle[0] = angle;
    _MaxNormalAngle[1] = param;
  }
  /// Whether the scale ratio sends every surface to the integration, which alone scales the
  /// developed speeds.
  bool ScalesByIntegrationOnly(short level) const;

 private:
  short Level(const char* tag) const { return GetVyrLevel(GetSoftwareConfiguration(), tag); }
  bool CreatePlaneResult();
  void RequirePlaneWithinModel() const;
  bool PlaneShortcutApplies(short level) const;
  bool CylinderShortcutApplies(short level) const;
  bool TabulatedShortcutApplies(short level) const;
  bool CentroidCheck() const;
  bool SpeedCheck() const;
  void ExtractDirectrices(const QelSurface* working, bool converted);

  QelSurface* _Surface;
  QelSurLimits _WorkLimits;
  QelSurLimits _SurfaceLimits;
  QelSurLimits _CallerLimits;
  QelPlane* _Plane;
  short _Method = 0;
  double _Parameter = 0.5;
  double _ScaleRatio = -1.0;
  int _RuleDirection = 0;
  QelSurface* _Result = nullptr;
  double _MaxNormalAngle[2] = {0, 0};
  QelCurve* _FirstDirectrix = nullptr;
  QelCurve* _SecondDirectrix = nullptr;
  std::unique_ptr<double[]> _Apex;
  double _Resolution = 0;
  QelFrFConfiguration _Configuration;
  short _DirectrixKnotCount = 0;
  QelCrvParam _DirectrixParams[4];
  bool _CylinderIntoPlane = true;
  bool _TabulatedIntoPlane = true;
  bool _DegenerateBorders[4] = {true, true, true, true};
  QelSurLimits _ResultLimits;
  bool _HasResultLimits = false;
  std::unique_ptr<QelMathTransformation2D> _Transformation;
  const QelSurface* _InputBasic = nullptr;
  const QelSurface* _ResultBasic = nullptr;
};

}  // namespace galvorn
