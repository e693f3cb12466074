#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/platform/spline/bipar_grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "surface/net/fill/fill_data.h"
#include "surface/net/fill/fill_knots.h"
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

namespace {

/// The normal Su x Sv of the surface at (u, v).
struct NormalSample {
  double u = 0.0, v = 0.0;
  QelMathVector normal;
};

/// The samples of the fold measure, four a knot span each way, with their normals. Normals shorter
/// than the noise ratio of the longest, along a side collapsed to a point, turn nothing over.
struct FoldGrid {
  std::vector<double> us, vs;
  std::vector<NormalSample> samples;  // (a, b) at a * vs.size() + b
  double shortest = 0.0;

  explicit FoldGrid(const QelFrFNurbsBipar& surface) {
    constexpr int kStepsPerSpan = 4;
    const auto along = [](const QelKnotVector& knots) {
      std::vector<double> values;
      for (int k = 1; k < knots.GetNumberOfKnots(); ++k) {
        const double a = knots.GetKnotValue(k), b = knots.GetKnotValue(k + 1);
        for (int s = 0; s < kStepsPerSpan; ++s) values.push_back(a + (b - a) * s / kStepsPerSpan);
      }
      values.push_back(knots.GetLastKnot());
      return values;
    };
    us = along(*surface.GetKnotVectorU());
    vs = along(*surface.GetKnotVectorV());
    const std::vector<QelBiparDerivatives> grid = QelEvalBiparGrid(surface, us, vs, 1);
    samples.resize(grid.size());
    double longest = 0.0;
    for (size_t k = 0; k < grid.size(); ++k) {
      const size_t a = k / vs.size(), b = k % vs.size();
      samples[k] = {us[a], vs[b], grid[k].du.Cross(grid[k].dv)};
      longest = std::max(longest, samples[k].normal.Norm());
    }
    shortest = FactoryTolerance(nullptr).GetNoiseRatio() * longest;
  }

  bool TurnsOver(const NormalSample& n, const NormalSample& m) const {
    return n.normal.Norm() > shortest && m.normal.Norm() > shortest && n.normal.Dot(m.normal) < 0.0;
  }

  /// How many times the normal along the row at vs[index] (along U) or the column at us[index]
  /// turns over against its first, or back.
  int Turns(bool alongU, size_t index) const {
    const size_t nu = us.size(), nv = vs.size();
    const auto at = [&](size_t k) -> const NormalSample& {
      return alongU ? samples[k * nv + index] : samples[index * nv + k];
    };
    int turns = 0;
    bool over = false;
    for (size_t k = 1; k < (alongU ? nu : nv); ++k) {
      if (at(k).normal.Norm() <= shortest) continue;
      if (TurnsOver(at(0), at(k)) != over) {
        over = !over;
        ++turns;
      }
    }
    return turns;
  }

  /// The first pair of neighbouring samples, by rising u then v, the u neighbour first, between
  /// which the normal turns over and `isFold` (the indices a, b of the first sample in `us` and
  /// `vs`, whether the second follows along U) holds: where it holds, (u, v).
  template <class IsFold>
  std::optional<std::pair<double, double>> FirstFold(const IsFold& isFold) const {
    const size_t nu = us.size(), nv = vs.size();
    for (size_t a = 0; a < nu; ++a) {
      for (size_t b = 0; b < nv; ++b) {
        const NormalSample& n = samples[a * nv + b];
        if (a + 1 < nu && TurnsOver(n, samples[(a + 1) * nv + b])) {
          if (const auto fold = isFold(a, b, true)) return fold;
        }
        if (b + 1 < nv && TurnsOver(n, samples[a * nv + b + 1])) {
          if (const auto fold = isFold(a, b, false)) return fold;
        }
      }
    }
    return std::nullopt;
  }
};

/// The parameters of `curves` nearest to `at` on either side (one where `at` lies beyond them all,
/// or on one of them).
std::vector<double> Beside(const std::vector<double>& curves, double at) {
  double below = -HUGE_VAL, above = HUGE_VAL;
  for (const double c : curves) {
    if (c <= at) below = std::max(below, c);
    if (c >= at) above = std::min(above, c);
  }
  std::vector<double> beside;
  if (below != -HUGE_VAL) beside.push_back(below);
  if (above != HUGE_VAL && above != below) beside.push_back(above);
  return beside;
}

}  // namespace

