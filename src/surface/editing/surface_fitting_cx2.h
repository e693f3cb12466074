#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/surface/editing/surface_fitting.h"

namespace galvorn {

class QelConvertAndFitSurUtil;
class QelConvertSurToNurbsSur;
class QelFilletSurface;
class QelFrFApproxSurface;
class QelGeoZmtScaleManager;
class QelKnotVector;
class QelTolerance;

/// The surface fitter. See `QelSurFittingToNurbsSur`.
///
/// Direction 1 is U and 2 is V. Parameter lists are plain vectors of rising values.
class QelSurFittingToNurbsSurCx2 final : public QelSurFittingToNurbsSur {
 public:
  /// The surface is held and marked as used until the fitter goes.
  QelSurFittingToNurbsSurCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                             const QelSurface* surface, double maxDeviation, bool allowRational);
  ~QelSurFittingToNurbsSurCx2() override;

  // The operator base.
  const QelString* GetOperatorId() const override;
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override {
    return _Configuration.GetSoftwareConfiguration();
  }
  int RunOperator() override;
  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override;
  QelCheckDiagnostic CheckInput(QelVyrOutput& output) override;
  void WriteInput(QelVyrStream& stream) override;
  void WriteOutput(QelVyrStream& stream) override;
  void Dump(QelVyrOutput& output) override;
  void DumpOutput(QelVyrOutput& output) override;
  void DumpOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;
  bool ValidateOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;

  // The interface.
  void SetAllowRational(bool allowed) override { _AllowRational = allowed; }
  void ImposeSameParametrization() override { _ImposeSameParametrization = true; }
  void ForbidPeriodicity() override { _ForbidPeriodicity = true; }
  void SetLimitsToFit(const QelSurLimits* limits) override;
  void SetLimits(const QelSurLimits* limits) override { SetLimitsToFit(limits); }
  void SetMaxDeviation(double deviation) override {
    QelRequireFinite(deviation, "deviation", QelInputErrorClass::kOperator);
    _MaxDeviation = deviation;
  }
  void SetInternalMinLength(double length) override {
    QelRequireFinite(length, "length", QelInputErrorClass::kOperator);
    _InternalMinLength = length;
  }
  void ForceFitting() override {
    _ForceFitting = true;
    ImposeSameParametrization();
  }
  void SetMaxDegreeU(int degree) override { _MaxDegU = degree; }
  void SetMaxArcsU(int arcs) override { _MaxArcsU = arcs; }
  void SetMaxDegreeV(int degree) override { _MaxDegV = degree; }
  void SetMaxArcsV(int arcs) override { _MaxArcsV = arcs; }
  double GetMaxDeviation() override { return _IsExact ? 0.0 : _AchievedDeviation; }
  int IsExactTransformation() override { return _IsExact ? 1 : 0; }
  void GetResultParam(QelSurParam& onResult, const QelSurParam& onInput) override;
  QelNurbsSurface* GetNurbsSurface() override;
  QelFrFNurbsBipar* GetNurbsBipar() override;
  void ImposeDegree(int degree) override {
    _MaxDegU = _MaxDegV = degree;
    _MinimizeNumberOfArcs = false;
  }
  void SetInternalContinuity(int order) override { _InternalContinuity = order; }
  void SetKindOfFit(int kind) override { _KindOfFit = kind; }
  int CheckResult(int traceLevel) override;
  int GetDiagnosis() override { return _Diagnosis; }
  void AllowPartialDesextrapolation() override { _AllowPartialDesextrapolation = true; }
  void SetSideContinuity(int u, int v) override {
    _SideContinuityU = u;
    _SideContinuityV = v;
  }
  void SetTrimToLimits(bool trim) override { _TrimToLimits = trim; }
  void SetMaxUsefulDeviation(double deviation) override {
    QelRequireFinite(deviation, "deviation", QelInputErrorClass::kOperator);
    _MaxUsefulDeviation = deviation;
  }
  void SetOriginalLimitsMode() override { _OriginalLimitsMode = true; }

  /// The loader's scale manager, which the fitter deletes first when it goes.
  void AdoptScaleManager(QelGeoZmtScaleManager* manager);
  /// Deletes the scale manager, and closes the factory the record was read into when the manager
  /// made another one.
  void DeleteScaleManager();

  // Tests of patch lengths, shared by the whole fitter.

  /// 1 when the patch is longer than the internal minimum length in both directions, else 0.
  int PatchTest(const QelSurface& surface, double u0, double u1, double v0, double v1, int degreeU,
                int degreeV) const;
  /// -1 for a single patch; 1 when a whole row or column of patches is short; else 0.
  int ShortPatchRuns(const QelNurbsSurface& surface) const;

 private:
  struct RecordedOutput;
  struct CheckMeasures;

