// The deviation ratio that drives the marching step of the curve-curve shape.

#include <algorithm>
#include <cmath>

#include "crv_crv_shape.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

double SquareDistance(const double* a, const double* b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

// Returns the largest weighted deviation divided by the length tolerance, so 1 means exactly at
// tolerance. `points` holds n xyz triples to test and, when `given` is nonzero, the n exact
// triples right after them, so it must then have 6 * n doubles. The solver state picks one of two
// ways to get the exact points.
double QelFrFSweepCrvCrvCx2::EvalStep(double t, int given, const double* points) {
  const int n = GetNbOfPoints();
  const double tol2 = GetLengthTolerance() * GetLengthTolerance();
  const bool balanced = GetVyrLevel() >= QelVyrVersionLevel_Sweep_Well_Balanced_Samples;
  if (_CheckPoints.size() < 3 * static_cast<std::size_t>(n))
    _CheckPoints.assign(3 * static_cast<std::size_t>(n), 0.0);
  double* exact = _CheckPoints.data();
  const auto copyGiven = [&] { std::copy(points + 3 * n, points + 6 * n, exact); };
  if (!_SolverCDS || _FastEvaluation == 1 || _SweepSolverEngine) {
    if (!balanced || given == 0)
      EvalPoints(t, exact);
    else
      copyGiven();
    // The weights act on squared distances, so 0.25, 1/9 and 0.01 count a deviation as a half, a
    // third and a tenth. A pole flagged 2 that is off by 3 tolerances gives 0.25 * 9 = 2.25 and a
    // ratio of 1.5 with balanced samples, but 0.3 without.
    const double w1 = balanced ? 0.25 : 0.01;
    const double w2 = balanced ? 1.0 / 9.0 : 0.01;
    double maxA = 0, maxB = 0, maxC = 0, maxD = 0;
    for (int i = 0; i < _NbSectionPoints; ++i) {
      const double d2 = SquareDistance(points + 3 * i, exact + 3 * i);
      const int flag = i < static_cast<int>(_PoleSamplingFlags.size()) ? _PoleSamplingFlags[i] : 0;
      if (flag == 1)
        maxA = std::max(maxA, d2);
      else if (flag == 2)
        maxB = std::max(maxB, d2);
      else if (i == 0 || i == _NbSectionPoints - 1)
        maxC = std::max(maxC, d2);
      else
        maxD = std::max(maxD, d2);
    }
    double value = std::max({maxA, w1 * maxB, w1 * maxC, w2 * maxD});
    for (int i = _NbSectionPoints; i < n; ++i)
      value = std::max(value, 0.01 * SquareDistance(points + 3 * i, exact + 3 * i));
    return std::sqrt(value / tol2);
  }
  // A section solver alone: the fast section first, the full one only when it is close.
  bool fastSection = false;
  bool fullAtHand = given != 0;
  if (given == 0) {
    _FastEvaluation = 1;
    EvalPoints(t, exact);
    _FastEvaluation = 0;
    fastSection = true;
  } else {
    copyGiven();
  }
  const auto largestOverPoles = [&](bool verticesOnly) {
    double largest = 0;
    for (int i = 0; i < _NbSectionPoints; ++i) {
      const int flag = i < static_cast<int>(_PoleSamplingFlags.size()) ? _PoleSamplingFlags[i] : 0;
      if (verticesOnly && flag != 1) continue;
      largest = std::max(largest, SquareDistance(points + 3 * i, exact + 3 * i));
    }
    return largest;
  };
  double value = 0;
  if (_Coupling) {
    value = largestOverPoles(true);
    for (int i = _NbSectionPoints; i < n; ++i)
      value = std::max(value, SquareDistance(points + 3 * i, exact + 3 * i));
  }
  // Vertices already out of tolerance decide the ratio, which saves the full evaluation. Without a
  // coupling, value is still 0 here and the test passes.
  if (value <= tol2) {
    if (_NbArcs == 1 && _NbFunctionGuidePoints == 2 && !_Coupling) {
      if (fastSection) {
        EvalPoints(t, exact);
        fullAtHand = true;
      }
      value = largestOverPoles(false);
    }
    if (value < tol2) {
      // From this level on, exact points that were given or already fully evaluated are reused; a
      // fast section is not enough and is replaced first.
      if (GetVyrLevel() < QelVyrVersionLevel_SweepVaria_OneEvalOnSameParameter || !fullAtHand)
        EvalPoints(t, exact);
      value = std::max(value, 0.01 * largestOverPoles(false));
    }
  }
  return std::sqrt(value / tol2);
}

}  // namespace galvorn
