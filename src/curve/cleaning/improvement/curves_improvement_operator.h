#pragma once

#include <memory>
#include <vector>

#include "galvorn/curve/cleaning/improvement/curves_improvement.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelComputeCCVDeformation;
class QelCurvesImprovementCx2Recorder;
class QelCurvesImprovementGlobalOptimization;
class QelCurvesImprovementOneStep;
class QelDistanceMinPtCrv;
class QelError;
class QelFixedData;
class QelFrFCompositeCurve;
class QelOStream;
class QelTolerance;
class QelVyrOutput;

/// The curves improvement. It wraps the given curves into one chain (the input chain, owned), runs
/// the cleaning steps on it and keeps the result chain (owned; it may be the input chain itself)
/// with the history of the input curves. Geometry made by the steps lives in the factory; what no
/// chain needs any more leaves it at once.
class QelCurvesImprovementCx2 : public QelCurvesImprovement {
  QEL_DECLARE_CLASS(QelCurvesImprovementCx2, QelCurvesImprovement);

 public:
  /// Limits and orientations are optional; when given they must have one entry per curve.
  QelCurvesImprovementCx2(QelSoftwareConfiguration* configuration, QelGeoFactory* factory,
                          const QelListPtrQelCurve* curves, const QelListPtrQelCrvLimits* limits,
                          const QelRawCollint* orientations);
  /// On the curves, limits and orientations of a chain; the factory is that of its first curve.
  QelCurvesImprovementCx2(QelSoftwareConfiguration* configuration,
                          const QelFrFCompositeCurve* chain);
  ~QelCurvesImprovementCx2() override;

  // ---- The interface ----

  void SetLocalizer(QelLocalizer2DFrom3D* localizer) override { _Localizer = localizer; }
  void SetHybridMode2D3D(int mode) override;
  /// A setting that is not finite raises `QelFrFOpeInputError` 0x20008 naming it, and changes
  /// nothing.
  static double Finite(double value, const char* what);
  void SetFixedPoints(QelListPtrQelCrvParam* points) override { _FixedPoints = points; }
  void SetFixedCurves(QelListPtrQelCurve* curves) override { _FixedCurves = curves; }
  void SetFixedLines(int mode) override { _FixedLines = mode; }
  void SetFixedCanonics(int mode) override { _FixedCanonics = mode; }
  void SetFixedTransitions(int fixed) override { _FixedTransitions = fixed; }
  void SetPriority(int priority) override { _Priority = priority; }
  void SetMaxDeformation(double deformation) override {
    _MaxDeformation = Finite(deformation, "deformation");
  }
  void SetLevelContinuityToImprove(int level) override { _LevelContinuityToImprove = level; }
  void SetG0Threshold(double distance) override { _G0Threshold = Finite(distance, "distance"); }
  void SetG0MinThreshold(double distance) override {
    _G0MinThreshold = Finite(distance, "distance");
  }
  void SetG1Threshold(double degrees) override { _G1Threshold = Finite(degrees, "degrees"); }
  void SetG1MinThreshold(double degrees) override { _G1MinThreshold = Finite(degrees, "degrees"); }
  void SetG2Threshold(double ratio) override;
  void SetG2MaxThreshold(double ratio) override { _G2MaxThreshold = Finite(ratio, "ratio"); }
  void SetClosed(unsigned char closed) override { _Closed = closed; }
  void SetSmallLength(double length, bool absolute) override;
  void SetSmallCurvesManagement(int management) override { _SmallCurvesManagement = management; }
  void SetForceSuppressSmall2D(int force) override { _ForceSuppressSmall2D = force; }
  int SetTangentRatios(QelRawColldouble* ratios) override;
  void SetLocalOptimization(int optimisation) override { _LocalOptimization = optimisation; }
  void SetForceLocalOpti3Level(int level) override { _ForceLocalOpti3Level = level; }
  void SetGlobalOptimization(int optimisation) override { _GlobalOptimization = optimisation; }
  void SetModeReportVertices(unsigned char report) override { _ModeReportVertices = report; }
  void SetForceCleanOneCurve() override { _ForceCleanOneCurve = 1; }
  void SetC1ToC2Management(int management) override { _C1ToC2Management = management; }
  int SetG0Target(QelListPtrQelGeometry* targets) override;
  int SetG1Target(QelListPtrQelGeometry* g0Targets, QelListPtrQelMathPlane* planes,
                  QelListPtrQelMathVector* tangents) override;
  void SetDataReduction(unsigned char reduction) override { _DataReduction = reduction; }
  void SetMaxDegree(int degree) override { _MaxDegree = degree; }
  void SetC3Cutting(unsigned char cutting) override { _C3Cutting = cutting; }
  void SetC3Threshold(double threshold) override { _C3Threshold = Finite(threshold, "threshold"); }
  void SetStartConstraint(int constraint) override { _StartConstraint = constraint; }
  void SetEndConstraint(int constraint) override { _EndConstraint = constraint; }

