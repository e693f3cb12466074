#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/math/interval.h"
#include "sweep/coupling/imposed_points_coupling.h"

namespace galvorn {

class QelFunctionDevelop;
class QelTolerance;

/// A candidate mapping of the developable coupling: points (s1, s2) in arc length, each with a
/// flag (0 free, 1 converged, 2 on a domain border), the criterion, its gradient and the Newton
/// step.
class QelMappingChain {
 public:
  QelMappingChain(const QelTolerance* tolerance, int capacity, int dimension);
  virtual ~QelMappingChain() = default;
  QelMappingChain(const QelMappingChain&) = default;
  QelMappingChain& operator=(const QelMappingChain&) = default;

  /// Keeps the points held; new ones are zero.
  void Grow(int capacity);
  int GetCount() const { return _Count; }
  void SetCount(int count) { _Count = count; }
  int GetCapacity() const { return _Capacity; }

  double* Point(int k) { return &_Coordinates[k * _Dimension]; }
  const double* Point(int k) const { return &_Coordinates[k * _Dimension]; }
  int& Flag(int k) { return _Flags[k]; }
  int Flag(int k) const { return _Flags[k]; }
  double& Value(int k) { return _Values[k]; }
  double Value(int k) const { return _Values[k]; }
  /// The gradient (2), then the Newton step (2).
  double* Derivatives(int k) { return &_Derivatives[k * 4]; }
  const double* Derivatives(int k) const { return &_Derivatives[k * 4]; }
  /// Drops point k; the later points move down.
  void RemovePoint(int k);

 private:
  const QelTolerance* _Tolerance;
  std::vector<double> _Coordinates;
  std::vector<int> _Flags;
  std::vector<double> _Values;
  std::vector<double> _Derivatives;
  int _Capacity;
  int _Dimension;
  int _Count = 0;
};

/// The settings of one convergence run.
struct QelMappingConvergenceSettings {
  virtual ~QelMappingConvergenceSettings() = default;
  double initialStep = 0.0;
  double stepFactor = 0.5;
  double outsideLimit = 100.0;  ///< percent
  double moveLimit = 100.0;     ///< percent
  double displacementTolerance = 0.0;
};

/// What one convergence run reports.
struct QelMappingConvergenceReport {
  virtual ~QelMappingConvergenceReport() = default;
  int iterations = 0;
  int exitCode = 0;
  double smallestStep = 0.0;
  double largestStep = 0.0;
  double largestDisplacement = 0.0;
};

/// Two guides matched along rulings that are as developable as possible (type 4).
///
/// It computes a monotone chain of pairs (s1, s2) of arc lengths along which the criterion
/// `QelFunctionDevelop` is near zero, and gives its inner pairs to the imposed-points coupling it
/// derives from, and its end pairs as limits. Three solvers: relaxation (the default), a path over
/// a grid refined under a log barrier, and a particle-swarm path search.
class QelMappingDevelop : public QelFrFImposedPointsCoupling {
 public:
  /// Exactly two guides.
  QelMappingDevelop(const QelFrFObject& owner, int n, QelFrFCompositeCurve* const* guides,
                    QelFrFCompositeCurveMapping* const* mappings);
  ~QelMappingDevelop() override;

  /// Mode 1 relaxation, 2 particle swarm. Per end: 0 no condition, 2 both searches, otherwise the
  /// end of `heldGuides[e]` stays. Answers 1, or mode - 1 for a refused mode.
  int SetMappingOptions(int mode, const int* endKinds, const int* heldGuides) override;
  /// Runs the solver, applies its mapping and answers the common length scale.
  double ComputeMapping() override;

  QelFunctionDevelop* GetFunction() const { return _Function.get(); }
  const QelMathInterval& GetMappingDomain(int i) const { return _Domains[i]; }
  int GetNbMappingPoints() const { return _NbPoints; }
  int GetChosenSolution() const { return _ChosenSolution; }

  void RunRelaxation();
  void RunGridPathFinder();
  void RunParticleSwarm();
  void ComputeEndConditions();
  /// points: N pairs (s1, s2).
  int ApplyMapping(const double* points);