  const QelTolerance& Tolerance() const;
  QelSoftwareConfiguration* ConfigurationFrom(short threshold) const;
  QelSurface* SurfaceToConvert() const { return _SurfaceToConvert.Get(); }
  void ReplaceSurfaceToConvert(const QelSurface* surface);
  // Whether the surface is the caller's: the input, or one reached by looking through it.
  bool IsCallersSurface(const QelSurface* surface) const;

  // The run.
  void ClearResults();
  void SetResult(QelNurbsSurface* surface, bool ours);
  void PrepareLimits();
  void CheckDomainSize() const;
  void TryExactConversion();
  void Fit();
  void ChooseInternalContinuity();
  void FindWorkingSurface();
  bool ConvertDirectly();
  QelConvertAndFitSurUtil& CreateUtility();
  void DropIntermediate();

  // The approximator.
  void Approximate();
  void AnalyseFillet(QelFrFApproxSurface& approximator, const QelFilletSurface& fillet) const;

  // The self-check.
  CheckMeasures MeasureResult(const QelSurface& input, const QelNurbsSurface& result) const;
  int CountProblems(const CheckMeasures& measures) const;
  void TraceCheck(QelVyrOutput& trace, const QelSurface& input,
                  const CheckMeasures& measures) const;

  // The fit of a sampled grid.
  void FitSamples();
  void FitNurbsSamples(const QelKnotVector& knotsU, const QelKnotVector& knotsV);
  void FitFilletSamples(const QelFilletSurface& fillet);
  void FitRuledSamples(int direction);
  void FitIsoCurveSamples();
  void FitGrid(int firstDirection, std::vector<double> uValues, std::vector<double> vValues);
  void Thin(std::vector<double>& first, const std::vector<double>& second, bool alongU) const;
  std::vector<double> KnotSamples(const QelKnotVector& knots, int direction, int perArc,
                                  const double* range) const;
  std::vector<double> ListSamples(const std::vector<double>& values, int direction, int perArc,
                                  const double* range) const;
  double StepOfLength(double length, int direction) const;
  double SampleSpacing(int direction) const;
  std::vector<double> FittedIsoKnots(int direction) const;
  void FitAlongKnots(int direction, int perArc, std::vector<double> across);
  void GiveResultLimits(const QelSurLimits& input);
  int IsoLineTest(const QelSurface& surface, double u0, double u1, double v0, double v1, int count,
                  int direction) const;
  const double* RangeOf(int direction, double range[2]) const;

  // The direct fit of fillets with circular sections.
  void FitFilletExactly(const QelFilletSurface& fillet);

  // Record and replay.
  void ReadRecordedOutput(QelVyrStream& stream, QelVyrOutput& output, int version,
                          RecordedOutput& recorded) const;
  void PrintOutput(QelVyrOutput& output, const char* title, unsigned char flags, double deviation,
                   int exact, int diagnosis) const;

  QelGeoZmtScaleManager* _ScaleManager = nullptr;
  QelFrFConfiguration _Configuration;
  std::unique_ptr<QelFrFApproxSurface> _Approximator;
  QelHold<QelSurface> _SurfaceToConvert;
  const QelSurface* _Input;              // the caller's surface, as given
  const QelSurface* _Working = nullptr;  // the surface whose kind chooses the path
  std::unique_ptr<QelSurLimits> _LimitsToFit;
  std::unique_ptr<QelFrFNurbsBipar> _ResultBipar;
  QelNurbsSurface* _Intermediate = nullptr;
  bool _IntermediateIsOurs = false;
  // A conversion of ours that became the surface to convert; removed when the fitter goes.
  QelNurbsSurface* _ConvertedInput = nullptr;
  QelNurbsSurface* _ResultSurface = nullptr;
  bool _ResultIsOurs = false;
  std::unique_ptr<QelConvertSurToNurbsSur> _Converter;
  std::unique_ptr<QelConvertAndFitSurUtil> _Utility;
  double _MaxDeviation;
  double _AchievedDeviation = 0;
  double _InternalMinLength;
  double _MaxUsefulDeviation = -1;
  int _MaxDegU = 0;
  int _MaxDegV = 0;
  int _DefaultNumberOfArcs = 256;
  int _MaxArcsU = 0;
  int _MaxArcsV = 0;
  int _DefaultDegreeU = 5;
  int _DefaultDegreeV = 5;
  int _Diagnosis = 0;
  bool _BiparHandedOver = false;
  bool _SurfaceHandedOver = false;
  bool _RetryDone = false;
  int _KindOfFit = 4;
  int _InternalContinuity = 2;
  int _SideContinuityU = 0;
  int _SideContinuityV = 0;
  bool _MinimizeNumberOfArcs = true;
  bool _IsExact = false;
  bool _AllowRational;
  bool _ImposeSameParametrization = false;
  bool _ForceFitting = false;
  bool _ForbidPeriodicity = false;
  bool _AllowPartialDesextrapolation = true;
  bool _TrimToLimits = false;
  bool _OriginalLimitsMode = false;
};

}  // namespace galvorn
