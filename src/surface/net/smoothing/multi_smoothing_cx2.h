#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/surface/net/multi_smoothing.h"

namespace galvorn {

class QelFrFLissByOneBezier;
class QelTolerance;

/// The conditions at one end of the range of one set.
struct SetEndData {
  double tangentNorm = 1.0;
  double tangentScale = 1.0;
  /// The component of the second derivative along the direction.
  double tangential = 0.0;
  /// Unit, except for an exact tangent, which is the derivative itself.
  QelMathVector direction;
  QelMathVector normal;
  double curvature = 0.0;
};

/// How far the points of the range lie from the curves of their sets: the largest distance, the
/// mean, the index of the farthest point in its set (from 1) and the largest of each set.
struct SmoothedSetsDeviations {
  double largest = 0.0;
  double mean = 0.0;
  int index = 0;
  std::vector<double> bySet;
};

/// Whether the length guard may take a candidate for all sets in place of the current curves:
/// every set that the current curves hold within the tolerance stays within it, and the farthest
/// point of all comes within the tolerance or no farther than it was.
bool GuardTakesCandidate(const SmoothedSetsDeviations& current,
                         const SmoothedSetsDeviations& candidate, double tolerance);

/// The multi-set smoothing over the one-Bezier engine. The sets are the caller's; the per-point
/// orders, tangents and second derivatives are the operator's, indexed by point index - 1, and the
/// engine reads them from the first point of the range on.
class QelFrFMultiSmoothingCx2 : public QelFrFMultiSmoothing {
 public:
  QelFrFMultiSmoothingCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                          QelMathSetOfPointsND** sets, int first, int last,
                          QelFrFSmoothingParamType type, int degree, int slideIterations, int a,
                          int b, double tolerance);
  QelFrFMultiSmoothingCx2(const QelFrFMultiSmoothingCx2&) = delete;
  QelFrFMultiSmoothingCx2& operator=(const QelFrFMultiSmoothingCx2&) = delete;
  ~QelFrFMultiSmoothingCx2() override;

  void Run() override;
  void SetConstraint(int set, int point, int order, QelMathVector* tangent, double tangentScale,
                     QelMathVector* normal, double curvature) override;
  void SetExactTangent(int set, int point, QelMathVector& vector) override;
  void SetEndTangentNorms(int set, double startNorm, double endNorm, double startTangential,
                          double endTangential) override;
  void SetEndWeights(double start, double end) override;
  int GetConstraint(int set, int point) override;
  QelMathVector GetTangentVect(int set, int point) override;
  QelMathVector GetCurvatureVect(int set, int point) override;
  void EvalResultDerivatives(int set, int point, QelMathVector& tangent,
                             QelMathVector& second) override;
  void SetIndexRange(int first, int last) override;
  void SetDegree(int degree) override;
  void SetMaxDegree(int degree) override;
  void GetIndexRange(int& first, int& last) override;
  void GetTolerance(double& tolerance) override { tolerance = _Tolerance; }
  void SetParameters(double* parameters) override;
  void SetParametrization(int type, double exponent) override;
  void SetCuttingOption(int option) override { _CuttingOption = option; }
  void SetReferenceCurve(QelCurve* curve, int orientation) override;
  void ImposedCuttingPoints(bool imposed, QelRawCollint& indices, bool knotFilter) override;
  void ImposedKnots(bool imposed, int n, double* knots, int* multiplicities, double* endKnots,
                    int* endMultiplicities) override;
  void CuttingUntilReachTolerance(bool on) override { _CuttingUntilTolerance = on; }
  void ReservedOperation() override {}
  void SetTolerance(double tolerance, int test) override;
  void SetSecondTolerance(double tolerance, int test) override;
  void SetSlideIterations(int count) override { _SlideIterations = count; }
  void SetClosed(int set, bool closed) override;
  void ReplacePointSet(int set, QelMathSetOfPointsND* points, int* orders, QelMathVector* tangents,
                       QelMathVector* seconds) override;
  QelNurbsCurve* GetResult(int set) override;
  QelFrFNurbsMultiForm* GetInterpolatingMultiForm(int set) override;
  double GetMaxDeviation() override { return _MaxDeviation; }
  double GetAverageDeviation() override { return _MeanDeviation; }
  int GetIndexMaxDeviation() override { return _IndexMaxDeviation; }
  void GetParametrization(double*& parameters) override;
  void SetReservedCounts(int first, int second) override;

  // The computations.

  /// The common parameters of the range: steps over all coordinates of all sets by the type.
  void ComputeParameters();
  /// The cubic through (at most 25 of) the points of the range of set s (from 0), and its length,
  /// when it has none or the parameters changed.
  void ComputeInterpolation(int s);
  /// The Bezier on [t0, t1] of ns start and ne end conditions (point, tangent, second derivative).
  QelFrFNurbsMultiForm* ComputePolynomialBezier(double t0, double t1, int ns, int ne,
                                                const QelMathPoint& p0, const QelMathVector& t0v,
                                                const QelMathVector& a0, const QelMathPoint& p1,
                                                const QelMathVector& t1v,
                                                const QelMathVector& a1) const;
  /// The curvature and unit principal normal of the derivatives; 0 and zero when straight.
  void ComputeCurvature(const QelMathVector& d1, const QelMathVector& d2, double& curvature,
                        QelMathVector& normal) const;
  /// The results from the engine's solution, and its deviations.
  void ComputeSolution();
  /// Replaces results that grew much longer than their interpolating curves.
  void ComputeSolutionBis();

