#pragma once

#include <vector>

#include "galvorn/curve/cleaning/cleaner/cleaner.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelCrvLimits;
class QelCurve;
class QelMathFunctionGeneral;
class QelMathFunctionX;
class QelMathNurbsMultiForm;
class QelMathPolynomX;
class QelTolerance;

/// The implementation of the first-generation cleaner.
///
/// Arrays count from 0, one entry per curve of the input chain; connection i joins the end of
/// curve i and the start of curve i + 1 (curve 0 after the last one of a closed chain).
class QelCCVCleanerCx2 : public QelCCVCleaner {
  QEL_DECLARE_CLASS(QelCCVCleanerCx2, QelCCVCleaner);

 public:
  QelCCVCleanerCx2(QelGeoFactory* factory, const QelTopData* data, QelFrFCompositeCurve* chain);
  ~QelCCVCleanerCx2() override;

  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) override;
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override {
    return _Configuration.GetSoftwareConfiguration();
  }
  QelFrFCompositeCurve* GetCleanedCCV() override { return _WorkingCCV; }
  int* GetNewCurveFlags() override { return _NewCurve.empty() ? nullptr : _NewCurve.data(); }

  int Run() override;
  int RunOperator() override;
  const QelString* GetOperatorId() const override;
  bool IsKeptAs(const QelString& keepName) const override;
  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override;
  void Dump(QelVyrOutput& output) override;
  void DumpOutput(QelVyrOutput& output) override;
  void WriteInput(QelVyrStream& stream) override;
  QelBody* GetResult() override;
  QelBody* GetResult(QelVyrJournalList* journal) override;
  void RequireDefinitionOfInputAndOutputObjects() override;

  /// For the loader: the cleaner was built from a record.
  void MarkLoaded() {
    if (_RecordMode == 0) _RecordMode = 1;
  }

  // ---- Connections ----

  /// Measures every connection and flags those to clean.
  void ComputeConnectionsToClean();
  /// Cleans connection i of the working chain.
  void CleanConnection(int i);
  /// Whether a curve is complex enough to be approximated first; cached per input curve.
  bool NeedsApproximation(const QelCurve* curve);
  /// A NURBS approximation of the curve on its limits, or null.
  QelCurve* ApproximateCurve(const QelCurve* curve, const QelCrvLimits& limits, double tolerance);
  /// Moves the limits of a p-curve on an offset surface off the support's nearest knots.
  void LimitCrvLimitsOnNearestDiscontinuity(const QelCurve* curve, QelCrvLimits& limits);
  /// 0 a free curve; 1 a line; 2 a curve straight within the resolution.
  int GetLineKind(const QelCurve* curve);

  // ---- Laws and deformed curves ----

  /// The displacement law of a side: from the change at the connection to zero at the third
  /// point. `left` says that the connection is the end of the curve.
  QelMathNurbsMultiForm* BuildDeformationLaw(double angle, int threePoints, bool left, double s,
                                             double m, double e, const QelMathPoint& point,
                                             const QelMathVector& tangent,
                                             const QelMathPoint& target,
                                             const QelMathVector& targetTangent);
  /// Puts the curve plus its law into the working chain at that index.
  QelCurve* DeformAndReplaceCurve(const QelCurve* curve, int index, QelMathNurbsMultiForm& law,
                                  int orientation, double s, double e);
  /// The curve plus the law, as a new curve defined by equations.
  QelCurve* ComputeDeformedCurve(const QelCurve* curve, int index, QelMathNurbsMultiForm& law);
  /// Inserts the curve's knots inside the law's range into the law.
  void InsertCurveKnotsInLaw(int count, const double* knots, QelMathNurbsMultiForm& law) const;

 private:
  /// The three coordinate functions of an arc, as a sum with the law's arc.
  void BuildArcSum(const QelMathFunctionX* const curve[3], QelMathPolynomX* law[3], double local,
                   int shift, const QelMathFunctionX* result[3]);
  /// The laws of both sides of connection i.
  void ComputeDeformationLaws(int i, int kindL, int kindR, double sL, double mL, double eL,
                              double sR, double mR, double eR, QelMathNurbsMultiForm*& lawL,
                              QelMathNurbsMultiForm*& lawR);
  QelBody* WireBody(QelFrFCompositeCurve* chain, const char* name);
  double SnapOf(double w) const;
  /// Functions made while deforming a curve: they are deleted if the deformation fails.
  void Track(const QelMathFunctionGeneral* function);
  void Untrack(const QelMathFunctionGeneral* function);
  void DeleteTracked();

  QelGeoFactory* _Factory;
  const QelTolerance* _Tolerance;
  QelFrFCompositeCurve* _InputCCV;
  QelFrFCompositeCurve* _WorkingCCV;
  QelBody* _InputBody = nullptr;
  QelBody* _OutputBody = nullptr;
  int _RecordMode = 0;
  std::vector<int> _Continuity, _ToClean, _NewCurve, _Modified, _Verdicts;
  std::vector<double> _Gaps, _Angles;
  int _AnyToClean = 0;
  double _G1Resolution = 0;
  double _G0Resolution = 0;
  QelFrFConfiguration _Configuration;
  int _Level = 0;
  bool _LineDetectionV2 = false;
  bool _LineDetectionV3 = false;
  bool _ChordPreTest = false;
  bool _SmallCurves = false;
  bool _SmallCurvesV2 = false;
  std::vector<const QelMathFunctionGeneral*> _Cleanup;
};

}  // namespace galvorn