  /// Runs the body and raises the error it hands back.
  int Run() override;
  void GetResult(QelListPtrQelCurve& curves, QelListPtrQelCrvLimits& limits,
                 QelRawCollint& orientations, QelRawCollint& curveIndexes,
                 QelRawCollint& sharedIndexes) override;
  void GetInputContinuityErrors(double& g0, double& g1, double& g2) override;
  void GetResultContinuityErrors(double& g0, double& g1, double& g2) override;
  double GetMaxDeformation() override;
  void GetMaxDeformationPoints(QelMathSetOfPoints& points) override;
  int GetSoftwareLevel() const override { return _Level; }

  QelLocalizer2DFrom3D* GetLocalizer() const override { return _Localizer; }
  int GetHybridMode2D3D() const override { return _HybridMode; }
  double GetMaxDeformationValue() const override { return _MaxDeformation; }
  QelListPtrQelCrvParam* GetFixedPoints() const override { return _FixedPoints; }
  QelListPtrQelCurve* GetFixedCurves() const override { return _FixedCurves; }
  int GetFixedTransitions() const override { return _FixedTransitions; }
  int GetPriority() const override { return _Priority; }
  int GetLevelContinuityToImprove() const override { return _LevelContinuityToImprove; }
  double GetG0Threshold() const override { return _G0Threshold; }
  double GetG1Threshold() const override { return _G1Threshold; }
  double GetG2Threshold() const override { return _G2Threshold; }
  double GetG0MinThreshold() const override { return _G0MinThreshold; }
  double GetG1MinThreshold() const override { return _G1MinThreshold; }
  double GetSmallLength(bool& absolute) const override;
  int GetSmallCurvesManagement() const override { return _SmallCurvesManagement; }
  unsigned char GetDataReduction() const override { return _DataReduction; }
  int GetMaxDegree() const override { return _MaxDegree; }
  int GetLocalOptimization() const override { return _LocalOptimization; }
  int GetGlobalOptimization() const override { return _GlobalOptimization; }
  unsigned char GetClosed() const override { return _Closed; }
  int GetStartConstraint() const override { return _StartConstraint; }
  int GetEndConstraint() const override { return _EndConstraint; }

  // ---- Beyond the interface ----

  /// The body of `Run`: the error of a failed step comes back through `error`.
  int Run(std::unique_ptr<QelError>& error);

  /// Writes the options and the input chain.
  void Dump(QelVyrOutput& out) const;

  /// The largest distance from the input chain to the result, with its two points (handed over).
  /// From `QelVyrVersionLevel_CleanCurve_NewComputeDeformation` by the sampled measure kept on the
  /// operator, below it by the former two-pass search. Negative when nothing could be measured.
  double ComputeDeformation(std::unique_ptr<QelMathSetOfPoints>& points);
  /// The exhaustive measure: every sample against every result curve. -1 when nothing could be
  /// measured.
  double ComputeDeformation_old(std::unique_ptr<QelMathSetOfPoints>& points);
  /// The sampled measure kept on the operator; a chain that no step changed measures 0.
  double ComputeDeformationByMeasurer(std::unique_ptr<QelMathSetOfPoints>& points);
  /// The former two-pass search, with the exhaustive measure when it raised or went too far.
  double ComputeDeformationByTwoPasses(std::unique_ptr<QelMathSetOfPoints>& points);

