/*
 * Minimises the function that Evaluate computes, within a lower and an upper bound per variable,
 * by moving a swarm of particles. The setters store the parameters or record an error code in
 * _Status, and Minimize refuses to run while that code is not 0. A run builds a Swarm, fills it in
 * InitializationPSO, then moves, evaluates and re-aims the particles generation by generation in
 * RunPSO. Throughout, x holds the best position found and swarm.best its value, so the two change
 * together. Final positions and the master generator state outlive a run and feed the next one.
 */
#include "galvorn/sweep/coupling/optimization.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"

namespace galvorn {

namespace {

constexpr int kModulus = 2147483647;  // 2^31 - 1

/// The Park-Miller minimal standard generator, by Schrage's factorisation in 32-bit integers:
/// state = 16807 state mod (2^31 - 1). Answers a draw in (0, 1].
double Draw(int& state) {
  constexpr int kMultiplier = 16807;
  constexpr int kQuotient = 127773;  // modulus / multiplier
  constexpr int kRemainder = 2836;   // modulus % multiplier
  // Splitting the state keeps both products within 32 bits: the first is at most 16807 * 127772 =
  // 2147464004. The difference can be negative, which the next line corrects. State 127773 gives 0
  // - 2836, and adding the modulus makes it 2147480811, exactly 16807 * 127773.
  state = kMultiplier * (state % kQuotient) - kRemainder * (state / kQuotient);
  if (state < 1) state += kModulus;
  return state * 4.656612875245797e-10;
}

// The constriction coefficient and the pulls towards the own best and the local best.
constexpr double kConstriction = 0.7298;
constexpr double kOwnWeight = 2.8;
constexpr double kLocalWeight = 1.3;

// Codes without a text, such as 222, answer null, so the caller has to test the result before
// printing it.
const char* StatusMessage(int status) {
  switch (status) {
    case 1:
      return "Error: XMax < XMin";
    case 2:
      return "Error: The number of particles must be purely positive";
    case 3:
      return "Error: The number of iterations must be purely positive";
    case 4:
      return "Error: The number of informants must be purely positive and lower than the number "
             "of particules";
    default:
      return nullptr;
  }
}

}  // namespace

/// The working data of one run: per particle its position X, velocity V, own best B with value FB,
/// local best L with value FL, current value F, generator state and informants, n or K each.
struct QelMathOptimization::Swarm {
  int n, count, informants, suggested;
  // Positions lie flat, one particle after the other: with n = 3, particle 2 owns the elements 6
  // to 8. X must stay declared ahead of V, B and L, because members are initialised in declaration
  // order and those three take their size from it.
  std::vector<double> X, V, B, L, F, FB, FL;
  std::vector<int> I, states;
  std::vector<double> centre;  ///< the barycentre of the hybridisation, n values
  double best = QeldoubleMax;

  Swarm(int variables, int particles, int neighbours, int suggestions)
      : n(variables),
        count(particles),
        informants(neighbours),
        suggested(suggestions),
        X(particles * variables),
        V(X.size()),
        B(X.size()),
        L(X.size()),
        F(particles),
        FB(particles),
        FL(particles),
        I(particles * neighbours),
        states(particles),
        centre(variables) {}

