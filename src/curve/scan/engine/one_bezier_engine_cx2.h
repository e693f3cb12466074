#pragma once

#include <memory>
#include <vector>

#include "curve/scan/fitting/constraint_grid.h"
#include "galvorn/core/small_array.h"
#include "galvorn/curve/scan/one_bezier_engine.h"
#include "galvorn/platform/base/return_manager.h"
#include "galvorn/platform/multiform/multiform.h"

namespace galvorn {

class QelFrFOneArcFitResult;
class QelTolerance;

/// The one-Bezier engine. Positions count from 1 in the range, as the cut list does; the sets'
/// points are read at absolute index - 1.
class QelFrFLissByOneBezierCx2 : public QelFrFLissByOneBezier {
 public:
  QelFrFLissByOneBezierCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                           int setCountA, int setCountB, QelMathSetOfPointsND** sets,
                           int firstIndex, int lastIndex, int** orders, double* parameters,
                           int degree, double tolerance, int slideIterations);
  ~QelFrFLissByOneBezierCx2() override;

  void Run() override;
  void SetDegree(int degree) override;
  void SetMaxDegree(int degree) override;
  void SetParameters(double* parameters) override { _Parameters = parameters; }
  void SetTolerance(double tolerance, int test) override;
  void SetSecondTolerance(double tolerance, int test) override;
  void SetSlideIterations(int count) override { _SlideIterations = count; }
  void SetTangents(QelMathVector** tangents) override;
  void SetCurvatures(QelMathVector** curvatures) override;
  void ResetConstraint(int set, int index) override;
  void SetPointConstraint(int set, int index) override;
  void SetTangentConstraint(int set, int index, const QelMathVector& tangent,
                            double factor) override;
  void SetCurvatureConstraint(int set, int index, const QelMathVector& curvature) override;
  void SetTangentDirectionConstraint(int set, int index, const QelMathVector& tangent,
                                     double factor) override;
  void SetRange(int firstIndex, int lastIndex) override;
  void SetMaxNumberOfArcs(int arcs, int continuity) override;
  void SetSymmetricCutting() override { _SymmetricCutting = 1; }
  void SetCuttingUntilReachTolerance(unsigned char cutting) override {
    _CuttingUntilTolerance = cutting;
  }
  void SetKnots(int count, const double* knots, const int* multiplicities) override;
  void SetNumberOfKnots(int option, int count) override;
  void SetKnotFilter(unsigned char filter) override { _KnotFilter = filter; }
  void SetImposedTangentNorms(double start, double end) override;
  void SetEndTangentScaling(unsigned char start, unsigned char end) override;
  void ResetCuttingPoints() override { _Cuts.RemoveAll(); }
  void Reserved() override {}
  void SetPointSet(int set, QelMathSetOfPointsND* points, int* orders) override;
  void SetActivePoints(const QelRawCollint& positions) override;
  void SetReverseMode(unsigned char reverse) override { _ReverseMode = reverse; }
  void SetImposedConstraintIndices(const QelRawCollint& indices) override {
    _ImposedConstraintIndices = indices;
  }
  void GetSolution(int set, int& dimension, int& degree, int& poleCount, double*& poles,
                   int& knotCount, double*& knots, int*& multiplicities) override;
  double GetDeviation(int position) override;
  double GetMaxDeviation() override { return _MaxError; }
  double GetAverageDeviation() override { return _MeanDeviation; }
  int GetIndexMaxDeviation() override { return _IndexMaxDeviation; }
  void GetParameters(double*& parameters) override;

  // The cutting and knot placement, shared by the passes.
  void UpdateKnotsVector(const QelRawCollint& positions);
  /// The knots kept when each arc holds more than q points; the cuts follow them.
  void FilterKnots(int count, const double* parameters, int knotCount, const double* knots,
                   const int* multiplicities, int q, int& newCount, std::vector<double>& newKnots,
                   std::vector<int>& newMultiplicities);
  /// Places `count` knots by the option; a count of 0 when it cannot.
  void ComputeKnots(int option, int count, int& knotCount, std::vector<double>& knots,
                    std::vector<int>& multiplicities);
  /// The fit on the knots with a search on their number; `ok` when within tolerance.
  void CuttingUtility(bool tangentNorms, int interiorKnots, bool& ok);
  double PercentWithinTolerance() const;

 private:
  friend struct EnginePass;

  /// The solution being kept while another is tried.
  struct Solution {
    QelFrFNurbsMultiForm result;
    double maxError = -99;
    double mean = -99;
    int index = 1;
    std::vector<double> deviations;
    std::vector<double> parameters;  // those the curve was measured at
    unsigned char oneArc = 0;        // which of the two results the deviations belong to
  };

  void Reinitialise();
  void RebuildGrid();
  const QelTolerance* FactoryTolerance() const;
  /// The constraint setters' common part: that record's flags and the set's order.
  bool PrepareRecord(int set, int index, int& position);
  /// Raises 0x20008 unless the tangent, and its factor where it is kept, are finite.
  void RequireFiniteTangent(int position, const QelMathVector& tangent, double factor) const;
  void StoreRecord(int set, int position, const QelFrFConstrainedPointSet& record, int order,
                   bool addCut);
  QelMathPoint SetPoint(int set, int position) const;
  int AddCutConditions(int position, bool tangentNorms);
  int CountConditions(bool tangentNorms) const;
  void NormaliseParameters();
  void UseRawParameters();
  void ScaleData(double factor);
  void RebuildScaledResult(double factor);
  /// A copy of the working parameters, empty without.
  std::vector<double> FittedParameters() const;
  void KeepFittedParameters(const std::vector<double>& fitted);
  bool WithinTolerance(double maxError, double mean) const;
  double TestValue(double maxError, double mean) const {
    return _ConvergenceTest == 1 ? maxError : mean;
  }
  Solution Save() const;
  void Restore(const Solution& solution);
  /// The largest and the mean deviation of the active points of a fit.
  void MeasureActive(const QelFrFOneArcFitResult& fit, double& maxError, double& mean) const;
  void StoreDeviations(const QelFrFOneArcFitResult& fit, bool activeOnly);
  void KeepParameters();
  void PutBackParameters();