  /// The chain of the given curves; null when they were inconsistent.
  const QelFrFCompositeCurve* GetInputCCV() const { return _InputCCV; }
  /// Null before `Run`; it may be the input chain itself.
  const QelFrFCompositeCurve* GetResultCCV() const { return _ResultCCV; }
  /// One target per vertex, or null when none were set. Borrowed, unless the loader made them.
  const QelListPtrQelGeometry* GetG0Targets() const { return _G0Targets; }
  /// One entry per input curve.
  const std::vector<int>& GetCurveHistory() const { return _CurveHistory; }
  /// True once the hybrid global optimisation changed curves that the history does not follow:
  /// the deformation is then measured on every curve, without the history.
  bool IsChangedOutsideHistory() const { return _GlobalChangedUntracked; }

  /// The process-wide trace level of the operator: -1 without traces.
  static int TraceLevel();

  /// 0 fine; 1 no curve or factory; 2 limits beyond the curve by more than the resolution, which
  /// are then kept as given. Limits beyond by less are moved onto the curve.
  static int CheckAndResizeLimits(const QelCurve* curve, QelCrvLimits& limits);

  // ---- Vertex report and result building ----

  /// Cuts the result again where the data reduction removed input vertices farther apart than the
  /// length threshold, and rewrites the history for the new pieces.
  int ReportVertex(QelFrFCompositeCurve*& result, std::vector<int>& history);
  struct VertexReport;  // its working data and steps
  /// Hybrid mode: the vertices kept by one reduction only, as points at which the other side must
  /// be cut, with the 0-based curve of that side that holds each.
  int RemainingPointsOnOnlyOneReducedCCV(int count, const int* history3D, const int* history2D,
                                         const QelFrFCompositeCurve* reduced3D,
                                         const QelFrFCompositeCurve* reduced2D,
                                         std::vector<QelMathPoint>& cuts3D, QelRawCollint& curves3D,
                                         std::vector<QelMathPoint>& cuts2D,
                                         QelRawCollint& curves2D);
  /// Cuts both sides at those points and fuses each 3D piece with its 2D piece into a merged curve.
  int ReportRemPtsAndBuildMC(const QelFrFCompositeCurve* chain3D,
                             const std::vector<QelMathPoint>& cuts3D, const QelRawCollint& curves3D,
                             const QelFrFCompositeCurve* chain2D,
                             const std::vector<QelMathPoint>& cuts2D, const QelRawCollint& curves2D,
                             double gapTolerance, QelFrFCompositeCurve*& merged);
  /// Moves the fixed points onto the nearer end of the curve that replaced theirs.
  int ReportFixedPoints(const QelFrFCompositeCurve* input, const QelFrFCompositeCurve* converted);

  // ---- Run helpers ----

  /// The modes of the fixed data of each step.
  enum class StepMode {
    kClean = 0,
    kSmallCurves = 1,
    kC1ToC2 = 4,
    kReduce2D = 5,
    kReduce3D = 6,
    kGlobalOptimisation = 7
  };
  /// The fixed data of a step on `chain`: the caller's points and curves, the lines and canonics
  /// recognised on the input and carried over by the history, then what the mode adds.
  void BuildFixedData(const QelFrFCompositeCurve* chain, StepMode mode,
                      std::unique_ptr<QelFixedData>& fixedData);
  /// The step's code, or 1 when it raised a platform error, which goes to `error`.
  static int RunStepSafely(QelCurvesImprovementOneStep& step, std::unique_ptr<QelError>& error);
  /// 0 done; 1 inconsistent map (former levels); 2 not every entry consumed.
  int UpdateCurveHistory(int count, const int* map);
  /// The share of the maximal deformation kept for the global optimisation, in [0, 2/3].
  double GetGlobalOptimizationShare() const;
  /// A copy of the chain whose curves with inner breaks are converted; null on failure.
  QelFrFCompositeCurve* C1ToC2(const QelFrFCompositeCurve* chain, double tolerance, int& changed);
  /// 0; 1 bad input; 2 run failed; 3 no result; 4 no map. With `withinDeformation` the refits
  /// keep within `deformation` also below a tenth of the resolution.
  int SendToReduce(QelFrFCompositeCurve* chain, StepMode mode, double deformation,
                   bool forceOneCurve, QelFrFCompositeCurve*& result, std::vector<int>& map,
                   bool vertexReport, bool withinDeformation = false);
  /// Traces the continuity errors of the input (`which` 0) or the result (1), and the curves of
  /// `chain`.
  void PrintStepAnalysis(const char* title, const char* subtitle, int verbose,
                         const QelFrFCompositeCurve* chain, int which);
  /// Hands the chain's body to the debug save "CleanCurveGeoSteps" when it is active. Answers 0.
  int SaveStepGeometry(const char* label, const QelFrFCompositeCurve* chain) const;
  /// Hands the input's body, and the result's when there is one, to the debug save
  /// "CleanCurveGeo" when it is active.
  void SaveRunGeometry() const;

