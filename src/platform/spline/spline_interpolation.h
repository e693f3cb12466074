#pragma once

#include <span>

#include "galvorn/platform/spline/interpolation.h"
#include "galvorn/platform/spline/scratch.h"
#include "galvorn/platform/spline/spline.h"

namespace galvorn {

/// The first derivatives of the basis at each parameter of a cubic interpolation, kept from the
/// evaluation that gave its equation: the slope of the spline at parameter i is the sum of
/// factors[4 i + j] times pole first[i] + j, from 0.
struct QelCubicSlopeBasis {
  explicit QelCubicSlopeBasis(std::size_t parameterCount)
      : first(parameterCount), factors(4 * parameterCount) {}

  QelKeptScratch<int> first;
  QelKeptScratch<double> factors;
};

/// `QelCubicSplineInterpolation`, which also fills `slopeBasis`, made for as many parameters,
/// when it is not null, and weighs its end conditions as `endRows` says.
QelSpline QelCubicSplineInterpolationAndSlopes(
    std::span<const double> parameters, int width, const double* values, const double* startSlope,
    const double* endSlope, const QelTolerance* tolerance, QelCubicSlopeBasis* slopeBasis,
    QelSplineEndRows endRows = QelSplineEndRows::kAsGiven);

}  // namespace galvorn
