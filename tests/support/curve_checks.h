#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "galvorn/platform/geometry/curve.h"

// Truths about curves that rest on nothing but dense evaluation. Unset limits stand for the
// current ones. A value that is not finite gives an infinite deviation.

namespace galvorn {

/// The derivative of a function at t, by a central difference of the fourth order.
QelMathVector CentralDifference(const std::function<QelMathVector(double)>& function, double t,
                                double step);

/// Whether the derivatives of orders 1 to `order` match differences of the order below, inside each
/// arc, within `relative` times their greatest norm.
testing::AssertionResult DerivativesMatchDifferences(const QelCurve& curve, int order = 3,
                                                     double relative = 1e-6,
                                                     const QelCrvLimits& limits = {});

/// The largest distance between the curve and `expected(t)`, at the curve's own parameters.
double DeviationFrom(const QelCurve& curve, const std::function<QelMathPoint(double)>& expected,
                     const QelCrvLimits& limits = {});

/// The largest distance between two curves at equal ratios of their current limits.
double DeviationAtEqualRatios(const QelCurve& a, const QelCurve& b);

/// The distance from a point to the curve, by dense sampling and golden-section search.
double DenseDistance(const QelMathPoint& point, const QelCurve& curve,
                     const QelCrvLimits& limits = {});

/// The largest distance from a point of `from` to the curve `to`, whatever their parameters.
double DenseDeviation(const QelCurve& from, const QelCurve& to, const QelCrvLimits& fromLimits = {},
                      const QelCrvLimits& toLimits = {});

/// The same, the samples of `from` farthest from `to` climbed by golden sections between their
/// neighbours, so that a peak between two samples is found to the rounding.
double ClimbedDeviation(const QelCurve& from, const QelCurve& to,
                        const QelCrvLimits& fromLimits = {}, const QelCrvLimits& toLimits = {});

/// The largest of `values`, taken at the rising `params`, and of `function` where its `peaks`
/// highest samples that are no lower than their neighbours are climbed by `steps` golden sections
/// between those neighbours.
double ClimbedMaximum(const std::vector<double>& params, const std::vector<double>& values,
                      const std::function<double(double)>& function, int peaks = 8, int steps = 48);

}  // namespace galvorn
