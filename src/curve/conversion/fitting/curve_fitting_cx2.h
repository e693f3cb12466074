#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/curve/conversion/extraction.h"
#include "galvorn/platform/analysis/curve_approximation.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelGeometry;
class QelMathSetOfPointsNDTwoTangents;

/// The fitting of one curve. The input is held and locked while the operator lives; results stay
/// the operator's until a getter hands them out. Option names are those of the record.
class QelCrvFittingToNurbsCrvCx2 : public QelCrvFittingToNurbsCrv {
 public:
  QelCrvFittingToNurbsCrvCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                             const QelCurve* curve, double maxDeviation, int allowRational);
  ~QelCrvFittingToNurbsCrvCx2() override;

  // Record and replay, in the replay half of the operator.
  const QelString* GetOperatorId() const override;
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override {
    return _Configuration.GetSoftwareConfiguration();
  }
  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override;
  void Dump(QelVyrOutput& output) override;
  QelCheckDiagnostic CheckInput(QelVyrOutput& output) override;
  void WriteInput(QelVyrStream& stream) override;
  void DumpOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;
  void DumpOutput(QelVyrOutput& output) override;
  void WriteOutput(QelVyrStream& stream) override;
  bool ValidateOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;
  int RunOperator() override;

  void Set3DOutput() override {
    _OutputDim = 3;
    _ToleranceIn3D = true;
  }
  void SetAllowRational(int allowed) override { _AllowRational = allowed; }
  void SetDegree(int degree) override { _Degree = degree; }
  void SetLimits(const QelCrvLimits& limits) override {
    // The cut to the curve's limits would read a NaN end as the curve's own and fit all of it.
    if (!limits.IsEmpty()) QelRequireFiniteLimits(limits, "limits", QelInputErrorClass::kOperator);
    _MaxLimits = limits;
  }
  void DisablePeriodicity() override { _PeriodicityAbility = false; }
  void ImposeSameParametrization() override { _ImposeSameParametrization = 1; }
  void SetMaxDeviation(double deviation) override {
    QelRequireFinite(deviation, "deviation", QelInputErrorClass::kOperator);
    _MaxDev = deviation;
  }
  void SetInternalMinLength(double length) override {
    QelRequireFinite(length, "length", QelInputErrorClass::kOperator);
    _InternalMinLength = length;
  }
  void SetMaxDegree(int degree) override { _MaxDegree = degree; }
  void SetMaxArcs(int count) override { _MaxArcs = count; }
  void ForceFitting() override {
    _ForceFitting = 1;
    ImposeSameParametrization();
  }
  /// Skips the exact path and leaves the parametrisation as it is: the force that a kind of fit or
  /// an imposed knot vector sets, which a replay restores apart from the parametrisation.
  void ForceFittingAlone() { _ForceFitting = 1; }
  void ImposeKnotVector(const QelKnotVector* knots) override;
  double GetMaxDeviation() const override { return _IsExact ? 0 : _MaxDeviation; }
  int IsExact() const override { return _IsExact; }
  QelCrvParam GetEquivalentParam(const QelCrvParam& param) override;
  QelPNurbs* GetPNurbs() override;
  QelNurbsCurve* GetNurbsCurve() override;
  QelFrFNurbsMultiForm* GetLimitedMultiForm() override;
  QelFrFNurbsMultiForm* GetMultiForm() override;
  void SetSideContinuity(int order) override { _SideContinuity = order; }
  int CheckResult(int traceLevel) override;
  void SetKindOfFit(int kind) override {
    _KindOfFit = kind;
    if (kind == QelFitOfPiecewisePolynomial) _ForceFitting = 1;
  }
  void SetMaxDegreeWithoutMinimization(int degree) override {
    _MaxDegree = degree;
    _MinimizeNumberOfArcs = false;
  }
  void SetInternalContinuity(int order) override { _InternalContinuity = order; }
  void SetToleranceIn3D() override { _ToleranceIn3D = true; }

  // What the run was asked, for those who measure its result.
  const QelCurve* GetInputCurve() const { return _Curve; }
  /// The range fitted, cut to the curve's maximum limits once the run began.
  const QelCrvLimits& GetFittedLimits() const { return _MaxLimits; }
  double GetGivenMaxDeviation() const { return _MaxDev; }
  int GetOutputDimension() const { return _OutputDim; }

 private:
  /// What a record says the results were; curves are images at the scale of the replay.
  struct RecordedOutput {
    QelCurve* curve = nullptr;
    QelCurve* pcurve = nullptr;
    QelCurve* fromMultiForm = nullptr;
    unsigned char flags = 0;
    double maxDeviation = 0;
    int isExact = 0;
  };

  const QelTolerance& Tolerance() const;
  QelSoftwareConfiguration* Configuration() const {
    return _Configuration.GetSoftwareConfiguration();
  }
  bool IsInternalMinLengthTooSmall(const QelCurve& curve, double low, double high) const;
  bool HasArcTooShort(const QelCurve& curve) const;
  void RunExact();
  double RoundingOfValues() const;
  void RequireDeviationAboveRounding() const;
  void DropResultCurves();
  void RunApproxCurve();
  void RunPiecewiseApprox();
  void RunMarchingFit();
  void SmoothSamples(QelMathSetOfPointsNDTwoTangents& samples, const std::vector<double>& params);
  void FitSamples(const QelMathSetOfPointsNDTwoTangents& samples,
                  const std::vector<double>& params);
  bool FitBySegment(double low, double high);
  QelCurve* ResultCurve() const;
  QelCurve* MakeResultCurve();
  double MeasureDeviation(const QelCurve& result, int samplesPerArc) const;
  double MeasureMultiFormDeviation() const;
  int CheckDeviation(int traceLevel, const QelCurve& result);
  void ReadRecordedOutput(QelVyrStream& stream, QelVyrOutput& output, int version,
                          RecordedOutput& recorded) const;

  QelFrFConfiguration _Configuration;
  const QelCurve* _Curve;
  QelHold<QelCurve> _CurveHold;
  QelCrvLimits _MaxLimits;
  QelSurface* _Support = nullptr;
  int _OutputDim = 3;
  bool _ToleranceIn3D = true;
  int _SideContinuity = -1;
  bool _PeriodicityAbility = true;
  int _InternalContinuity = 2;
  double _MaxDev;
  int _MaxDegree = 0;
  int _MaxArcs = 0;
  double _InternalMinLength;
  int _KindOfFit = QelFitOfCurve;
  int _ImposeSameParametrization = 0;
  bool _MinimizeNumberOfArcs = true;
  std::unique_ptr<QelKnotVector> _RefKV;
  int _ForceFitting = 0;
  int _AllowRational;
  int _Degree = 5;
  std::unique_ptr<QelExtractNurbsCurve> _ExactEngine;
  std::unique_ptr<QelFrFApproxCurve> _ApproxEngine;
  int _IsExact = 0;
  double _MaxDeviation = 0;
  QelFrFNurbsMultiForm* _ResultMultiForm = nullptr;
  QelCurve* _ResultNurbsCurve = nullptr;
  QelCurve* _ResultPNurbs = nullptr;
  int _MultiFormTaken = 0;
  int _NurbsCurveTaken = 0;
  int _PNurbsTaken = 0;
  bool _CheckUnderWay = false;
  std::optional<QelCrvParam> _LowAnswer, _HighAnswer, _LastInput, _LastAnswer;
};

}  // namespace galvorn