  double* Position(int i) { return &X[i * n]; }
};

// Both bounds start at 0, so until SetBounds is called every variable is held at 0.
QelMathOptimization::QelMathOptimization(int n)
    : _NumberOfVariables(n), _LowerBounds(n, 0.0), _UpperBounds(n, 0.0) {}

QelMathOptimization::QelMathOptimization(const QelMathOptimization& other) = default;
QelMathOptimization& QelMathOptimization::operator=(const QelMathOptimization& other) = default;
QelMathOptimization::~QelMathOptimization() = default;

// Each variable is judged by itself: a refused pair keeps its former bounds while the others are
// still stored. A later valid call does not clear the status.
void QelMathOptimization::SetBounds(const double* xMin, const double* xMax) {
  for (int i = 0; i < _NumberOfVariables; ++i) {
    // A bound that is no finite number is as unordered as a minimum above its maximum.
    if (std::isfinite(xMin[i]) && std::isfinite(xMax[i]) && xMin[i] <= xMax[i]) {
      _LowerBounds[i] = xMin[i];
      _UpperBounds[i] = xMax[i];
    } else {
      _Status = 1;
    }
  }
}

void QelMathOptimization::SetPopulationSize(int count) {
  if (count > 0)
    _PopulationSize = count;
  else
    _Status = 2;
}

void QelMathOptimization::SetNumberOfGenerations(int count) {
  if (count > 0)
    _NumberOfGenerations = count;
  else
    _Status = 3;
}

// The limit is the population size at the time of the call, so set the population first. Asking
// for 20 informants in a swarm of 10 records the error even if the swarm is enlarged afterwards.
void QelMathOptimization::SetNeighbourhoodSize(int count) {
  if (count >= 1 && count <= _PopulationSize)
    _NeighbourhoodSize = count;
  else
    _Status = 4;
}

void QelMathOptimization::SetInitialSeed(int seed) { _MasterState = seed; }

void QelMathOptimization::SetMethod(OptimizationMethod method) {
  if (method == PSO) _Method = 1;
  if (method == DE) _Method = 2;
}

void QelMathOptimization::SetMode(ModeUpdates mode) {
  if (mode == Synchronous) _UpdateMode = 1;
  if (mode == Asynchronous) _UpdateMode = 0;
}

// Any other value leaves the current setting as it is.
void QelMathOptimization::SetHybridization(Accelerator accelerator) {
  if (accelerator != RadialInterpolation && accelerator != Barycentre) return;
  _Accelerator = accelerator;
  _Hybridization = 1;
}

void QelMathOptimization::SetRatioOfConstrictionFactor(double ratio) {
  QelRequireFinite(ratio, "ratio", QelInputErrorClass::kMath);
  _ConstrictionRatio = ratio;
}

void QelMathOptimization::SetStopValue(double value, double tolerance) {
  QelRequireFinite(value, "value", QelInputErrorClass::kMath);
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kMath);
  _StopValue = value;
  _StopTolerance = tolerance;
}

// Declaring a number discards the suggestions given so far, and a negative number counts as 0.
void QelMathOptimization::SetNumberOfSuggestedParticles(int count) {
  _DeclaredSuggestions = std::max(count, 0);
  _SuggestionsGiven = 0;
  _Suggestions.assign(static_cast<std::size_t>(_DeclaredSuggestions) * _NumberOfVariables, 0.0);
}

// Suggestions beyond the declared number are ignored without an error.
void QelMathOptimization::SuggestParticle(const double* x) {
  if (_SuggestionsGiven >= _DeclaredSuggestions) return;
  for (int i = 0; i < _NumberOfVariables; ++i) {
    QelRequireFinite(x[i], "suggestion", QelInputErrorClass::kMath);
  }
  std::copy(x, x + _NumberOfVariables, &_Suggestions[_SuggestionsGiven * _NumberOfVariables]);
  ++_SuggestionsGiven;
}

int QelMathOptimization::Minimize(double* x) {
  // Informants beyond the swarm would be read from particles that do not exist.
  if (_NeighbourhoodSize > _PopulationSize) _Status = 4;
  if (_Status != 0) {
    if (const char* message = StatusMessage(_Status)) QelVyrOutput::GetOut() << message << '\n';
    return _Status;
  }
  if (_RunCount > 0) {
    // The new run starts from the swarm where the last one ended, as far as it reaches.
    const int previous = static_cast<int>(_FinalPositions.size()) / _NumberOfVariables;
    // This replaces suggestions the caller made since the last run. If 10 particles remain and the
    // swarm now has 15, ten start from old positions and five are drawn at random.
    SetNumberOfSuggestedParticles(_PopulationSize);
    for (int i = 0; i < std::min(previous, _PopulationSize); ++i)
      SuggestParticle(&_FinalPositions[i * _NumberOfVariables]);
  }
  if (_Method == 2) {
    _Status = 222;
    QelVyrOutput::GetOut() << "Error: DE method not available for this version" << '\n';
    return _Status;
  }
  RunPSO(x);
  ++_RunCount;
  return _Status;
}

double QelMathOptimization::Value(const double* x) {
  double f = 0.0;
  Evaluate(x, &f);
  return f;
}

