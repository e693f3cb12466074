#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "surface/net/fill/fill_data.h"
#include "surface/net/fill/fill_steps.h"

namespace galvorn {

NetCurveDistances::NetCurveDistances(const NetFillData& data, const QelFrFNurbsBipar& surface)
    : _Factory(data.factory),
      _Resolution(data.factory->GetResolution(0)),
      _Surface(surface.ConvertToNurbsSurface(data.factory)) {
  // One search for every point: it builds its index of the surface once.
  const QelMathPoint middle = _Surface->EvalPoint(QelSurParam(0.5, 0.5, _Surface->GetLimits()));
  _Nearest.reset(QelCreateDistanceMin(data.factory, data.configuration, middle, _Surface.Get(),
                                      QelSkillAdvanced));
}

// The search, declared after the surface it reads, goes first.
NetCurveDistances::~NetCurveDistances() = default;

double NetCurveDistances::At(const QelCurve& curve, const QelCrvLimits& limits, double s) const {
  const QelMathPoint point = curve.EvalPoint(QelCrvParam(s, limits));
  _Nearest->SetPoint(point);
  _Nearest->Run();
  if (!_Nearest->HasSolution()) return std::numeric_limits<double>::quiet_NaN();
  return _Surface->EvalPoint(_Nearest->GetSurParam()).DistanceTo(point);
}

namespace {

/// The largest value of `measure` (curve, its limits, a ratio of them) along the chain: at 17
/// points even in the parameters of every elementary curve, and from every local peak of those
/// that reaches `floor` a climb between the samples beside it. Infinite when a value is no
/// number or negative, which `measure` answers on a miss.
template <class Measure>
double WorstAlong(const QelFrFCompositeCurve& chain, double floor, const Measure& measure) {
  // Samples alone pass a narrow miss between them (1.26 resolutions found between samples that
  // all stayed within one): every peak is climbed, between the samples beside it, to a
  // hundred-thousandth of that bracket.
  constexpr int kSamplesPerCurve = 16;
  constexpr double kClimbShare = 1e-5;
  constexpr double kMiss = std::numeric_limits<double>::infinity();
  double worst = 0.0;
  std::vector<double> samples(kSamplesPerCurve + 1);
  for (int c = 0; c < chain.GetNumberOfCurves(); ++c) {
    const QelCurve& curve = *chain.GetCurve(c);
    const QelCrvLimits limits = chain.GetCurveLimits(c);
    for (int s = 0; s <= kSamplesPerCurve; ++s) {
      samples[s] = measure(curve, limits, double(s) / kSamplesPerCurve);
      if (!(samples[s] >= 0.0)) return kMiss;
      worst = std::max(worst, samples[s]);
    }
    bool missed = false;
    const auto depth = [&](double x) {
      const double value = measure(curve, limits, x);
      missed = missed || !(value >= 0.0);
      return -value;
    };
    for (int s = 0; s <= kSamplesPerCurve; ++s) {
      const bool peak = (s == 0 || samples[s] >= samples[s - 1]) &&
                        (s == kSamplesPerCurve || samples[s] >= samples[s + 1]);
      if (!peak || samples[s] < floor) continue;
      const double a = double(std::max(s - 1, 0)) / kSamplesPerCurve;
      const double b = double(std::min(s + 1, kSamplesPerCurve)) / kSamplesPerCurve;
      const QelSearchResult top = FindBracketedMinimum(depth, a, b, double(s) / kSamplesPerCurve,
                                                       -samples[s], kClimbShare * (b - a));
      if (missed) return kMiss;
      worst = std::max(worst, -top.value);
    }
  }
  return worst;
}

}  // namespace

double NetCurveDistances::From(const QelFrFCompositeCurve& chain) const {
  // A point that finds no nearest point, or a distance that is no number, is a miss.
  return WorstAlong(chain, _Resolution / 64,
                    [this](const QelCurve& curve, const QelCrvLimits& limits, double s) {
                      return At(curve, limits, s);
                    });
}

double NetCurveDistances::SupportAngleAlong(const QelFrFCompositeCurve& chain,
                                            QelFrFCompositeCurve& support) const {
  const QelMathPoint start =
      chain.GetCurve(0)->EvalPoint(QelCrvParam(0.0, chain.GetCurveLimits(0)));
  QelFrFDistanceMinPtCcv onSupport(_Factory, &support, start);
  onSupport.Run();
  {
    // A support chain that lies on no surface put no condition on the rows.
    QelSurface* surface = nullptr;
    QelSurParam parameter;
    QelMathVector chainNormal;
    support.EvalSupport(onSupport.GetCCvParam(), surface, parameter, chainNormal);
    if (!surface) return 0.0;
  }
  const auto angle = [&](const QelCurve& curve, const QelCrvLimits& limits, double s) {
    const QelMathPoint point = curve.EvalPoint(QelCrvParam(s, limits));
    _Nearest->SetPoint(point);
    _Nearest->Run();
    QelMathVector normal;
    if (!_Nearest->HasSolution() || !_Surface->EvalNormal(_Nearest->GetSurParam(), normal)) {
      return std::numeric_limits<double>::quiet_NaN();
    }
    onSupport.SetPoint(point);
    onSupport.Run();
    QelSurface* surface = nullptr;
    QelSurParam parameter;
    QelMathVector chainNormal;
    support.EvalSupport(onSupport.GetCCvParam(), surface, parameter, chainNormal);
    QelMathVector supportNormal;
    if (!surface || !surface->EvalNormal(parameter, supportNormal)) {
      return std::numeric_limits<double>::quiet_NaN();
    }
    const double between = normal.GetAngleTo(supportNormal);
    return std::min(between, QelPI - between) * 180 / QelPI;
  };
  // The peaks are climbed from a hundredth of the default angular tolerance of a support.
  return WorstAlong(chain, 5e-4, angle);
}

double NetCurveDistances::IsoCurveFrom(QelFrFCompositeCurve& chain, double at,
                                       IsoDirection direction) const {
  // The same sampling and climbing as From, at the ratios of the surface's limits across `at`.
  constexpr int kSamplesPerArc = 16;
  constexpr double kClimbShare = 1e-5;
  constexpr double kMiss = std::numeric_limits<double>::infinity();
  const QelSurLimits& limits = _Surface->GetLimits();
  const auto pointAt = [&](double ratio) {
    QelSurParam parameter(ratio, ratio, limits);
    if (direction == IsoDirection::kAtU) {
      parameter.SetU(at);
    } else {
      parameter.SetV(at);
    }
    return _Surface->EvalPoint(parameter);
  };
  QelFrFDistanceMinPtCcv nearest(_Factory, &chain, pointAt(0.0));
  bool missed = false;
  const auto distanceAt = [&](double ratio) {
    const QelMathPoint point = pointAt(ratio);
    nearest.SetPoint(point);
    nearest.Run();
    const double distance = nearest.GetDistance();
    missed = missed || !(distance >= 0.0) || !std::isfinite(distance);
    return distance;
  };
  const int count = kSamplesPerArc * std::max(1, chain.GetNumberOfCurves());
  std::vector<double> samples(count + 1);
  double worst = 0.0;
  for (int s = 0; s <= count; ++s) {
    samples[s] = distanceAt(double(s) / count);
    if (missed) return kMiss;
    worst = std::max(worst, samples[s]);
  }
  for (int s = 0; s <= count; ++s) {
    const bool peak =
        (s == 0 || samples[s] >= samples[s - 1]) && (s == count || samples[s] >= samples[s + 1]);
    if (!peak || samples[s] < _Resolution / 64) continue;
    const double a = double(std::max(s - 1, 0)) / count;
    const double b = double(std::min(s + 1, count)) / count;
    const QelSearchResult top =
        FindBracketedMinimum([&](double x) { return -distanceAt(x); }, a, b, double(s) / count,
                             -samples[s], kClimbShare * (b - a));
    if (missed) return kMiss;
    worst = std::max(worst, -top.value);
  }
  return worst;
}

}  // namespace galvorn