 private:
  friend class QelCurvesImprovementCx2Recorder;
  friend struct VertexReport;

  void SetDefaults();
  void BuildInputCCV(const QelListPtrQelCurve* curves, const QelListPtrQelCrvLimits* limits,
                     const QelRawCollint* orientations);
  void ContinuityErrors(const QelFrFCompositeCurve* chain, double& g0, double& g1, double& g2);
  /// The options are owned by a replayed operator.
  void DeleteReplayedOptions();
  double Scale() const;

  // ---- Working data of the run ----

  struct RunData;
  int RunChain(RunData& run, std::unique_ptr<QelError>& error);
  int ValidateOptions(RunData& run);
  void ComputeShares(RunData& run);
  void ComputeMinimalThresholds(RunData& run);
  int RunCleaningSteps(RunData& run, std::unique_ptr<QelError>& error);
  int RunClean(RunData& run, std::unique_ptr<QelError>& error);
  int RunSmallCurves(RunData& run, std::unique_ptr<QelError>& error);
  int RunClose(RunData& run, std::unique_ptr<QelError>& error);
  int RunDataReduction(RunData& run);
  void ReduceAgainWithinWhatRemains(RunData& run, QelFrFCompositeCurve* cleaned, bool forceOne,
                                    const std::vector<int>& historyBefore);
  double MeasureApart();
  int ReduceHybridPCurves(RunData& run, QelFrFCompositeCurve* current,
                          QelFrFCompositeCurve*& pcurves, std::vector<int>& map2D);
  int MergeHybridHistories(RunData& run, int m, const std::vector<int>& map3D,
                           const std::vector<int>& map2D, std::vector<int>& merged);
  void TraceDataReduction(const RunData& run, bool hybrid);
  int RunGlobalOptimisation(RunData& run, std::unique_ptr<QelError>& error);
  void ConfigureGlobalStep(QelCurvesImprovementGlobalOptimization& step, RunData& run,
                           double remaining, bool mode2D) const;
  int OptimiseHybridPCurves(RunData& run, double remaining, std::unique_ptr<QelError>& error);
  int OptimiseReducedChain(RunData& run, double remaining, bool hybrid,
                           std::unique_ptr<QelError>& error);
  int FinishHybrid(RunData& run);
  int FinishVertexReport(RunData& run);
  int CheckFinalGap();
  void DropReducedChains(RunData& run);
  void PutTargetAttributes(const QelFrFCompositeCurve* chain) const;
  /// Marks the closing vertex of `chain` with what the caller imposes there: the end of its last
  /// curve with the values of the last vertex, the start of its first with those of the first.
  void PutClosureTargetAttributes(const QelFrFCompositeCurve* chain) const;
  /// Takes the clean-curve attributes off the two curves of that vertex again.
  static void RemoveClosureTargetAttributes(const QelFrFCompositeCurve* chain);
  void TakePoints(QelListPtrQelMathPoint& first, QelListPtrQelMathPoint& second);
  /// Makes a step's result the current chain, traces it under `title`, saves it under `saveLabel`
  /// and releases the chain the step started from with those of its curves that neither the input
  /// nor the result uses.
  void AdoptStepResult(QelFrFCompositeCurve* previous, QelFrFCompositeCurve* result,
                       const char* title, const char* saveLabel);
  /// Carries the fixed lines and canonics marked on the input over to the current chain.
  void CarryFixedMarks(QelFixedData& fixedData, const QelFrFCompositeCurve* chain) const;
  /// Releases a copy made by `C1ToC2` with the curves that neither the input nor `chain` uses.
  void DropCopy(QelFrFCompositeCurve*& copy, const QelFrFCompositeCurve* chain) const;

