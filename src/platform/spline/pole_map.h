#pragma once

#include <vector>

#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {

/// An exact change of basis: each new pole combines the poles of one old arc.
struct QelPoleMap {
  QelKnotVector knots;          ///< the new vector, clamped
  int factorCount = 0;          ///< per new pole: the old degree + 1
  std::vector<int> firstPoles;  ///< per new pole, from 0; indices wrap on a periodic old vector
  std::vector<double> factors;

  const double* FactorsOf(int pole) const { return &factors[pole * factorCount]; }
};

/// Knot insertion, cutting and extension: see `QelRefineSpline`.
QelPoleMap QelRefinementMap(const QelKnotVector& source, const QelKnotVector& target);

/// Degree elevation by one.
QelPoleMap QelDegreeRaisingMap(const QelKnotVector& source);

}  // namespace galvorn
