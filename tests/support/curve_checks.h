#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/forward.h"

// Truths about curves that rest on nothing but dense evaluation. Unset limits stand for the
// current ones. A value that is not finite gives an infinite deviation.

namespace galvorn {

/// The length of a curve between two parameters, either way round: 8-point Gauss-Legendre on
/// `piecesPerSpan` equal pieces of each knot span between them, since across a knot the speed is
/// only as smooth as the curve's continuity there. To rounding on polynomial and rational arcs.
double GaussLegendreLength(const QelCurve& curve, double from, double to, int piecesPerSpan = 64);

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

/// Where dense samples stand: evenly in parameter on each arc, or also cut in halves until no step
/// between them is longer than 1/2000 of the curve's length nor turns by more than 0.05, for a
/// curve whose speed varies much within an arc (a heavy weight): evenly in parameter, a sharp bend
/// can fall between two samples, and the nearest point there is missed.
enum class DenseSpacing { kParameter, kArcLength };

/// Dense samples of a curve, to measure the distance of many points to it: at least 1000 in all
/// and 20 an arc, with the knots. The distance of a point refines every sample nearer than its
/// neighbours by golden sections on each gap beside it, since the curve may close or come back,
/// and then every gap whose chord passes nearer than the least found.
///
/// On a NURBS curve each few neighbouring samples also keep a box that holds the curve between
/// their neighbours, from the Bezier poles of that stretch. A point skips the samples whose box
/// lies farther than the distance it has found: they could not give less. The answer is the one
/// of the whole scan, bit for bit. The curve outlives the samples.
class DenseCurve {
 public:
  /// Without `bounded`, no boxes: for a point or two, they would cost more than they save.
  explicit DenseCurve(const QelCurve& curve, const QelCrvLimits& limits = {}, bool bounded = true,
                      DenseSpacing spacing = DenseSpacing::kParameter);

  const std::vector<double>& GetParams() const { return _Params; }
  const std::vector<QelMathPoint>& GetPoints() const { return _Points; }

  double DistanceTo(const QelMathPoint& point) const;

 private:
  /// Corners of an axis-aligned box.
  struct Box {
    double low[3], high[3];
  };
  void BoundBlocks(const QelNurbsCurve& curve);
  void ScanSamples(const QelMathPoint& point, std::size_t first, std::size_t last,
                   double& least) const;
  /// Searches each gap between `first` and `last` whose chord passes nearer than `least`.
  void RefineNearChords(const QelMathPoint& point, std::size_t first, std::size_t last,
                        double& least) const;
  double Refine(const QelMathPoint& point, double outer, double other) const;
  QelMathPoint PointAt(double t) const;

  const QelCurve& _Curve;
  std::vector<double> _Params;
  std::vector<QelMathPoint> _Points;
  /// Empty unless the curve is bounded: a box for every `kBlock` samples and one for every
  /// `kBlock` boxes, each holding the curve over the brackets of its samples' refinements.
  std::vector<Box> _Blocks;
  std::vector<Box> _Groups;
  /// The largest coordinate of the samples and of the Bezier poles behind the boxes.
  double _Magnitude = 0;
};

/// The distance from a point to the curve, by dense sampling and golden-section search.
double DenseDistance(const QelMathPoint& point, const QelCurve& curve,
                     const QelCrvLimits& limits = {});

/// The largest distance from a point of `from` to the curve `to`, whatever their parameters, on
/// samples of both at the spacing given; with the arc-length spacing the distance to `to` is the
/// least that its samples at both spacings find.
double DenseDeviation(const QelCurve& from, const QelCurve& to, const QelCrvLimits& fromLimits = {},
                      const QelCrvLimits& toLimits = {},
                      DenseSpacing spacing = DenseSpacing::kParameter);

/// The same, the samples of `from` farthest from `to` climbed by golden sections between their
/// neighbours, so that a peak between two samples is found to the rounding.
double ClimbedDeviation(const QelCurve& from, const QelCurve& to,
                        const QelCrvLimits& fromLimits = {}, const QelCrvLimits& toLimits = {},
                        DenseSpacing spacing = DenseSpacing::kParameter);

/// The largest of `values`, taken at the rising `params`, and of `function` where its `peaks`
/// highest samples that are no lower than their neighbours are climbed by `steps` golden sections
/// between those neighbours.
double ClimbedMaximum(const std::vector<double>& params, const std::vector<double>& values,
                      const std::function<double(double)>& function, int peaks = 8, int steps = 48);

}  // namespace galvorn
