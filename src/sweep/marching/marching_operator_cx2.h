#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/geometry/geometry.h"
#include "galvorn/sweep/marching/marching_operator.h"

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelFrFShapeEvaluator;
class QelKnotVector;
class QelMarchingInterpol;
class QelMathSetOfPoints;
class QelMathSetOfPointsND;
class QelNurbsSurface;

/// The debug and behaviour switches of the marching, read once per process while the debug
/// facility is available; otherwise every one reads as 0.
struct QelMarchingSwitches {
  double postFittingTolerance = 0.0;  // "VyrSweepPostFitting": fit on the first segmentation
  int g1DiscontinuityMode = 0;        // "VyrSweepG1Discontinuity"
  int evalErrorControl = 1;           // 0 when "VyrSweepEvalError" is 456
  bool saveEval = false;              // "Vyr_SweepMarching_SaveEval" is 123
  int stepEvalRule = 0;               // "Vyr_SweepMarching_StepEvalRule"
  int postFittingRule = 0;            // "Vyr_SweepMarching_PostFitting"
};
const QelMarchingSwitches& GetMarchingSwitches();

/// The marching operator. It owns its evaluator, the pre-sample parameters of every domain and
/// the sampling attribute it built; it holds one reference on the progress bar.
class QelMarchingOperatorCx2 : public QelMarchingOperator {
 public:
  /// A null shape array or shape raises the null fault; shapes whose pole counts or weighting
  /// differ from the first one's raise `QelFrFOpeInputError` 0x20002.
  QelMarchingOperatorCx2(QelGeoFactory* factory, int nbShapes, QelFrFGeneratingShape** shapes);
  ~QelMarchingOperatorCx2() override;

  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) override;
  using QelFrFObject::SetSoftwareConfiguration;

  void SetProgressBar(QelVyrProgressBar* bar) override;
  void SetBlendMode() override { _BlendMode = 1; }
  void SetBlendCheckOption() override { _BlendCheckOption = 1; }
  void SetSectionsAtOneParameter() override { _SectionsAtOneParameter = true; }
  void SetTolerances(double tol3D, double angle) override;
  void SetMaxNbSegments(int n) override;
  QelFrFMultiFormResult* GetCubicResult() override;
  QelFrFNurbsMultiForm** GetCubicMultiForms(int& nb) override;
  QelFrFMultiFormResult* GetCubicSectionsAt(int domain,
                                            const QelRawColldouble& parameters) override;
  const QelMathSetOfPointsND* GetDomainSampleParameters(int domain) override;
  QelFrFMultiFormResult* GetQuinticResult() override;
  QelMathSetOfPointsND* GetSampleParameters() override;
  void SetSamplingAttribute(QelMathAttribute* attribute) override;
  void SetRefinementFactor(int n) override { _RefinementFactor = n < 1 ? 1 : n; }
  void SetSamplingOption(int n) override;
  void SetG1DiscontinuityMode(int mode) override { _G1DiscontinuityMode = mode; }
  void SetCheckOption(bool on) override { _CheckOption = on; }
  bool IsPatchMinReached() override { return _PatchMinReached; }
  bool IsLeastStepPastTolerance() override { return _LeastStepPastTolerance; }
  void SetDomainsToCompute(const QelRawCollint& flags) override { _DomainsToCompute = flags; }
  void GetComputedDomains(QelRawCollint& flags, int& c1CutFound) override;
  void SetNbSamples(int n) override { _NbSamples = n; }

  /// Whether every bit of the mask is in the shapes' capabilities: 1 always, 2 first and 4 second
  /// derivatives computed by every shape.
  virtual bool HasShapeCapability(int mask);
  /// Pre-samples every domain; the diagnostic of the last adaptive sampling.
  virtual int ComputeSamples(QelMathSetOfPointsND** points, QelMathSetOfPointsND** params);

  // Read by tests of the set-up.
  double GetInterpolTolerance() const { return _InterpolTolerance; }
  double GetTol3D() const { return _Tol3D; }
  double GetAngleTolerance() const { return _AngleTolerance; }
  int GetRefinementFactor() const { return _RefinementFactor; }
  int GetNbDomains() const { return _NbDomains; }
  void GetDomainOwner(int domain, int& shape, int& local) const;

 private:
  struct DomainRun;
  struct QuinticRun;

  void InitDomains();
  void TakeDomainSteps(int k);
  void ReleaseSamplingAttribute();
  std::vector<double> FallbackSamples(int k, double w) const;
  QelFrFMultiFormResult* BuildProfileForms(int k, bool exactForms);
  /// The poles of a form in n samples, pole j of sample i at j n + i, from the form's block of
  /// the sample vectors at `offset`; for a rational form also their weights at the same places:
  /// the samples' fourth values where they carry one, else the form's own.
  QelMathSetOfPoints SamplePoles(const QelFrFNurbsMultiForm& form,
                                 const QelMathSetOfPointsND& samples, int n, int offset,
                                 std::vector<double>& weights) const;
  /// Adds to `result` one entry a profile form of domain k (its forms in `holder`), its sections
  /// the samples in order, with the first derivatives at both ends where `start` and `end` are
  /// given. False after a null report.
  bool AddCubicEntries(int k, const QelFrFMultiFormResult& holder,
                       const QelMathSetOfPointsND& samples, const double* start, const double* end,
                       QelFrFMultiFormResult& result);
  std::vector<QelNurbsSurface*> RunFittingOnFirstSegmentation(int shapeIndex,
                                                              QelFrFNurbsMultiForm* const* forms,
                                                              const QelMathSetOfPointsND& params,
                                                              const QelMathSetOfPointsND& points,
                                                              const QelMathSetOfPointsND& first,
                                                              const QelMathSetOfPointsND& second);
  QelNurbsSurface* SurfaceOfForm(const QelFrFNurbsMultiForm& form,
                                 const std::unique_ptr<QelFrFNurbsMultiForm>* curves,
                                 const QelKnotVector& knots);
  bool AddQuinticMultiForms(QuinticRun& run, DomainRun& domain);
  void SelectDomains(QuinticRun& run);
  void MarchDomain(QuinticRun& run, int k);
  void MarchAgainPastTolerance(DomainRun& domain);
  void ConfigureInterpolator(QuinticRun& run, DomainRun& domain);
  void ImposeBreakParameters(DomainRun& domain);
  void AddParametersToTest(DomainRun& domain);
  void DeclareCuts(const QuinticRun& run, DomainRun& domain);
  void RunSecondPass(QuinticRun& run, DomainRun& domain);
  void SaveDebugGeometry(const DomainRun& domain, QelList<QelGeometry*>& list);
  QelFrFGeneratingShape* ShapeOf(int domain) const { return _Shapes[_DomainTable[domain]]; }

  QelGeoFactory* _Factory;
  int _NbShapes;
  QelFrFGeneratingShape** _Shapes;
  int _Capabilities = 1;
  int _NbDomains = 0;
  int _Dimension = 0;
  int _PoleStride = 3;
  std::unique_ptr<QelFrFShapeEvaluator> _Evaluator;
  bool _EvaluatorModeHint = false;
  bool _EvalErrorControl = true;
  bool _CheckOption = false;
  double _InterpolTolerance = 0.0;
  double _Tol3D = 0.0;
  double _InitialTol3D = 0.0;
  double _TolDivisor = 5.0;
  double _AngleTolerance = 0.0;
  bool _MaxSegmentsSet = false;
  int _MaxNbOfSegments = -1;
  int _BlendMode = 0;
  int _BlendCheckOption = 0;
  bool _SectionsAtOneParameter = false;
  int _SamplingOption = 0;
  int _NbSamples = -1;
  bool _VariableSection = false;
  int _RefinementFactor = 1;
  std::vector<int> _DomainTable;  // shape of each global domain, then its local index
  int _CurrentDomain = 0;
  double _ParamScale = 1.0;
  std::vector<double> _DomainStart;
  std::vector<double> _DomainEnd;
  bool _WidthRelativeSteps = false;
  double _BaseStep1 = 0.0;
  double _BaseStep2 = 0.0;
  double _Step1 = 0.0;
  double _Step2 = 0.0;
  double _MinGap = 0.0;
  bool _PerDomainSteps = false;
  std::vector<double> _DomainStep1;
  std::vector<double> _DomainStep2;
  bool _SecondPass = false;
  std::vector<std::unique_ptr<QelMathSetOfPointsND>> _DomainParams;
  double _RepartitionBound = 0.0;
  QelMathAttribute* _SamplingAttribute = nullptr;
  std::unique_ptr<QelMathAttribute> _OwnedAttribute;       // a stop-parameter attribute we built
  std::unique_ptr<QelMathSetOfPointsND> _OwnedStopParams;  // and its parameters
  int _SamplingOn = 1;
  QelRawColldouble _AllBreakParams;
  bool _PostFitting = false;
  double _PostFittingTol = 0.0;
  int _G1DiscontinuityMode = 0;
  QelRawCollint _DomainsToCompute;
  int _C1CutFound = 0;
  bool _PatchMinReached = false;
  bool _LeastStepPastTolerance = false;  // a domain of the last run, by its interpolator
  QelListPtrQelGeometry _SavedEval;
  QelListPtrQelGeometry _SavedEvalVaria;
  QelListPtrQelGeometry* _CurrentSavedEval = &_SavedEval;
  QelVyrProgressBar* _ProgressBar = nullptr;
};

}  // namespace galvorn