void QelMathOptimization::RunPSO(double* x) {
  const int n = _NumberOfVariables;
  const int count = _PopulationSize;
  Swarm swarm(n, count, _NeighbourhoodSize, std::min(_SuggestionsGiven, count));
  InitializationPSO(swarm, x);

  for (int generation = 0; generation < _NumberOfGenerations; ++generation) {
    for (int i = 0; i < count; ++i) {
      double* X = swarm.Position(i);
      double* V = &swarm.V[i * n];
      // A particle that leaves the box is put on the bound and loses its speed in that variable:
      // from 0.9 with velocity 0.3 and an upper bound of 1, it ends at 1 with velocity 0.
      for (int d = 0; d < n; ++d) {
        X[d] += V[d];
        if (X[d] > _UpperBounds[d]) {
          X[d] = _UpperBounds[d];
          V[d] = 0.0;
        }
        if (X[d] < _LowerBounds[d]) {
          X[d] = _LowerBounds[d];
          V[d] = 0.0;
        }
      }
      swarm.F[i] = Value(X);
      if (swarm.F[i] < swarm.FB[i]) {
        swarm.FB[i] = swarm.F[i];
        std::copy(X, X + n, &swarm.B[i * n]);
      }
      if (swarm.F[i] < swarm.best) {
        swarm.best = swarm.F[i];
        std::copy(X, X + n, x);
      }
      // In mode 0 the local best is refreshed at once, while later particles have yet to move. In
      // mode 1 this waits until all have moved, so the velocities below still use the local best
      // of the generation before.
      if (_UpdateMode == 0) GlobalBestUpdatePSO(swarm, i, x);
      const double* B = &swarm.B[i * n];
      const double* L = &swarm.L[i * n];
      for (int d = 0; d < n; ++d) {
        // The third draw has no weight but is taken all the same: it fixes the sequence.
        const double r1 = Draw(swarm.states[i]);
        const double r2 = Draw(swarm.states[i]);
        const double r3 = Draw(swarm.states[i]);
        // With V = 1, B - X = 2, L - X = -1, both draws 0.5 and a ratio of 1, the new velocity is
        // 0.7298 * (1 + 2.8 - 0.65), about 2.30. It is applied in the next generation.
        V[d] = kConstriction * _ConstrictionRatio *
               (V[d] + kOwnWeight * r1 * (B[d] - X[d]) + kLocalWeight * r2 * (L[d] - X[d]) +
                0.0 * (2.0 * r3 - 1.0));
      }
    }
    if (_UpdateMode == 1)
      for (int i = 0; i < count; ++i) GlobalBestUpdatePSO(swarm, i, x);
    if (_Hybridization) Hybridization(swarm, x);
    // The comparison is strict, so a tolerance of 0 never ends the run early.
    if (std::abs(swarm.best - _StopValue) < _StopTolerance) break;
  }
  _FinalPositions = swarm.X;
}