 private:
  /// Gives back the engine and the reference on the configuration.
  void ReleaseAll();
  bool CheckSet(int set) const;
  bool CheckPoint(int set, int point) const;
  const QelTolerance* Tolerance() const;
  /// The tolerance object of the multiforms made here.
  const QelTolerance* FormTolerance() const;
  void AllocatePerPointArrays(int points);
  /// Writes the parameters in place where the count allows.
  void StoreParameters(const std::vector<double>& values);
  /// The point tangents and second derivatives of the range from each interpolating curve.
  void TangentsFromInterpolations();
  void RebuildInterpolations();
  /// Hands the engine the per-point arrays from the first point of the range on.
  void HandArraysToEngine();
  void ApplyRangeChange();
  void ApplyEndConditions();
  void TwoPointRun();
  /// The end conditions read back from a first solution, then a second fit.
  bool SecondPass();
  /// The solution of set s (from 0) as a new multiform, raised to a fixed degree.
  std::unique_ptr<QelFrFNurbsMultiForm> EngineSolution(int s) const;
  double LengthOf(const QelFrFNurbsMultiForm& form) const;
  /// Where the results of all sets come from.
  enum class SetsSource { kCurrent, kSecondFit, kInterpolations };
  using MeasuredDeviations = SmoothedSetsDeviations;
  std::vector<SetsSource> SourcesAsked(
      double epsilon, std::vector<std::unique_ptr<QelFrFNurbsMultiForm>>& fresh) const;
  void TakeSource(SetsSource source, std::vector<std::unique_ptr<QelFrFNurbsMultiForm>>& fresh);
  /// The second fit's choice for all sets at once; false when nothing is replaced.
  bool ReplaceAllSets(double epsilon);
  /// The same choice, taken only where it brings the points no farther from their curves.
  void ReplaceAllSetsIfNearer(double epsilon);
  /// Null forms are skipped.
  MeasuredDeviations MeasureNearest(const std::vector<const QelFrFNurbsMultiForm*>& forms) const;
  /// The distances from the points of the range to their curves at the parameters that
  /// `GetParametrization` answers; the nearest points where there are none.
  MeasuredDeviations MeasureAtParameters(
      const std::vector<const QelFrFNurbsMultiForm*>& forms) const;
  /// The deviations answered: those measured on the results.
  void ReportMeasuredDeviations();
  /// The engine's parameters, as those of the curves answered: after a fit whose curves are taken.
  void KeepEngineParameters();
  /// The parameters of the curves answered, on the results' range, into one double per point of
  /// the range; false, writing nothing, without them.
  bool CopyAnsweredParameters(double* parameters) const;
  /// The fit's parameters of the range, written in place onto the results' parameter range.
  void CarryOntoResults(double* parameters) const;
  /// The parameters of the range carried from the reference curve through couplings, one for each
  /// coupling point off the interior knots; false, changing nothing, unless there is one per point.
  bool CarryParametersFromReference(const std::vector<double>& interior, const double* endKnots);

  QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration;
  QelMathSetOfPointsND** _Sets;
  int _First;
  int _Last;
  std::vector<double> _Parameters;
  /// Of the fit or the interpolations whose curves are answered; empty before.
  std::vector<double> _AnsweredParameters;
  bool _AnsweredByEngine = false;  ///< else the points' own, of the interpolating curves
  int _ParamType;
  double _Exponent = 0.25;
  int _Degree;
  bool _DegreeFixed = false;
  double _Tolerance;
  double _SecondTolerance;
  int _SlideIterations;
  int _B;
  int _A;
  int _N;
  int _Count;
  int _NumberOfPoints = 0;
  double _MaxDeviation = -99.0;
  double _MeanDeviation = -99.0;
  int _IndexMaxDeviation = 0;
  bool _ImposedCutting = false;
  int _NImposedKnots = 0;
  std::vector<double> _ImposedKnots;
  std::vector<int> _ImposedMultiplicities;
  int _CuttingOption = 2;
  std::vector<std::vector<int>> _Orders;
  std::vector<std::vector<QelMathVector>> _Tangents;
  std::vector<std::vector<QelMathVector>> _Seconds;
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> _Results;
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> _Interpolations;
  QelFrFLissByOneBezier* _Engine = nullptr;
  bool _KeepInterpolationsCurrent = false;
  bool _RangeChanged = false;
  bool _DegreeChanged = false;
  bool _ParametersReplaced = false;
  bool _ParametrizationChanged = false;
  /// The interpolating curves no longer match the points, the range or the parameters.
  bool _InterpolationsStale = false;
  std::unique_ptr<QelFrFNurbsMultiForm> _Reference;
  std::vector<double> _InterpolationLengths;
  int _ConvergenceTest = 1;
  int _SecondConvergenceTest = 1;
  int _ReservedCounts[2] = {1, 99};
  bool _KnotFilter = false;
  double _EndWeights[2] = {1.0, 1.0};
  bool _EndConditionsImposed = false;
  bool _StartDirectionKnown = false;
  bool _EndDirectionKnown = false;
  std::vector<SetEndData> _StartData;
  std::vector<SetEndData> _EndData;
  bool _StartTangentExact = false;
  bool _EndTangentExact = false;
  std::vector<bool> _Closed;
  bool _CuttingUntilTolerance = false;
  /// What the engine reads: each set's arrays from the first point of the range on.
  std::vector<int*> _EngineOrders;
  std::vector<QelMathVector*> _EngineTangents;
  std::vector<QelMathVector*> _EngineSeconds;
};

}  // namespace galvorn
