#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/numerics/solver/explicit_interpolation.h"
#include "segment_checker.h"

namespace galvorn {

class QelGeoFactory;
class QelMathSetOfPointsND;
class QelVyrProgressBar;

/// The samples of one `Run`, kept in the caller's four sets (parameters, points, first and second
/// derivatives): storage slots, and the position map that orders them by parameter. Positions are
/// what segments refer to; inserting or removing moves every later boundary and cursor.
struct QelMathExplicitSampleStore;
/// The segments of one `Run`: entry k ends at boundary k and holds that segment's length and
/// quality; entry 0 starts the chain.
struct QelMathExplicitSegmentList;

/// Turns a vectorial function of one parameter into a chain of quintic Hermite segments within a
/// tolerance, keeping every evaluated sample so that no evaluation is repeated. A segment between
/// two samples is accepted when the quintic built on their data reproduces the function at check
/// samples inside it.
///
/// The output is parametrised by the running sum of segment lengths (a mean block arc length),
/// and its derivatives are normalised to it. Declared discontinuities become zero-length segments
/// between two samples at the same parameter, one with the limits from each side.
class QelMathExplicitInterpolStoredData : public QelMathExplicitInterpol {
 public:
  /// `range` (start and end of the function parameter) is borrowed and may be null.
  QelMathExplicitInterpolStoredData(QelGeoFactory* model, QelSoftwareConfiguration* configuration,
                                    int n, const QelMathVectorialFunctionX* function,
                                    const double* range, const QelTolerance& tolerance,
                                    double squaredTolerance);
  ~QelMathExplicitInterpolStoredData() override;

  /// The platform's run on given parameters stays callable beside this one.
  using QelMathExplicitInterpol::Run;

  /// Starts from the parameters of the first segmentation; the five other sets are outputs, of
  /// equal counts at the end, by rising parameter.
  virtual void Run(const QelMathSetOfPointsND& parameters,
                   QelMathSetOfPointsND& interpolationParameters, QelMathSetOfPointsND& points,
                   QelMathSetOfPointsND& firstDerivatives, QelMathSetOfPointsND& secondDerivatives,
                   QelMathSetOfPointsND* functionParameters);

  /// 0, or 4 when a segment had to be accepted at its minimum length.
  virtual int GetMarchingDiagnostic() const { return _Diagnostic; }
  /// Whether the last run accepted a segment at its least step although its check samples lay
  /// beyond the tolerance: there the result is not held to it.
  bool IsLeastStepPastTolerance() const { return _LeastStepPastTolerance; }
  /// Kept when 0, 1 or 2.
  virtual void SetCheckLevelOption(int option);
  virtual void SetMinLength(double length);
  virtual void SetMinParamStep(double step);
  /// Where the last run accepted a segment at its least step past the tolerance, runs again on the
  /// same sets with the least length and parameter step divided by `factor`, also below the
  /// ten-thousandth of the range that the setters keep. A run that fails leaves the sets and the
  /// diagnostics of the last one; either way the least steps are given back. An interrupt of the
  /// progress bar is not a failure: it reaches the caller.
  void RunAgainWithShorterLeastSteps(double factor, const QelMathSetOfPointsND& parameters,
                                     QelMathSetOfPointsND& interpolationParameters,
                                     QelMathSetOfPointsND& points,
                                     QelMathSetOfPointsND& firstDerivatives,
                                     QelMathSetOfPointsND& secondDerivatives,
                                     QelMathSetOfPointsND* functionParameters);

  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration);
  void SetProgressBar(QelVyrProgressBar* bar);
  /// Kept when positive.
  void SetMaxNbSegments(int count);
  void SetDiscontinuities(const QelRawColldouble& parameters);
  void SetImposedParameters(const QelRawColldouble& parameters) { _Imposed = parameters; }
  void SetExtraParameters(const QelRawColldouble& parameters) { _Extra = parameters; }
  void SetDiscontinuitySelection(bool on) { _DiscontinuitySelection = on ? 1 : 0; }
  void SetBlockTypes(const int* types, const double* weights);
  void SetTypeOneBlocksOnly() { _Checker.SetTypeOneBlocksOnly(); }
  void SetFourComponentBlocks() { _Checker.SetFourComponentBlocks(); }
  void SetKeepParametrization(bool keep) { _Checker.SetKeepParametrization(keep); }
  void SetDerivativeCheck(bool check) { _Checker.SetDerivativeCheck(check); }
  void SetAngularBlockWeight() { _Checker.SetAngularBlockWeight(); }
  void SetWholeInnerPoles() { _Checker.SetWholeInnerPoles(); }
  void SetSectionsAtOneParameter() { _Checker.SetSectionsAtOneParameter(); }
  void KeepExpandedDistances() { _Checker.KeepExpandedDistances(); }
  void SetDeviationScale(double scale) { _Checker.SetDeviationScale(scale); }
  /// The discontinuity segments of the last run, numbered from 1, and their kinds (1 confirmed).
  void GetDiscontinuitySegments(QelRawCollint& indices, QelRawCollint& kinds) const;

 protected:
  /// Answered whatever the arguments; nothing here calls it.
  double GetSafetyFactor() const override { return 10.0; }

