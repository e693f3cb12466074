/*
 * Implements the scan smoothing interface as one stateful object: the setters leave options and
 * constraints in its members, a run works from them interval by interval, and the getters report
 * the curves, cuts and deviations kept as results. The private steps cover the parameters and
 * derivatives, the cutting, the densification, the fit of each interval and the detection of lines
 * and circles. Points are numbered from 1 in the calls but stored from 0. Order matters between
 * some setters, since the cutting by curvature is computed during its own call and not at the run.
 */
#pragma once

#include <memory>
#include <vector>

#include "galvorn/curve/scan/smoothing_operator.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn {

class QelError;
class QelFrFLissByOneBezier;
class QelInterpolPtToNurbsCrv;
class QelFrFNurbsMultiForm;
class QelTolerance;
class QelVyrOutput;
class QelVyrStream;

/// The point set of one interval of a smoothing run.
class QelFrFSmoothingPointSet : public QelMathSetOfPointsND {
 public:
  // The dimension is fixed at 3 because the points of a scan are spatial; the default constructor
  // spares each interval from having to repeat it.
  QelFrFSmoothingPointSet() : QelMathSetOfPointsND(3) {}
};

/// The point-set smoothing operator. Its header is public so that callers reach the options that
/// the interface lacks: canonical primitives, reverse mode, symmetric cutting and the parametric
/// cutting points of each curve.
class QelFrFSmoothingOperCx2 : public QelFrFSmoothingOper {
 public:
  // Neither constructor runs the smoothing, so options and constraints can still be set on the new
  // object.
  QelFrFSmoothingOperCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                         QelCldScan* scan);
  QelFrFSmoothingOperCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                         QelMathSetOfPointsND* points);
  // Must be defined where `QelFrFNurbsMultiForm` is a complete type: members hold it by
  // `unique_ptr`, whose deleter cannot work on the forward declaration above. Those `unique_ptr`
  // members also make the operator impossible to copy.
  ~QelFrFSmoothingOperCx2() override;

  // The index is that of a point, from 1, not of an interval. A cut inside the scan separates two
  // curves, so adding or removing one changes the number of intervals and with it the numbering of
  // the curves after it.
  void SetTopConstraint(int index, int continuity, QelMathVector* tangent, double tangentNorm,
                        QelMathVector* curvatureVector, double curvature) override;
  void ResetTopConstraint(int index) override;
  void SetConstraint(int index, int continuity, QelMathVector* tangent,
                     double tangentNorm) override;
  void ResetConstraint(int index) override;
  // Changing the type does not recompute parameters that already exist; to obtain others, pass
  // them through `SetParametrization`.
  void SetParamType(QelFrFSmoothingParamType type) override { _ParamType = type; }
  void SetDegree(int degree) override;
  void SetMaxDegree(int degree) override;
  void SetParametrization(int count, double* parameters) override;
  void ImposedCuttingPoints(QelRawCollint& indices, unsigned char interpolate) override;
  void SetMaxNumberOfArcs(int maxArcs, int internalContinuity) override;
  void CuttingUntilReachTolerance(unsigned char cutting) override {
    _CuttingUntilReachTolerance = cutting;
  }
  // The cuts are found with the arc limit in force at the time of the call, so a later
  // `SetMaxNumberOfArcs` does not redo the analysis.
  void SetCuttingByCurvatureAnalysis(double ratioThreshold, double localisationRatio,
                                     QelFrFInflexionTreatment treatment,
                                     unsigned char interpolate) override;
  void SetCuttingDefault(QelFrFCuttingOption option) override;
  void SetTolerance(double tolerance, QelFrFTestOfConvergence test) override;
  void SetSlideIterations(int count) override { _SlideIterations = count; }
  void GetResult(QelListPtrQelCurve& curves) override;
  // The caller frees the array with `delete[]` but not the curves in it, which are objects of the
  // factory.
  int GetResult(QelCurve**& curves) override;
  int GetIndexMaxDeviation(double& maxDeviation) override;
  double GetDeviation(int index) override;
  // Reads 0 until a run has stored its statistics, so a 0 alone does not prove a perfect fit.
  double GetAverageDeviation() override { return _MeanDeviation; }
  void GetTangentVect(int index, QelMathVector& tangent) override;
  void GetCurvatureVect(int index, double& curvature, QelMathVector& normal) override;
  // The caller must neither free this array nor keep it beyond the operator's life; that differs
  // from `GetParameters` of the engine, which fills an array belonging to the caller.
  void GetParametrization(int& count, double*& parameters) override;
  void GetGeometricCuttingpoints(QelRawCollint& indices) override;
  void GetParametricCuttingpoints(QelRawCollint& indices) override;

  /// Lines and circles recognised within the tolerance, of radius in [rMin, rMax].
  void FindCanonicalPrimitives(double tolerance, double rMin, double rMax);
  void SetModeReverse(unsigned char reverse) { _ReverseMode = reverse; }
  // Can only switch the option on; no setter here takes it back.
  void NeedMaximumSymmetryInCuttingPoints() { _MaximumSymmetry = 1; }
  /// The parametric cutting points of curve k (from 1).
  void GetParametricCuttingpoints(int curve, QelRawCollint& indices);

  /// What a record of the output holds, in the replay's scale.
  struct RecordedOutput {
    double meanDeviation = 0;
    double maxDeviation = 0;
    int indexOfMaxDeviation = 0;
    int curveCount = 0;
    std::vector<QelCurve*> curves;
    // Test this before relying on `curveCount` or `curves`.
    bool readable = true;  // false for a count the stream cannot hold
  };
  /// Reads an output record and copies its curves into the target factory when one is given.
  static void ReadRecordedOutput(RecordedOutput& output, QelVyrStream& stream, QelVyrOutput& trace,
                                 int version, QelGeoFactory* target);

  const QelString* GetOperatorId() const override;
  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override;
  void Dump(QelVyrOutput& output) override;
  QelCheckDiagnostic CheckInput(QelVyrOutput& output) override;
  void WriteInput(QelVyrStream& stream) override;
  void DumpOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;
  void DumpOutput(QelVyrOutput& output) override;
  void WriteOutput(QelVyrStream& stream) override;
  bool ValidateOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override { return _Configuration; }
  int RunOperator() override;
  // The status starts at 0, so it means something only after a run. A 0 does not say that the
  // tolerance was met; the largest deviation does.
  int GetStatus() const { return _Status; }

 private:
  /// Raises `QelFrFOpeInputError` 0x20008 for a given vector or value that is not finite.
  static void RequireFiniteConstraint(const QelMathVector* vector, double value);

  /// The data of one interval [a, b] while it is fitted.
  struct Interval;

  void Init(QelSoftwareConfiguration* configuration);
  // Parameters and derivatives.
  void ComputeDefaultParameters();
  void InitDerivatives();
  // By the usual formula the curvature is |first x second| / |first|^3: with first (2, 0, 0) and
  // second (0, 4, 0) it is 8 / 8 = 1. A null first derivative leaves it undefined.
  void ComputeNormaleAndCurvature(const QelMathVector& first, const QelMathVector& second,
                                  double& curvature, QelMathVector& normal) const;
  void ComputeDefaultDerivatives(int index, double parameter, QelMathVector& first,
                                 QelMathVector& second);
  // Arcs, knots and constraints.
  void ComputePolynomialBezier(const double* limits, int startOrder, int endOrder,
                               const QelMathPoint& a, const QelMathVector& a1,
                               const QelMathVector& a2, const QelMathPoint& b,
                               const QelMathVector& b1, const QelMathVector& b2,
                               std::unique_ptr<QelFrFNurbsMultiForm>& out) const;
  void Run2Points(int primitives, int n, int c, int d, QelMathSetOfPointsND* points,
                  double* parameters, QelMathVector* first, QelMathVector* second,
                  std::unique_ptr<QelFrFNurbsMultiForm>& out, unsigned char& notLinear);
  // In a B-spline of degree d, an interior knot of multiplicity m leaves d - m continuous
  // derivatives: at degree 5, multiplicity 3 keeps two. Raising a multiplicity therefore lowers
  // the smoothness at that cut.
  void ComputeKnotsAndMultiplicities(QelRawCollint& cuts, int n, const double* parameters,
                                     int& knotCount, std::vector<double>& knots,
                                     std::vector<int>& multiplicities);
  void RunImposeConstraints(int interior, int n, int c, int d, const int* continuity,
                            QelMathVector* first, QelMathVector* second, int densified,
                            const QelRawCollint& origins, QelFrFLissByOneBezier* fitter,
                            int& count);
  void GetMultiformSolution(QelFrFLissByOneBezier* fitter,
                            std::unique_ptr<QelFrFNurbsMultiForm>& out) const;
  void RunReduceMultiForm(int count, std::unique_ptr<QelFrFNurbsMultiForm>& result,
                          unsigned char& reduced) const;
  // Cutting.
  void RunPrepareCutting();
  int RunStartIntervals();
  // The engine addresses its cut list by position in the range and not by absolute index: in a
  // range that starts at point 5, point 7 has position 3.
  void CallImposedCuttingPoints(QelFrFLissByOneBezier* fitter, int a, int b,
                                const QelRawCollint& positions, int n, const double* u,
                                unsigned char densified, int& knotCount, std::vector<double>& knots,
                                std::vector<int>& multiplicities);
  void ComputeCuttingPointsByCurvatureAnalysis(double ratioThreshold, double localisationRatio,
                                               QelFrFInflexionTreatment treatment, int maxArcs,
                                               unsigned char interpolate);
  // The steps of `ComputeCuttingPointsByCurvatureAnalysis`.
  struct ScanCurvature;
  // `QelFrFCuttingAnalysis` numbers points from 0 and this operator from 1, so its index 6 is
  // point 7 here. The arrays and the curvature function it returns belong to whoever called it.
  bool AnalyseScanCurvature(ScanCurvature& analysis) const;
  void ThinCuttingPoints(QelRawCollint& list, int maxArcs) const;
  void RunComputeListOfParamCutting(const QelFrFNurbsMultiForm* multiform, int a, int b,
                                    QelRawCollint& list) const;
  // Densification.
  bool ModifyPoints(Interval& interval, int& wanted);
  // The steps of `ModifyPoints`.
  struct SegmentSampler;
  bool SampleOnInterpolant(const Interval& interval, SegmentSampler& sampler) const;
  bool ProjectOnInterpolant(SegmentSampler& sampler, int n) const;
  void TakeDensePoints(Interval& interval, SegmentSampler& sampler, double step) const;
  // Fit, twist test and catch-up.
  int RunAndRattrapInterpol(int cutting, Interval& interval, int knotCount, int slideFlag,
                            std::unique_ptr<QelError>& error);
  /// Runs the interpolation; the error it raised, or null.
  static std::unique_ptr<QelError> RunInterpol(QelInterpolPtToNurbsCrv* interpolation);
  bool RattrapResult(const QelMathSetOfPointsND* points,
                     std::unique_ptr<QelFrFNurbsMultiForm>& result);
  void ModifyCurrentCurve(std::unique_ptr<QelFrFNurbsMultiForm>& result, int c, int d,
                          int firstCode, int lastCode);
  // Lines and circles.
  void RunFindPrimitives(int n, int start, QelMathPoint& first, QelMathPoint& middle,
                         QelMathPoint& last, int& type, QelCurve*& curve,
                         std::unique_ptr<QelFrFNurbsMultiForm>& multiform);
  bool IsLinear(int count, const double* parameters, QelMathSetOfPointsND* points,
                std::unique_ptr<QelFrFNurbsMultiForm>& multiform, QelCurve*& line);
  bool IsCircle(int count, const double* parameters, QelMathSetOfPointsND* points,
                std::unique_ptr<QelFrFNurbsMultiForm>& multiform, QelCurve*& circle);
  bool AlgebraicCircle(int count, QelMathSetOfPointsND* points, QelCurve*& circle);
  void CreateLineOrCircle(int type, const QelFrFNurbsMultiForm* multiform, QelCurve* primitive,
                          const QelMathPoint& a, const QelMathPoint& b, const QelMathPoint& inner,
                          QelCurve*& result) const;
  void MergeTwoQelLines();
  void MergeTwoQelCircles();
  /// Each point's distance to the primitive of its interval.
  void MeasurePrimitive(int a, int b, const QelCurve* primitive);
  // The run.
  int RunWithVersionning(std::unique_ptr<QelError>& error);
  // The steps of `RunWithVersionning`.
  struct IntervalRun;
  void RunTwoPointInterval(IntervalRun& run, int k);
  int RunFittedInterval(IntervalRun& run, int k, std::unique_ptr<QelError>& error);
  void SetFitterDegreeAndTolerance(QelFrFLissByOneBezier& fitter, double* parameters) const;
  void ConfigureIntervalFitter(Interval& interval, const std::vector<double>& initialU,
                               double length, int& knotCount);
  void ReadBackInterval(Interval& interval, const QelFrFNurbsMultiForm* multiform);
  void MakeResultCurves(IntervalRun& run);
  int RunOld(std::unique_ptr<QelError>& error);
  // The steps of `RunOld`.
  int RunOldInterval(int k, int slideFlag, int& status, std::unique_ptr<QelError>& error);
  void ConfigureOldFitter(Interval& interval, int& knotCount);
  void ReadBackOldInterval(const Interval& interval);
  void RunClearPrevious();
  void ReplaceResultList(QelCurve* merged);
  double Resolution() const;
  // Converts the public numbering to the stored one: `Point(1)` is `_Points[0]`. There is no range
  // check, so the index must lie between 1 and the number of stored points. The point is returned
  // by value, and changing it leaves the scan as it was.
  QelMathPoint Point(int index) const { return _Points[index - 1]; }
  std::unique_ptr<Interval> PrepareInterval(int a, int b);
  int DensificationTarget(const Interval& interval, int intervals, double length) const;
  void Statistics();

  // Context.
  QelGeoFactory* _Factory;
  const QelTolerance* _ToleranceObject = nullptr;
  int _LevelOfCuttingWithMaxArcs = 0;
  int _ImposingInternalConstraintsLevel = 0;
  int _ImproveQualityInClosedCases = 0;
  int _CheckCompatibilityOfConstraints = 0;
  unsigned char _ForceLastLevel = 0;
  QelSoftwareConfiguration* _Configuration = nullptr;
  int _SmoothingLevel = 0;
  int _XScaleLevel = 0;
  // Inputs.
  QelMathSetOfPointsND* _InputPoints = nullptr;
  QelCldScan* _ScanToSmooth = nullptr;
  QelFrFSmoothingParamType _ParamType = QelFrFParamChord;
  int _NbPoints = 0;
  // The initial pair 1 and 0 describes an empty range, as last - first + 1 gives 0 points.
  int _FirstIndex = 1;
  int _LastIndex = 0;
  std::vector<QelMathPoint> _Points;
  // Holds constraint kinds from -1 to 2. Here 0 already imposes the position, so it must not be
  // used to mean "no constraint".
  std::vector<int> _Continuity;
  std::vector<double> _Parameters;
  unsigned char _ImposedParameters = 0;
  // The vectors are held by pointer so that a point can have none; test an entry before
  // dereferencing it.
  std::vector<std::unique_ptr<QelMathVector>> _Tangents;
  std::vector<std::unique_ptr<QelMathVector>> _CurvatureVectors;
  std::vector<double> _TangentNorms;
  std::vector<double> _Curvatures;
  // Keeps imposed directions apart from computed ones, so that an estimate is not mistaken for a
  // constraint of the caller.
  std::vector<unsigned char> _CallerTangent;  // the vector is the caller's, not an estimate
  std::vector<unsigned char> _CallerCurvature;
  std::unique_ptr<QelFrFNurbsMultiForm> _InterpolMultiForm;
  QelCurve* _InterpolCurve = nullptr;
  // Options.
  int _Degree = 5;
  int _MaxDegree = 5;
  unsigned char _FixedDegree = 0;
  double _TolSmoothing = 0.1;
  // Follows `QelFrFTestOfConvergence`: the initial 0 compares the mean deviation, so single points
  // may lie beyond the tolerance unless the test is set to 1. The engine reads its own test number
  // the same way.
  int _ConvergenceTest = 0;
  int _SlideIterations = 5;
  // A curve of 64 arcs has 63 interior knots, so a list of cuts must be one shorter than the
  // number of arcs.
  int _MaxArcs = 64;
  int _InternalContinuity = 3;
  unsigned char _MaxArcsImposed = 0;
  unsigned char _MaximumSymmetry = 0;
  unsigned char _ReverseMode = 0;
  // Detection is off at first. Its tolerance and radius bounds are separate from `_TolSmoothing`,
  // so changing the smoothing tolerance leaves them alone.
  unsigned char _FindPrimitives = 0;
  double _TolForCanonicDetection = 0.05;
  double _RMin = 1;
  double _RMax = 100;
  unsigned char _ImposedCutting = 0;
  unsigned char _CuttingUntilReachTolerance = 0;
  unsigned char _CuttingByCurvatureAnalysis = 0;
  // The initial 1 is `QelFrFCuttingUniform`.
  int _CuttingOption = 1;
  QelRawCollint _ListOfImposedCutting;
  QelRawCollint _ListOfGeomCutting;
  // One list per result curve, whereas the geometric cuts are a single list for the whole scan.
  // Curves are numbered from 1 in `GetParametricCuttingpoints`.
  std::vector<QelRawCollint> _ListOfParamCutting;
  QelRawCollint _ListOfConstraints;
  // Results.
  int _Status = 0;
  int _NbResultCurves = 0;
  // Concerns the array alone: the curves belong to the factory whatever its value. Once the array
  // is handed over, the operator must not free it.
  unsigned char _OwnsResult = 1;
  QelCurve** _ResultCurves = nullptr;
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> _MultiForms;
  double _MaxDeviation = 0;
  double _MeanDeviation = 0;
  // Starts at 1, a valid point number, although `_Deviations` is still empty; the index is
  // meaningful only after a run.
  int _IndexOfMaxDeviation = 1;
  std::vector<double> _Deviations;
};

}  // namespace galvorn
