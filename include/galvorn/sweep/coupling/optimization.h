#pragma once

#include <vector>

namespace galvorn {

/// Minimises a function of n variables inside a box by particle swarm, in the constriction-factor
/// form: each particle is drawn towards its own best position and towards the best of a few
/// informants; the barycentre of the swarm may be tried once per generation.
///
/// A problem derives from it and writes `Evaluate`. Draws come from per-particle Park-Miller
/// generators seeded by a master generator, so the same settings give the same bits. A refused
/// setting leaves the former value and sets a status, which stays: every later `Minimize` writes
/// its message to the trace stream and answers it without evaluating.
class QelMathOptimization {
 public:
  enum OptimizationMethod { PSO = 0, DE = 1 };
  /// When the local bests are brought up to date: after the whole swarm moved, or after each
  /// particle.
  enum ModeUpdates { Synchronous = 0, Asynchronous = 1 };
  /// The step tried once per generation. Radial interpolation is not provided and changes nothing.
  enum Accelerator { RadialInterpolation = 0, Barycentre = 1 };

  explicit QelMathOptimization(int n);
  QelMathOptimization(const QelMathOptimization& other);
  QelMathOptimization& operator=(const QelMathOptimization& other);
  virtual ~QelMathOptimization();

  /// Writes into `f` the value at x, n coordinates. It must accept every point of the box.
  virtual void Evaluate(const double* x, double* f) = 0;

  int GetNumberOfVariables() const { return _NumberOfVariables; }
  /// A variable whose minimum exceeds its maximum, or with a bound that is not a finite number,
  /// keeps its former bounds (status 1). The bounds start at 0.
  void SetBounds(const double* xMin, const double* xMax);
  /// Above 0, or status 2. 20 at first.
  void SetPopulationSize(int count);
  /// Above 0, or status 3. 500 at first.
  void SetNumberOfGenerations(int count);
  /// From 1 to the population held now, or status 4. 3 at first.
  void SetNeighbourhoodSize(int count);
  /// The state of the master generator; 499911233 at first.
  void SetInitialSeed(int seed);
  /// Differential evolution is refused by `Minimize` (status 222).
  void SetMethod(OptimizationMethod method);
  void SetMode(ModeUpdates mode);
  /// Turns the acceleration on; nothing turns it off.
  void SetHybridization(Accelerator accelerator);
  /// An extra factor on every new velocity; 1 at first. A NaN or an infinity, here or in the stop
  /// value below, which would move every particle to NaN, raises `QelMathInputError` 0x20008 and
  /// changes nothing.
  void SetRatioOfConstrictionFactor(double ratio);
  /// A run stops once its best value is closer than `tolerance` to `value`.
  void SetStopValue(double value, double tolerance);
  /// Makes room for `count` starting particles, dropping earlier ones.
  void SetNumberOfSuggestedParticles(int count);
  /// Stores the next starting particle, n coordinates, while there is room. A coordinate that is
  /// not finite raises `QelMathInputError` 0x20008 and stores nothing.
  void SuggestParticle(const double* x);

  /// Writes the best position found into x and answers the status, 0 after a normal run. A second
  /// run starts from the swarm where the first ended.
  int Minimize(double* x);

 private:
  struct Swarm;

  void RunPSO(double* x);
  void InitializationPSO(Swarm& swarm, double* x);
  void GlobalBestUpdatePSO(Swarm& swarm, int i, const double* x);
  void Hybridization(Swarm& swarm, double* x);
  double Value(const double* x);

  int _NumberOfVariables;
  int _Method = 1;
  int _PopulationSize = 20;
  int _UpdateMode = 1;
  int _NumberOfGenerations = 500;
  int _NeighbourhoodSize = 3;
  int _MasterState = 499911233;
  int _DeclaredSuggestions = 0;
  int _Hybridization = 0;
  int _SuggestionsGiven = 0;
  int _RunCount = 0;
  int _Status = 0;
  int _Accelerator = 0;
  double _ConstrictionRatio = 1.0;
  double _StopValue = -1e9;
  double _StopTolerance = 0.0;
  std::vector<double> _LowerBounds;
  std::vector<double> _UpperBounds;
  std::vector<double> _Suggestions;     ///< particle after particle, n each
  std::vector<double> _FinalPositions;  ///< the swarm at the end of the last run, n each
};

}  // namespace galvorn