  // The passes.
  void MainPass(bool tangentNorms);
  void EarlierMainPass(bool tangentNorms);
  void PreparePass(bool current, bool tangentNorms);
  void OneArcBounds(bool current, int& low, int& high) const;
  /// Fits one arc of degree g; null after a platform error.
  std::unique_ptr<QelFrFOneArcFitResult> FitOneArc(int degree, bool tangentNorms);
  bool OneArcSearch(bool tangentNorms, int low, int high);
  void EarlierOneArcSearch(bool tangentNorms, int low, int high);
  bool LineCheck(const QelFrFNurbsMultiForm& result, double& maxError, double& mean,
                 std::vector<double>* deviations, int* index) const;
  void ReplaceBySingleArc(bool tangentNorms);
  void ReduceInReverseMode(bool tangentNorms);
  void ExtremityCheck(bool tangentNorms);
  void FitOnKnots(bool tangentNorms, int count, const QelRawCollint& indices,
                  const std::vector<double>& values, bool& ok);
  // The steps of `FitOnKnots`.
  bool PolesExceedConditions(const std::vector<int>& ranks, int rankCount, bool tangentNorms);
  void ArcDegreeRange(int& low, int& high) const;
  bool FitArcsOfDegree(int g, const std::vector<double>& knots, bool tangentNorms, int high,
                       bool& stored, bool& within);
  // The steps of `CuttingUtility` and `ComputeKnots`.
  bool PlaceCuttingKnots(int interiorKnots);
  void HierarchicalKnots(std::vector<double>& values, QelRawCollint& ranks) const;
  void FewestKnotsWithinTolerance(bool tangentNorms, const QelRawCollint& ranks,
                                  const std::vector<double>& values);
  bool KnotsByDensity(int option, int count, std::vector<double>& knots) const;
  void RefineCutting();
  void RefineAtTolerance(double tolerance);
  void CuttingUntilTolerance(bool tangentNorms);
  void AdjustShortArcs();
  void KnotsFromCuts(int interiorMultiplicity);
  bool HasInteriorImposedConstraint() const;
  void SymmetricStep(int& count, std::vector<double>& knots, std::vector<int>& multiplicities);

  QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration;
  std::vector<QelMathSetOfPointsND*> _Sets;
  int _FirstIndex;
  int _LastIndex;
  std::vector<int*> _Orders;
  double* _Parameters;
  int _Degree;
  double _Tolerance;
  double _SecondTolerance;
  int _SlideIterations;
  int _SetCountA;
  int _SetCountB;
  int _SetCount;
  int _PointCount;
  double _MaxError = -99.0;
  double _MeanDeviation = -99.0;
  int _IndexMaxDeviation = 1;
  std::vector<QelMathVector*> _Tangents;
  std::vector<QelMathVector*> _Curvatures;
  QelFrFNurbsMultiForm _OneArcResult;
  QelFrFNurbsMultiForm _MultiArcResult;
  std::unique_ptr<QelFrFDoubleArray> _WorkingParameters;
  std::unique_ptr<QelFrFConstraintGrid> _Grid;
  QelRawCollint _Cuts;
  unsigned char _Reinitialise = 0;
  int _KnotCount = 2;
  std::vector<double> _Knots;
  std::vector<int> _Multiplicities;
  int _NbreOfImposedContraintes = 2;
  unsigned char _FixedDegree = 0;
  unsigned char _OneArc = 1;
  int _CuttingOption = 1;
  unsigned char _KnotCountImposed = 0;
  int _ConvergenceTest = 0;
  unsigned char _KnotFilter = 0;
  double _StartTangentFactor = 1.0;
  double _EndTangentFactor = 1.0;
  unsigned char _TangentNorms = 0;
  unsigned char _StartTangentScaling = 0;
  unsigned char _EndTangentScaling = 0;
  unsigned char _HasSolution = 0;
  std::vector<double> _Deviations;
  unsigned char _CuttingUntilTolerance = 1;
  int _MinPointsPerArc = 4;
  int _MaxArcs = 64;
  int _InternalContinuity = 3;
  unsigned char _MaxArcsSet = 0;
  unsigned char _SymmetricCutting = 0;
  int _DegreeInUse = 0;
  QelRawCollint _ActivePoints;
  std::vector<int> _ActiveFlags;
  int _Level;
  int _MaxArcsMode;
  int _ExtremityCheck;
  int _InternalConstraintsMode;
  int _CompatibilityCheck;
  int _MaximumDegree = 21;
  unsigned char _ReverseMode = 0;
  const QelTolerance* _ModelTolerance;
  double _Scale;
  unsigned char _Scaled = 0;
  QelRawCollint _ImposedConstraintIndices;
  unsigned char _ForcedLastLevel = 0;
  QelReturnManager _ReturnManager;
  /// The working parameters of the fit last stored: a fit that is tried and dropped has
  /// rewritten them.
  std::vector<double> _StoredParameters;
};

}  // namespace galvorn