  using Store = QelMathExplicitSampleStore;
  using Segments = QelMathExplicitSegmentList;

  // The merge of the first segmentation: the merged parameters and points, and the positions of
  // the imposed parameters among them.
  void InitDataForRun(const QelMathSetOfPointsND& parameters, QelMathSetOfPointsND& points,
                      std::vector<double>& merged, std::vector<int>& imposedPositions);
  struct FirstSegmentation;
  void DropExtraNearInput(FirstSegmentation& lists) const;
  void FitImposedToRange(FirstSegmentation& lists) const;
  void TakeImposedPoints(FirstSegmentation& lists) const;
  void MergeLists(const FirstSegmentation& lists, QelMathSetOfPointsND& points,
                  std::vector<double>& merged) const;
  void EvaluatePoint(double t, double* f) const;
  void KeepBoundaries(Store& store, Segments& segments, QelMathSetOfPointsND& interpolation) const;
  void OrderByPosition(Store& store) const;
  void TraceError(const char* text) const;
  [[noreturn]] void RaiseMarchingError() const;
  /// Raises 0x20008 "tolerance", with the tolerance, the least one and the coordinates' reach.
  [[noreturn]] void RefuseTolerance(double least, double reach) const;

  // Samples.
  void EvaluateTo(Store& store, int position, int order, int side = 0) const;
  double SegmentLength(Store& store, Segments& segments, int p, int q, bool withDerivatives) const;
  int Locate(const Store& store, double t, int from, int to, int direction) const;
  int ZoneRule(const Store& store, int candidate, int from, int to) const;

  // Checks and the step search.
  void PlantCheckSamples(Store& store, Segments& segments, int level);
  double QualitySegment(Store& store, Segments& segments, double length, int order);
  double PeakBetweenChecks(Store& store, Segments& segments, std::uint64_t ends, double length,
                           int order, double limit);
  double CheckSegment(Store& store, Segments& segments, double referenceStep, double& length,
                      double& quality);
  void OptimiseStoredLength(Store& store, int s, int e, double& length) const;
  void MarchStep(Store& store, Segments& segments, int& current, double steps[2]);
  struct StepSearch;
  bool StepOneDirection(Store& store, Segments& segments, int direction, int anchor, int target,
                        double& step, int& accepted, double& length, double& quality);
  void FirstTrial(Store& store, StepSearch& search, int anchor, int target, double step) const;
  void SecondLevelTrial(Store& store, StepSearch& search) const;
  void CheckCandidate(Store& store, Segments& segments, StepSearch& search, double step);
  bool NextCandidate(Store& store, Segments& segments, StepSearch& search, double& step,
                     int iteration);
  void AcceptAtLeastLength(Store& store, Segments& segments, StepSearch& search);
  void Opti3(Store& store, Segments& segments, int k, const double steps[2]);
  void RebalanceLastTwo(Store& store, Segments& segments, int k, const double steps[2]);
  void MarchAll(Store& store, Segments& segments, const std::vector<int>& firstSegmentation);
  void InterpolatePoints(Store& store, Segments& segments);
  void ReinterpolateGlobally(Store& store, Segments& segments);

  // Declared discontinuities.
  void PreprocessDiscontinuities(double low, double high);
  void InsertZoneSamples(Store& store, Segments& segments);
  int SelectSegmentWithDiscontinuity(Store& store, Segments& segments, int first, int last);
  void InsertDiscontinuitySegment(Store& store, Segments& segments, int k, double d);

  QelGeoFactory* _Model;
  QelFrFConfiguration _Configuration;
  int _Level = 0;
  const QelMathVectorialFunctionX* _Function;
  QelMarchingSegmentChecker _Checker;
  double _MinLength;
  double _MinParamStep;
  double _Resolution;
  int _MaxSegments = 2000;
  int _Diagnostic = 0;
  bool _TooManySegments = false;
  bool _MinimumAccepted = false;
  bool _LeastStepPastTolerance = false;
  bool _Interrupted = false;  // the progress bar's interrupt was thrown in the last run
  const double* _Range;
  double _BracketRatio = 0.95;
  double _LengthFloor;
  double _LengthRatio = 10.0;
  int _SubdivisionMode = 0;
  int _SubdivisionCount = 1;
  int _LoopMode = 2;
  int _CheckLevels = 0;
  int _SingleLevel = 0;
  int _CheckLevelOption = 0;
  int _QualityLevels = 3;  // the level count that the step search sets for `QualitySegment`
  bool _PreprocessingDone = false;
  QelRawColldouble _Discontinuities;
  QelRawColldouble _ZoneHalfWidths;
  QelRawCollint _DiscontinuityTypes;
  QelRawCollint _DiscontinuityKinds;
  int _DiscontinuitySelection = 1;
  QelRawColldouble _Imposed;
  QelRawColldouble _Extra;
  std::vector<double> _Work;  // evaluation scratch: several vectors of n
  // The check samples of the segment in `QualitySegment`: parameter and deviation ratio.
  std::vector<std::pair<double, double>> _Checked;
  QelVyrProgressBar* _ProgressBar = nullptr;
  double _Epsilon;              // E: parameter differences at most this are zero
  double _SquaredEpsilon;       // e0
  double _DiscontinuityOffset;  // ez
};

}  // namespace galvorn