  // The steps of the relaxation.
  bool BuildTrivialMapping();
  bool ComputeInitialMapping(QelMappingChain* chain);
  bool ComputeMappingCheck(QelMappingChain* chain, bool& valid);
  bool MakeMonotone(QelMappingChain* chain);
  bool ComputeInflectionRate(const QelMappingChain* chain, double* rate) const;
  void ScanValleys(QelMappingChain* chain, QelRawCollint& starts, QelRawCollint& ends);
  void DetectValleys(QelMappingChain* chain, QelRawCollint& starts, QelRawCollint& ends);
  bool StraightenBetween(QelMappingChain* chain, int i, int j, bool widen, bool removeInner);
  bool OpenSegmentToClearance(QelMappingChain* chain, int i, int j, int sides);
  bool IsSpacingValid(const QelMappingChain* chain, int i, int j) const;
  void RemoveChainPoint(QelMappingChain* chain, int k);
  bool ComputeRulingData(const double* point, double* ratios, double* rulingLength) const;
  void DumpMapping(const QelMappingChain* chain) const;

  // The convergence engine.
  bool Converge(QelMappingChain* chain, int mode, QelMappingConvergenceReport* report,
                const QelMappingConvergenceSettings* settings, const double* guideSteps);
  void MoveChain(const QelMappingChain& from, QelMappingChain& to, double h);
  void ComputeNewtonStep(double f, const double* gradient, double* step) const;
  /// Raises `QelVyrnull` and leaves h0 when every Newton step is negligible.
  void ComputeInitialStep(const QelMappingChain* chain, const double* guideSteps, double* h0) const;
  bool CheckChainInDomain(const QelMappingChain* chain, double h) const;
  static double SubVectorNorm(int first, int length, const double* v);
  /// Value, gradient and Newton step of point k.
  void EvaluatePoint(QelMappingChain* chain, int k) const;

 private:
  struct ModeOneCounts;
  bool ConvergeStepMonotone(QelMappingChain& base, QelMappingChain& trial, double& best);
  bool ConvergeStepParticles(QelMappingChain& base, QelMappingChain& trial,
                             const QelMappingConvergenceSettings& settings, bool& done);
  bool InitialMiddleLoop(QelMappingChain* chain, const QelMappingConvergenceSettings& settings);
  bool InitialExtremityLoop(QelMappingChain* chain, const QelMappingConvergenceSettings& settings);
  void ComputeFinalMapping(bool& finalDone);
  double MeanValue(const QelMappingChain* chain) const;
  bool PointSide(const QelMappingChain* chain, int k) const;
  double HMin() const;
  double Epsilon() const;
  std::vector<double> SortedCoordinates(const QelMappingChain* chain, int guide) const;
  void RemoveEntry(std::vector<std::vector<double>>& lists, int guide, int position, int& count);
  double FindEndZero(int end, int searchedGuide, double held) const;
  void RunMappingOfPath(const std::vector<double>& path, int count, bool mirrored);

  const QelTolerance* _ToleranceObject;
  std::unique_ptr<QelFunctionDevelop> _Function;
  int _SolverMode = 1;
  int _NbPoints = 0;
  int _Capacity = 0;
  double _FTol;
  double _GTol;
  double _DMin = 0.0;
  double _Clearance = 0.0;
  double _Lengths[2] = {0.0, 0.0};
  double _MeanLength = 0.0;
  std::vector<double> _GuideSteps;
  int _AcceptedSteps = 0;
  double _InitialInflection = 0.0, _FinalInflection = 0.0;
  double _InitialMean = 0.0, _FinalMean = 0.0;
  double _MaxDisplacement = 0.0;
  int _ChosenSolution = -1;
  std::unique_ptr<QelMappingChain> _Initial, _Final, _Trivial, _WorkD, _WorkE;
  int _EndOptions[2] = {-1, -1};
  QelMathInterval _Domains[2];
  QelMappingConvergenceReport _Reports[2];
  double _ReportsTolerance = 0.0;  ///< the displacement tolerance of the run in progress
  bool _LastStepMoved = true;
};

}  // namespace galvorn