  const QelTolerance* _Tolerance = nullptr;
  QelFrFConfiguration _Configuration;
  int _Level = 0;
  QelFrFCompositeCurve* _InputCCV = nullptr;
  QelFrFCompositeCurve* _ResultCCV = nullptr;
  /// Made by the recorder and left in the factory.
  void* _RecordBody = nullptr;
  QelGeoFactory* _Factory = nullptr;
  QelListPtrQelCurve* _FixedCurves = nullptr;
  QelListPtrQelCrvParam* _FixedPoints = nullptr;
  std::unique_ptr<QelMathSetOfPoints> _DeformationPoints;
  QelRawColldouble* _TangentRatios = nullptr;
  QelRawColldouble _ReductionParameters;
  QelRawCollint _ReductionIndices;
  QelListPtrQelGeometry* _G0Targets = nullptr;
  QelListPtrQelMathPlane* _G1PlaneTargets = nullptr;
  QelListPtrQelMathVector* _G1TangentTargets = nullptr;
  double _MaxDeformation = 0;
  double _MeasuredDeformation = 0;
  double _ReachedDeformation = 0;
  double _LengthThreshold = 0;
  double _SmallLength = 0;
  double _G0Threshold = 0;
  /// Degrees.
  double _G1Threshold = 0;
  double _G2Threshold = 0.98;
  double _C3Threshold = 0.0001;
  double _G0MinThreshold = 0;
  /// Degrees.
  double _G1MinThreshold = 0;
  double _G2MaxThreshold = 1.0;
  int _MaxDegree = 11;
  int _LocalOptimization = 0;
  int _GlobalOptimization = 0;
  int _ForceLocalOpti3Level = 0;
  int _FixedLines = 0;
  int _FixedCanonics = 0;
  int _HybridMode = 0;
  int _FixedTransitions = 0;
  int _ForceSuppressSmall2D = 0;
  int _ResultCurveCount = 0;
  /// Where the steps deformed, on the input and on their results; owned.
  QelListPtrQelMathPoint _InputDeformationPoints;
  QelListPtrQelMathPoint _ResultDeformationPoints;
  QelLocalizer2DFrom3D* _Localizer = nullptr;
  /// One per result curve, for the former measure; owned. Each serves the curve of the tag beside
  /// it, so that a result whose curves changed gets new ones.
  std::vector<QelDistanceMinPtCrv*> _DistanceOperators;
  std::vector<unsigned> _DistanceOperatorTags;
  std::unique_ptr<QelComputeCCVDeformation> _DeformationMeasurer;
  std::vector<int> _CurveHistory;
  int _C1ToC2Management = 1;
  int _SmallCurvesManagement = 2;
  int _Priority = 1;
  int _LevelContinuityToImprove = 1;
  int _StartConstraint = 2;
  int _EndConstraint = 2;
  short _ResizedLimits = 0;
  unsigned char _AttributesPending = 1;
  unsigned char _AbsoluteSmallLength = 1;
  unsigned char _DataReduction = 0;
  unsigned char _Closed = 0;
  unsigned char _C3Cutting = 0;
  unsigned char _ForceCleanOneCurve = 0;
  unsigned char _ModeReportVertices = 0;
  /// Non-zero for an operator rebuilt by the replay loader, which then owns its option inputs.
  int _ReplayLevel = 0;
  QelCurvesImprovementCx2Recorder* _OwnerRecorder = nullptr;
  /// The hybrid global optimisation changed curves that the history does not follow.
  bool _GlobalChangedUntracked = false;
};

}  // namespace galvorn