std::optional<std::pair<double, double>> FindFold(const QelFrFNurbsBipar& surface) {
  const FoldGrid grid(surface);
  return grid.FirstFold([&](size_t a, size_t b, bool) {
    return std::optional(std::make_pair(grid.us[a], grid.vs[b]));
  });
}

namespace {

/// The tangents along the net's curve at `curve` (a v for a guide along U, a u for a profile
/// along V) at the samples `along`.
std::vector<QelMathVector> CurveTangents(const QelFrFNurbsBipar& surface,
                                         const std::vector<double>& along, double curve,
                                         bool alongU) {
  std::vector<QelMathVector> tangents;
  for (const double t : along) {
    QelBiparDerivatives d;
    if (alongU) {
      surface.Eval(t, curve, 1, d);
      tangents.push_back(d.du);
    } else {
      surface.Eval(curve, t, 1, d);
      tangents.push_back(d.dv);
    }
  }
  return tangents;
}

/// How many times the tangents turn over against the first, or back.
int TangentTurns(const std::vector<QelMathVector>& tangents) {
  int turns = 0;
  bool over = false;
  for (const QelMathVector& t : tangents) {
    if ((tangents.front().Dot(t) < 0.0) != over) {
      over = !over;
      ++turns;
    }
  }
  return turns;
}

}  // namespace

std::optional<std::pair<double, double>> FindFoldBesideNetTurns(const QelFrFNurbsBipar& surface,
                                                                const NetCurveParameters& net,
                                                                bool turnsShiftAlong) {
  const FoldGrid grid(surface);
  // Below the level that lets the turn shift along the net, only the pair itself is looked at.
  const size_t reach = turnsShiftAlong ? 1 : 0;
  // The tangents of each curve of the net at the samples, as they are asked for.
  std::map<std::pair<bool, double>, std::vector<QelMathVector>> tangentsOf;
  const auto tangents = [&](double curve, bool alongU) -> const std::vector<QelMathVector>& {
    auto found = tangentsOf.find({alongU, curve});
    if (found == tangentsOf.end()) {
      found = tangentsOf
                  .emplace(std::make_pair(alongU, curve),
                           CurveTangents(surface, alongU ? grid.us : grid.vs, curve, alongU))
                  .first;
    }
    return found->second;
  };
  return grid.FirstFold(
      [&](size_t a, size_t b, bool alongU) -> std::optional<std::pair<double, double>> {
        // Neighbours along U share their v: the guides beside that v tell whether the net turns
        // over between the two; neighbours along V, the profiles beside their u. Where the turn
        // shifts along the net, a row between two curves turns over a pair of samples from where
        // one of them does, and that one may spread its turn over two or three pairs, none of which
        // turns it by a right angle: its tangents are compared across the pairs on either side too.
        // The row may then turn over no more often than the curve beside that turns the most, so
        // that a pleat beside the net's turn stays a fold.
        const std::vector<double>& curves = alongU ? net.guides : net.profiles;
        const size_t pair = alongU ? a : b;
        const std::vector<double> beside = Beside(curves, alongU ? grid.vs[b] : grid.us[a]);
        int mostTurns = 0;
        bool allWithinPair = true;
        for (const double c : beside) {
          const std::vector<QelMathVector>& along = tangents(c, alongU);
          const size_t first = pair - std::min(pair, reach);
          const size_t last = std::min(pair + 1 + reach, along.size() - 1);
          if (!(along[first].Dot(along[last]) < 0.0)) return std::make_pair(grid.us[a], grid.vs[b]);
          allWithinPair = allWithinPair && along[pair].Dot(along[pair + 1]) < 0.0;
          mostTurns = std::max(mostTurns, TangentTurns(along));
        }
        if (beside.empty()) return std::make_pair(grid.us[a], grid.vs[b]);
        if (!allWithinPair && grid.Turns(alongU, alongU ? b : a) > mostTurns) {
          return std::make_pair(grid.us[a], grid.vs[b]);
        }
        return std::nullopt;
      });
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