void QelMathOptimization::InitializationPSO(Swarm& swarm, double* x) {
  const int n = swarm.n;
  const int count = swarm.count;
  const int suggested = swarm.suggested;
  swarm.best = QeldoubleMax;
  for (int i = 0; i < count; ++i) {
    // A state of 0 would stay at the modulus, and every draw would be 1.
    swarm.states[i] = static_cast<int>(Draw(_MasterState) * 1e9);
    // The conversion truncates, so a very small draw does reach 0: a master state of 2 gives about
    // 0.93.
    if (swarm.states[i] == 0) swarm.states[i] = 1;
  }
  for (int i = 0; i < count; ++i) {
    double* X = swarm.Position(i);
    double* V = &swarm.V[i * n];
    if (i < suggested) {
      std::copy(&_Suggestions[i * n], &_Suggestions[i * n] + n, X);
      std::fill(V, V + n, 0.0);
    } else {
      // Random particles take the generator states from the first one on: with 3 suggestions,
      // particle 3 draws from state 0.
      int& state = swarm.states[i - suggested];
      for (int d = 0; d < n; ++d) {
        const double u1 = Draw(state);
        const double u2 = Draw(state);
        const double width = _UpperBounds[d] - _LowerBounds[d];
        X[d] = _LowerBounds[d] + width * u1;
        // The starting velocity is at most half the width of the range in either direction.
        V[d] = width * (u2 - 0.5);
      }
    }
    std::copy(X, X + n, &swarm.B[i * n]);
  }
  // Particle 0 stands in when no value is below QeldoubleMax, so x always receives a position.
  int bestParticle = 0;
  for (int i = 0; i < count; ++i) {
    swarm.FB[i] = Value(swarm.Position(i));
    if (swarm.FB[i] < swarm.best) {
      swarm.best = swarm.FB[i];
      bestParticle = i;
    }
  }
  std::copy(swarm.Position(bestParticle), swarm.Position(bestParticle) + n, x);

  const int informants = swarm.informants;
  // When everyone informs everyone no table is needed, since GlobalBestUpdatePSO then copies x
  // directly.
  if (informants != count) {
    auto drawInformant = [&](int slot) {
      // The stream belongs to the slot, not to the particle, and advances from row to row. With 10
      // particles, a draw of 0.37 names particle 3.
      const int index = static_cast<int>(count * Draw(swarm.states[slot]));
      return std::min(index, count - 1);  // a draw of 1.0 would name the particle past the last
    };
    for (int i = 0; i < count; ++i) {
      int* I = &swarm.I[i * informants];
      for (int j = 0; j < informants; ++j) {
        I[j] = drawInformant(j);
        for (int k = 0; k < j; ++k)
          while (I[j] == I[k]) I[j] = drawInformant(j);
      }
    }
  }
  for (int i = 0; i < count; ++i) {
    std::copy(x, x + n, &swarm.L[i * n]);
    swarm.FL[i] = swarm.best;
  }
  // The suggestions serve one run only; new ones must be declared again before SuggestParticle
  // accepts them.
  _DeclaredSuggestions = 0;
  _SuggestionsGiven = 0;
  _Suggestions.clear();
}

void QelMathOptimization::GlobalBestUpdatePSO(Swarm& swarm, int i, const double* x) {
  const int n = swarm.n;
  const int informants = swarm.informants;
  if (swarm.X.empty() || swarm.L.empty()) {
    QelVyrnull();
    return;
  }
  double* L = &swarm.L[i * n];
  if (informants == swarm.count) {
    std::copy(x, x + n, L);
    return;
  }
  const int* I = &swarm.I[i * informants];
  double smallest = 0.0;
  int bestSlot = 0;
  for (int j = 0; j < informants; ++j) {
    // Informants are judged by where they stand now, not by their own best, which costs one more
    // evaluation per informant at each update.
    const double value = Value(swarm.Position(I[j]));
    if (j == 0 || value < smallest) {
      smallest = value;
      bestSlot = j;
    }
  }
  if (smallest < swarm.FL[i]) {
    swarm.FL[i] = smallest;
    const double* informant = swarm.Position(I[bestSlot]);
    std::copy(informant, informant + n, L);
  }
  if (swarm.FB[i] < smallest) std::copy(&swarm.B[i * n], &swarm.B[i * n] + n, L);
}

// Tries the mean position of the swarm as an extra candidate, at the price of one evaluation per
// generation. Particles at 0 and 4 in one variable give a centre of 2.
void QelMathOptimization::Hybridization(Swarm& swarm, double* x) {
  if (_Accelerator != Barycentre) return;  // radial interpolation is not provided
  const int n = swarm.n;
  const int count = swarm.count;
  std::vector<double>& centre = swarm.centre;
  std::fill(centre.begin(), centre.end(), 0.0);
  for (int i = 0; i < count; ++i)
    for (int d = 0; d < n; ++d) centre[d] += swarm.X[i * n + d];
  for (int d = 0; d < n; ++d) centre[d] /= count;
  const double value = Value(centre.data());
  int worst = 0;
  for (int i = 1; i < count; ++i)
    if (swarm.F[i] > swarm.F[worst]) worst = i;
  // The centre takes the place of the particle with the highest current value, and only if it is
  // strictly better. Just the position is replaced; the velocity computed before stays and moves
  // it on in the next generation.
  if (value < swarm.F[worst]) std::copy(centre.begin(), centre.end(), swarm.Position(worst));
  if (value < swarm.best) {
    swarm.best = value;
    std::copy(centre.begin(), centre.end(), x);
  }
}

}  // namespace galvorn
