#pragma once

#include <memory>

#include "galvorn/curve/approximation/splines_of_edges.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

/// The conversion of an edge or a wire to a spline, as a recordable topological operator.
class QelFrFConversionServicesToSplinesImp : public QelFrFConversionServicesToSplines {
 public:
  /// Exactly one of the body and the edge is set.
  QelFrFConversionServicesToSplinesImp(QelGeoFactory* factory, const QelTopData* data,
                                       QelBody* body, QelEdge* edge);
  ~QelFrFConversionServicesToSplinesImp() override;

  void SetConversioParams(double deviation, int maxArcs, int maxDegree) override;
  void ConstraintsExtremities(int order) override;
  void SetSharpnessAngle(double angle) override {
    QelRequireFinite(angle, "angle", QelInputErrorClass::kOperator);
    _SharpnessAngle = angle;
  }
  void SetDistributionOfPoints(double spacing) override {
    QelRequireFinite(spacing, "spacing", QelInputErrorClass::kOperator);
    _Distribution = spacing;
  }

  QelBody* GetBody() override { return _ResultBody; }
  QelBody* GetResult() override { return _ResultBody; }
  void GetResult(QelListValQelMathPoint& points) override { points = _Points; }
  void GetResult(QelFrFNurbsMultiForm*& multiform) override;
  void GetResult(QelEdge*& edge) override;

  int RunOperator() override;
  const QelString* GetOperatorId() const override { return &_OperatorId; }
  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override;
  void RequireDefinitionOfInputAndOutputObjects() override;
  void WriteInput(QelVyrStream& stream) override;
  void Dump(QelVyrOutput& output) override;
  void DumpOutput(QelVyrOutput& output) override;
  QelCheckDiagnostic CheckInput(QelVyrOutput& output) override;

  /// Whether the operator was given topological data.
  void SetHasTopData(bool has) { _HasTopData = has; }

 private:
  /// The geometry of the edge: a new edge on the refitted curve, and the deviation of the fit.
  int FittingEdge(QelSoftwareConfiguration* configuration);
  /// The multiform of the edge and its points.
  int ConvertEdgeCurveToSpline(QelSoftwareConfiguration* configuration);
  /// The joined spline of the wire and its points; with a spacing, thinned.
  int ConvertWireToSpline(QelSoftwareConfiguration* configuration);
  int ConvertWireToSpline(QelSoftwareConfiguration* configuration, double spacing);
  /// The wire body on the C2 curves of the result multiform.
  int MakeResultBody(QelSoftwareConfiguration* configuration);

  QelBody* _InputBody;
  QelEdge* _InputEdge;
  bool _HasTopData = true;
  double _Deviation;
  int _MaxArcs = 20;
  int _MaxDegree = 5;
  int _Constraint = QelFrFPointCont;
  double _SharpnessAngle = 60.0;
  double _Distribution = 0.0;
  QelBody* _ResultBody = nullptr;
  QelEdge* _ResultEdge = nullptr;
  int _OwnsResultEdge = 1;
  double _AchievedDeviation = -99.0;
  std::unique_ptr<QelFrFNurbsMultiForm> _ResultMultiForm;
  QelListValQelMathPoint _Points;
  int _RecordVersion = 2;
};

}  // namespace galvorn
