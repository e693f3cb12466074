/*
 * Compares two objects of one kind by evaluating both at the same ratios of their own parameter
 * ranges and keeping the largest gap. Unbounded ranges are first cut to a finite reach, and the
 * knots of both objects are merged into one list of breaks, so that each span between breaks is
 * sampled densely enough for the higher degree. Since the ratios are relative, ranges of different
 * length may still agree, but the same shape run through at another pace shows a distance.
 */
#include "platform/replay/sampled_distance.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {
namespace {

constexpr int kMinSteps = 32;
/// Where an unbounded direction is cut, in units of the model's scale.
constexpr double kUnboundedReach = 100.0;

/// One parameter of one object, over the range that is compared.
struct Direction {
  double low;
  double high;
  const QelKnotVector* knots;

  // An object without knots counts as degree 1, which asks for 4 steps a span; the share of
  // kMinSteps then usually decides.
  int GetDegree() const { return knots ? knots->GetDegree() : 1; }
};

Direction BoundedDirection(double low, double high, const QelKnotVector* knots,
                           const QelTolerance& tolerance) {
  // A limit that was scaled reaches the model size only to rounding.
  const double unbounded = tolerance.GetModelSize() * (1 - tolerance.GetNoiseRatio());
  const double reach = kUnboundedReach * tolerance.GetScale();
  // With a reach of 100, a range unbounded on both sides becomes -100 to 100. One that is
  // unbounded below and ends at 250 starts at -100, but one that ends at -500 starts at -600, so
  // the range never turns empty or reversed. The low end is settled first because the next line
  // reads it.
  if (low <= -unbounded) low = high > -reach ? -reach : high - reach;
  if (high >= unbounded) high = low < reach ? reach : low + reach;
  return {low, high, knots};
}

/// Appends the knots inside the range, as ratios of it.
void AppendKnotRatios(const Direction& direction, std::vector<double>& ratios) {
  if (!direction.knots) return;
  const QelKnotVector& knots = *direction.knots;
  const double period = knots.GetLastKnot() - knots.GetFirstKnot();
  for (double knot : std::span(knots.GetKnots(), knots.GetNumberOfKnots())) {
    // The knots of a periodic vector cover one period, while the range may lie elsewhere. Each
    // knot is moved to its first place at or after the low end: with period 1 and a range from 2.3
    // to 3.3, the knot 0.5 moves by ceil(1.8) = 2 periods to 2.5.
    if (knots.IsPeriodic()) knot += period * std::ceil((direction.low - knot) / period);
    // Knots on the ends are left out, since the ratios 0 and 1 are already among the breaks.
    if (knot > direction.low && knot < direction.high) {
      ratios.push_back((knot - direction.low) / (direction.high - direction.low));
    }
  }
}

/// The ratios at which two objects are compared. Two arcs of degree p cannot meet at 2 (p + 1)
/// places, rational or not, without being the same.
std::vector<double> SampleRatios(const Direction& first, const Direction& second) {
  std::vector<double> breaks = {0.0, 1.0};
  AppendKnotRatios(first, breaks);
  AppendKnotRatios(second, breaks);
  std::sort(breaks.begin(), breaks.end());
  // Exact repeats go, such as multiple knots or knots that both objects share. Two knots a
  // rounding apart leave a tiny span, which merely costs a few more samples.
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());

  const int stepsForDegree = 2 * (std::max(first.GetDegree(), second.GetDegree()) + 1);
  std::vector<double> ratios;
  for (std::size_t span = 1; span < breaks.size(); ++span) {
    const double start = breaks[span - 1];
    const double length = breaks[span] - start;
    // Each span gets its share of kMinSteps but not fewer than the degree needs. For two cubics, a
    // span of half the range takes max(8, 16) = 16 steps, and one of a tenth takes max(8, 4) = 8.
    const int steps = std::max(stepsForDegree, static_cast<int>(std::ceil(kMinSteps * length)));
    // The end of a span is left to the next span, which starts there; the last end is added after
    // the loop.
    for (int step = 0; step < steps; ++step) ratios.push_back(start + length * step / steps);
  }
  ratios.push_back(1.0);
  return ratios;
}

/// The larger of the two; not a number when either is.
double Worse(double worst, double distance) {
  // A comparison with a NaN is false, so once `worst` is not a number no later finite distance
  // replaces it.
  return distance > worst || std::isnan(distance) ? distance : worst;
}

struct SampledCurve {
  explicit SampledCurve(const QelCurve& sampled)
      : curve(sampled),
        t(BoundedDirection(curve.GetLimits().GetLowValue(), curve.GetLimits().GetHighValue(),
                           curve.GetKnotVector(), *curve.GetTolerance())),
        limits(t.low, t.high, curve.GetParamReference()) {}

  QelMathPoint At(double ratio) const { return curve.EvalPoint(QelCrvParam(ratio, limits)); }

  // Members are initialised in this order: `t` reads `curve`, and `limits` reads `t`. The curve is
  // held by reference and must outlive this object.
  const QelCurve& curve;
  Direction t;
  QelCrvLimits limits;
};

struct SampledSurface {
  explicit SampledSurface(const QelSurface& sampled)
      : surface(sampled),
        u(BoundedDirection(surface.GetLimits().GetULow(), surface.GetLimits().GetUHigh(),
                           surface.GetKnotVectorU(), *surface.GetTolerance())),
        v(BoundedDirection(surface.GetLimits().GetVLow(), surface.GetLimits().GetVHigh(),
                           surface.GetKnotVectorV(), *surface.GetTolerance())),
        limits(u.low, v.low, u.high, v.high, surface.GetParamReference()) {}

  QelMathPoint At(double a, double b) const { return surface.EvalPoint(QelSurParam(a, b, limits)); }

  const QelSurface& surface;
  Direction u;
  Direction v;
  QelSurLimits limits;
};

double Distance(const SampledCurve& first, const SampledCurve& second) {
  double worst = 0.0;
  for (double ratio : SampleRatios(first.t, second.t)) {
    worst = Worse(worst, first.At(ratio).DistanceTo(second.At(ratio)));
  }
  return worst;
}

double Distance(const SampledSurface& first, const SampledSurface& second) {
  // These ratios are needed again for each ratio in U, so they are worked out once. Two surfaces
  // without knots are compared at 33 by 33 = 1089 places.
  const std::vector<double> ratiosV = SampleRatios(first.v, second.v);
  double worst = 0.0;
  for (double a : SampleRatios(first.u, second.u)) {
    for (double b : ratiosV) worst = Worse(worst, first.At(a, b).DistanceTo(second.At(a, b)));
  }
  return worst;
}

template <class Kind>
bool AreBoth(const QelGeometry& first, const QelGeometry& second) {
  return QelCast<Kind>(&first) && QelCast<Kind>(&second);
}

}  // namespace

std::optional<double> SampledDistance(const QelGeometry& first, const QelGeometry& second) {
  if (AreBoth<QelPoint>(first, second)) {
    return QelCast<QelPoint>(&first)->GetMathPoint().DistanceTo(
        QelCast<QelPoint>(&second)->GetMathPoint());
  }
  if (AreBoth<QelCurve>(first, second)) {
    return Distance(SampledCurve(*QelCast<QelCurve>(&first)),
                    SampledCurve(*QelCast<QelCurve>(&second)));
  }
  if (AreBoth<QelSurface>(first, second)) {
    return Distance(SampledSurface(*QelCast<QelSurface>(&first)),
                    SampledSurface(*QelCast<QelSurface>(&second)));
  }
  return std::nullopt;
}

}  // namespace galvorn
