#include "galvorn/sweep/check/maximum_distances.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "galvorn/deformation/map_function.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/analysis/surface_descent.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

/// Arcs times max(degree, 2) of a knot vector, or 10 without one; at least 5.
int DefaultCount(const QelKnotVector* knots) {
  const int count = knots ? knots->GetNumberOfArcs() * std::max(knots->GetDegree(), 2) : 10;
  return std::max(count, 5);
}

/// The point-surface distance on that surface, for moving points.
std::unique_ptr<QelDistanceMinPtSur> Projection(const QelGeoFactory* factory,
                                                const QelSoftwareConfiguration* configuration,
                                                const QelSurface* surface) {
  std::unique_ptr<QelDistanceMinPtSur> projection(
      QelCreateDistanceMin(factory, configuration, QelMathPoint(), surface, 1, QelSkillAdvanced));
  if (!projection) QelVyrRaiseNull();
  return projection;
}

/// The three highest local peaks of the samples, taken at the rising ratios `ratios`, are climbed
/// between their neighbours, so that a peak between two samples is reported to rounding.
void ClimbDistancePeaks(const std::vector<double>& ratios, const std::vector<double>& distances,
                        const std::function<double(double)>& measure) {
  constexpr std::size_t kPeaks = 3;
  const int count = static_cast<int>(distances.size()) - 1;
  if (count < 2) return;
  std::vector<int> peaks;
  for (int i = 0; i <= count; ++i) {
    if ((i == 0 || distances[i] >= distances[i - 1]) &&
        (i == count || distances[i] >= distances[i + 1]))
      peaks.push_back(i);
  }
  std::sort(peaks.begin(), peaks.end(), [&](int a, int b) {
    return distances[a] > distances[b] || (distances[a] == distances[b] && a < b);
  });
  if (peaks.size() > kPeaks) peaks.resize(kPeaks);
  for (const int i : peaks) {
    const double a = ratios[std::max(i - 1, 0)];
    const double b = ratios[std::min(i + 1, count)];
    FindBracketedMinimum([&](double w) { return -measure(w); }, a, b);
  }
}

/// Even steps in a stretch of the curve whose feet on the surface cross one of its knots: a
/// surface fitted with its knots crowded round a fast turn bends off the curve within a few of its
/// spans, which a step of the curve's own samples passes over.
constexpr int kStepsPerKnotCrossed = 8;
/// Halvings of a stretch whose feet cross more than one knot, until each crosses one.
constexpr int kMostHalvings = 48;
/// Readings of one run between the samples at most: feet that waver across a knot line, where the
/// curve runs along it, cross it in every stretch however short.
constexpr int kMostReadings = 8192;

/// The inner knots of `knots` strictly between a and b, either way round; none without knots.
int KnotsCrossed(const QelKnotVector* knots, double a, double b) {
  if (knots == nullptr || knots->GetNumberOfKnots() < 3) return 0;
  const double* first = knots->GetKnots() + 1;
  const double* last = knots->GetKnots() + knots->GetNumberOfKnots() - 1;
  const double low = std::min(a, b), high = std::max(a, b);
  return static_cast<int>(std::lower_bound(first, last, high) - std::upper_bound(first, last, low));
}

/// One reading of the curve: the ratio of its limits, the distance there and the foot on the
/// surface.
struct CurveReading {
  double ratio = 0;
  double distance = 0;
  QelSurParam foot;
};

/// Reads the curve inside each stretch between two readings whose feet cross knots of the surface:
/// halved while they cross more than one, then `kStepsPerKnotCrossed` even steps in each stretch
/// that crosses one, so that every knot span the curve runs over is read however short; at most
/// `kMostReadings` in all.
class SpanReader {
 public:
  SpanReader(const QelSurface& surface, std::function<CurveReading(double)> read)
      : _Read(std::move(read)) {
    const QelSurface* basic = surface.GetBasicSurface();
    const QelSurface& knotted = basic != nullptr ? *basic : surface;
    _KnotsU = knotted.GetKnotVectorU();
    _KnotsV = knotted.GetKnotVectorV();
  }

  /// Appends the readings strictly between a and b, in order. The first is taken by value: the
  /// caller hands the last reading of `out`, which the appending moves.
  void Between(const CurveReading a, const CurveReading& b, std::vector<CurveReading>& out,
               int halvings = 0) {
    const int crossed = KnotsCrossed(_KnotsU, a.foot.GetU(), b.foot.GetU()) +
                        KnotsCrossed(_KnotsV, a.foot.GetV(), b.foot.GetV());
    if (crossed == 0 || _Readings + kStepsPerKnotCrossed > kMostReadings) return;
    if (crossed == 1 || halvings == kMostHalvings) {
      for (int k = 1; k < kStepsPerKnotCrossed; ++k)
        out.push_back(Read(a.ratio + (b.ratio - a.ratio) * k / kStepsPerKnotCrossed));
      return;
    }
    const CurveReading middle = Read(0.5 * (a.ratio + b.ratio));
    Between(a, middle, out, halvings + 1);
    out.push_back(middle);
    Between(middle, b, out, halvings + 1);
  }

 private:
  CurveReading Read(double ratio) {
    ++_Readings;
    return _Read(ratio);
  }

  std::function<CurveReading(double)> _Read;
  int _Readings = 0;
  const QelKnotVector* _KnotsU = nullptr;
  const QelKnotVector* _KnotsV = nullptr;
};

/// Reads the curve in each knot span of the surface that its feet run over, between the samples at
/// the rising `ratios` of the curve limits, whose `distances` and `feet` are known; the readings
/// join them, in order.
void ReadEverySpan(const QelSurface& surface, const std::vector<QelSurParam>& feet,
                   std::function<CurveReading(double)> read, std::vector<double>& ratios,
                   std::vector<double>& distances) {
  SpanReader reader(surface, std::move(read));
  std::vector<CurveReading> readings = {{ratios.front(), distances.front(), feet.front()}};
  for (std::size_t i = 1; i < ratios.size(); ++i) {
    const CurveReading next{ratios[i], distances[i], feet[i]};
    reader.Between(readings.back(), next, readings);
    readings.push_back(next);
  }
  ratios.clear();
  distances.clear();
  for (const CurveReading& reading : readings) {
    ratios.push_back(reading.ratio);
    distances.push_back(reading.distance);
  }
}

/// The three highest distances of a grid measured so far.
class HighestDistances {
 public:
  void Offer(double distance) {
    if (_Count < 3) {
      _Values[_Count++] = distance;
      return;
    }
    double& least = *std::min_element(_Values.begin(), _Values.end());
    least = std::max(least, distance);
  }
  /// The third highest, once there are three.
  std::optional<double> Third() const {
    if (_Count < 3) return std::nullopt;
    return *std::min_element(_Values.begin(), _Values.end());
  }

 private:
  std::array<double, 3> _Values = {0, 0, 0};
  int _Count = 0;
};

/// The share of the size of the coordinates about a sample (its point's, and the third highest
/// distance for those of the feet that matter) by which the sample's bound must lie below the third
/// highest distance. It is a margin, not a bound: the least distance is sought to rounding, but
/// where patches fold and a cell is still unclear at the bounds of the search, one descent answers
/// for it, and that can lie above a point of the surface. On the slow vertex smoothing records of
/// the fuzzers it lay up to 9.3e-8 of the point's size above the point a descent found. Where the
/// skip changes an answer, the full search had answered above a point of the surface that a
/// descent finds, and the answer with the skip is the nearer the truth.
constexpr double kBelowHighestMargin = 1e-6;

/// A descent from the foot of a neighbour, or else of the other, that finds a point of the
/// surface nearer the point than the third highest distance measured, by the margin: the least
/// distance, which is no larger, cannot then be among the three highest, and is not sought. The
/// answer is the distance to that point, at `foot`; none where neither descent finds one.
std::optional<double> BoundBelowHighest(const QelSurface& surface, const QelMathPoint& point,
                                        const QelSurParam* const (&neighbours)[2],
                                        const HighestDistances& highest, QelSurParam& foot) {
  const std::optional<double> third = highest.Third();
  if (!third) return std::nullopt;
  const double size =
      std::max({std::abs(point[0]), std::abs(point[1]), std::abs(point[2])}) + *third;
  for (const QelSurParam* neighbour : neighbours) {
    if (neighbour == nullptr) continue;
    const double bound = QelDescendToSurface(surface, point, *neighbour, foot);
    if (bound + kBelowHighestMargin * size < *third) return bound;
  }
  return std::nullopt;
}

}  // namespace

// ---- Curve to surface ----

QelFrFDistanceMaxCrvSur::QelFrFDistanceMaxCrvSur(QelGeoFactory* factory, const QelCurve* curve,
                                                 const QelSurface* surface,
                                                 const QelCrvLimits& curveLimits,
                                                 const QelSurLimits& surfaceLimits,
                                                 QelSkillValue skill,
                                                 QelSoftwareConfiguration* configuration)
    : _Factory(factory),
      _Configuration(configuration),
      _Curve(curve),
      _Surface(surface),
      _CurveLimits(curveLimits),
      _SurfaceLimits(surfaceLimits) {
  if (curve) _Count = DefaultCount(curve->GetKnotVector());
  if (skill == QelSkillBasic) Run();
}

void QelFrFDistanceMaxCrvSur::SetCurveRef(const QelCurve* curve, const QelCrvLimits& limits) {
  _Curve = curve;
  _CurveLimits = limits;
}

void QelFrFDistanceMaxCrvSur::SetSurface(const QelSurface* surface, const QelSurLimits& limits) {
  _Surface = surface;
  _SurfaceLimits = limits;
}

void QelFrFDistanceMaxCrvSur::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  if (!_Curve || !_Surface) QelVyrRaiseNull();
  _MaxDistance = 0;
  _MaxTangency = 0;
  const std::unique_ptr<QelDistanceMinPtSur> projection =
      Projection(_Factory, _Configuration.GetSoftwareConfiguration(), _Surface);
  // The last points projected. A stretch halved down to the rounding of its ratios reads one point
  // many times over, and the climb of a peak comes back to places it measured; nothing changes
  // the surface during a run, so a point projected again, the same to the bit, has the same foot.
  struct Projected {
    QelMathPoint point;
    double distance = 0;
    QelSurParam foot;
  };
  std::array<Projected, 4> recent;
  std::size_t projectedCount = 0;
  const auto project = [&](const QelMathPoint& point) {
    for (std::size_t k = 0; k < std::min(projectedCount, recent.size()); ++k) {
      if (std::memcmp(recent[k].point.Data(), point.Data(), 3 * sizeof(double)) == 0)
        return recent[k];
    }
    projection->SetPoint(point);
    projection->Run();
    Projected& slot = recent[projectedCount++ % recent.size()];
    slot = {point, projection->GetDistance(), projection->GetSurParam()};
    return slot;
  };
  // The distance at w, the ratio of the curve limits, and its foot; the maximum follows it.
  QelSurParam foot;
  const auto measure = [&](double w) {
    const QelCrvParam param(w, _CurveLimits);
    const Projected projected = project(_Curve->EvalPoint(param));
    foot = projected.foot;
    const double distance = projected.distance;
    if (distance >= _MaxDistance) {  // a later equal sample wins
      _MaxDistance = distance;
      _CurveParam = param;
      _SurfaceParam = foot;
    }
    return distance;
  };
  // At least as many samples as the curve needs to show each of its arcs.
  const int count =
      std::max(_Count, static_cast<int>(_Curve->GetSampleParams(_CurveLimits).size()) - 1);
  std::vector<double> ratios(count + 1), distances(count + 1);
  std::vector<QelSurParam> feet(count + 1);
  for (int i = 0; i <= count; ++i) {
    // w = i / n, so that the last sample is exactly the end of the limits.
    const double w = static_cast<double>(i) / count;
    ratios[i] = w;
    distances[i] = measure(w);
    feet[i] = foot;
    if (_Tangency) MeasureTangency(QelCrvParam(w, _CurveLimits), foot);
  }
  if (GetVyrLevel(_Configuration.GetSoftwareConfiguration(), "") >=
      QelVyrVersionLevel_SweepChecker_SamplesOnEverySpan)
    ReadEverySpan(
        *_Surface, feet,
        [&](double w) {
          const CurveReading reading{w, measure(w), foot};
          if (_Tangency) MeasureTangency(QelCrvParam(w, _CurveLimits), reading.foot);
          return reading;
        },
        ratios, distances);
  ClimbDistancePeaks(ratios, distances, measure);
}

void QelFrFDistanceMaxCrvSur::MeasureTangency(const QelCrvParam& param,
                                              const QelSurParam& onSurface) {
  QelMathVector su, sv;
  _Surface->EvalFirstDeriv(onSurface, su, sv);
  const double angle = _Curve->EvalFirstDeriv(param).GetAngleTo(su.Cross(sv)) * 180.0 / M_PI;
  const double deviation = std::fabs(90 - angle);
  if (deviation > _MaxTangency) {
    _MaxTangency = deviation;
    _TangencyCurveParam = param;
    _TangencySurfaceParam = onSurface;
  }
}

void QelFrFDistanceMaxCrvSur::GetParams(QelCrvParam& onCurve, QelSurParam& onSurface) const {
  onCurve = _CurveParam;
  onSurface = _SurfaceParam;
}

void QelFrFDistanceMaxCrvSur::GetTangencyParams(QelCrvParam& onCurve,
                                                QelSurParam& onSurface) const {
  onCurve = _TangencyCurveParam;
  onSurface = _TangencySurfaceParam;
}

// ---- Surface to surface ----

QelFrFDistanceMaxSurSur::QelFrFDistanceMaxSurSur(
    QelGeoFactory* factory, const QelSurface* reference, const QelSurface* second,
    const QelSurLimits& referenceLimits, const QelSurLimits& secondLimits, QelSkillValue skill,
    QelSoftwareConfiguration* configuration)
    : _Factory(factory),
      _Configuration(configuration),
      _Reference(reference),
      _Second(second),
      _ReferenceLimits(referenceLimits),
      _SecondLimits(secondLimits) {
  if (!reference) QelVyrRaiseNull();
  _CountU = DefaultCount(reference->GetKnotVectorU());
  _CountV = DefaultCount(reference->GetKnotVectorV());
  if (skill == QelSkillBasic) Run();
}

void QelFrFDistanceMaxSurSur::SetSurfaceRef(const QelSurface* surface, const QelSurLimits& limits) {
  _Reference = surface;
  _ReferenceLimits = limits;
  _Grid.clear();
}

void QelFrFDistanceMaxSurSur::SetSurfaceTwo(const QelSurface* surface, const QelSurLimits& limits) {
  _Second = surface;
  _SecondLimits = limits;
  _Grid.clear();
}

void QelFrFDistanceMaxSurSur::SetNbOfDiscretizedPoints(int countU, int countV) {
  _CountU = countU;
  _CountV = countV;
  _Grid.clear();
}

void QelFrFDistanceMaxSurSur::SetDiscretizationRatios(const std::vector<double>& u,
                                                      const std::vector<double>& v) {
  _RatiosU = u;
  _RatiosV = v;
  _Grid.clear();
}

std::vector<double> QelFrFDistanceMaxSurSur::GridRatios(int direction) const {
  const std::vector<double>& set = direction == 0 ? _RatiosU : _RatiosV;
  if (!set.empty()) return set;
  const int count = std::max(direction == 0 ? _CountU : _CountV, 0);
  std::vector<double> ratios;
  for (int i = 0; i <= count; ++i)
    ratios.push_back(count > 0 ? static_cast<double>(i) / count : 0.0);
  return ratios;
}

double QelFrFDistanceMaxSurSur::ClimbStep(int direction, int index) const {
  const std::vector<double>& set = direction == 0 ? _RatiosU : _RatiosV;
  if (set.empty()) return 1.0 / std::max(direction == 0 ? _CountU : _CountV, 0);
  const int last = static_cast<int>(set.size()) - 1;
  const double before = index > 0 ? set[index] - set[index - 1] : 0.0;
  const double after = index < last ? set[index + 1] - set[index] : 0.0;
  return std::max(before, after);
}

void QelFrFDistanceMaxSurSur::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  _MaxDistance = 0;
  _Grid.clear();
  if (!_Reference || !_Second) QelVyrRaiseNull();
  try {
    const std::unique_ptr<QelDistanceMinPtSur> projection =
        Projection(_Factory, _Configuration.GetSoftwareConfiguration(), _Second);
    const std::vector<double> us = GridRatios(0), vs = GridRatios(1);
    const int countV = static_cast<int>(vs.size());
    HighestDistances highest;
    std::vector<QelSurParam> feet;  // of the samples so far, row by row along u
    feet.reserve(us.size() * vs.size());
    for (int iu = 0; iu < static_cast<int>(us.size()); ++iu) {
      for (int iv = 0; iv < countV; ++iv) {
        const QelSurParam param(us[iu], vs[iv], _ReferenceLimits);
        const QelMathPoint point = _Reference->EvalPoint(param);
        // The feet of the sample before along v and of the one before along u.
        const QelSurParam* neighbours[] = {iv > 0 ? &feet.back() : nullptr,
                                           iu > 0 ? &feet[feet.size() - countV] : nullptr};
        QelSurParam foot;
        if (const auto bound = BoundBelowHighest(*_Second, point, neighbours, highest, foot)) {
          // Neither the maximum nor a start of the search: its bound stands for it.
          _Grid.push_back({*bound, us[iu], vs[iv], iu, iv, false});
          feet.push_back(foot);
          continue;
        }
        const double distance = MeasureAt(*projection, point);
        highest.Offer(distance);
        feet.push_back(projection->GetSurParam());
        _Grid.push_back({distance, us[iu], vs[iv], iu, iv});
        if (distance > _MaxDistance) {
          _MaxDistance = distance;
          _ReferenceParam = param;
          _SecondParam = projection->GetSurParam();
        }
      }
    }
  } catch (...) {
    _MaxDistance = 0;
    _Grid.clear();
    throw;
  }
}

double QelFrFDistanceMaxSurSur::MeasureAt(QelDistanceMinPtSur& projection,
                                          const QelMathPoint& point) {
  projection.SetPoint(point);
  projection.Run();
  return projection.GetDistance();
}

void QelFrFDistanceMaxSurSur::MeasureBounded(QelDistanceMinPtSur& projection,
                                             std::vector<Sample>& grid) const {
  for (Sample& sample : grid) {
    if (sample.measured) continue;
    const QelSurParam param(sample.u, sample.v, _ReferenceLimits);
    sample.distance = MeasureAt(projection, _Reference->EvalPoint(param));
    sample.measured = true;
  }
}

double QelFrFDistanceMaxSurSur::SearchMaxDistance() const { return Search(0); }

double QelFrFDistanceMaxSurSur::SearchMaxDistance(int peaks) const {
  return Search(std::max(peaks, 1));
}

void QelFrFDistanceMaxSurSur::ChooseStarts(std::vector<Sample>& grid, int peaks, int countU,
                                           int countV) {
  if (peaks == 0) {
    // The grid may see the highest peak at a lower sample than another: the three highest.
    const std::size_t tops = std::min<std::size_t>(3, grid.size());
    std::partial_sort(grid.begin(), grid.begin() + tops, grid.end(),
                      [](const Sample& a, const Sample& b) { return a.distance > b.distance; });
    grid.resize(tops);
    return;
  }
  // Row by row along u: sample (iu, iv) at iu * (countV + 1) + iv.
  const auto at = [&](int iu, int iv) { return grid[std::size_t(iu) * (countV + 1) + iv]; };
  std::vector<Sample> tops;
  for (int iu = 0; iu <= countU; ++iu) {
    for (int iv = 0; iv <= countV; ++iv) {
      bool top = true;
      for (int m = std::max(iu - 1, 0); m <= std::min(iu + 1, countU); ++m) {
        for (int n = std::max(iv - 1, 0); n <= std::min(iv + 1, countV); ++n) {
          top = top && at(m, n).distance <= at(iu, iv).distance;
        }
      }
      if (top) tops.push_back(at(iu, iv));
    }
  }
  std::stable_sort(tops.begin(), tops.end(),
                   [](const Sample& a, const Sample& b) { return a.distance > b.distance; });
  tops.resize(std::min<std::size_t>(tops.size(), std::size_t(peaks)));
  grid = std::move(tops);
}

double QelFrFDistanceMaxSurSur::Search(int peaks) const {
  if (!_Reference || !_Second) QelVyrRaiseNull();
  const std::unique_ptr<QelDistanceMinPtSur> projection =
      Projection(_Factory, _Configuration.GetSoftwareConfiguration(), _Second);
  // In ratios of the reference limits, as the grid. A search starts from the foot of the point
  // before, which is near: the branch and bound then begins with a tight reach.
  std::optional<QelSurParam> foot;
  const auto distanceAt = [&](double u, double v) {
    const QelMathPoint point = _Reference->EvalPoint(QelSurParam(u, v, _ReferenceLimits));
    if (foot) {
      projection->SetPoint(point, *foot);
    } else {
      projection->SetPoint(point);
    }
    projection->Run();
    foot = projection->GetSurParam();
    return projection->GetDistance();
  };
  const std::vector<double> us = GridRatios(0), vs = GridRatios(1);
  const int countU = static_cast<int>(us.size()) - 1, countV = static_cast<int>(vs.size()) - 1;
  std::vector<Sample> grid = _Grid;
  if (grid.empty()) {
    grid.reserve(us.size() * vs.size());
    for (int iu = 0; iu <= countU; ++iu) {
      for (int iv = 0; iv <= countV; ++iv)
        grid.push_back({distanceAt(us[iu], vs[iv]), us[iu], vs[iv], iu, iv});
    }
  }
  // The local peaks are judged against every neighbour, and so need them all measured.
  if (peaks > 0) MeasureBounded(*projection, grid);
  ChooseStarts(grid, peaks, countU, countV);
  // Each start is climbed along u and v in turn, within a grid step on either side, until a
  // round finds nothing more.
  double best = _MaxDistance;
  for (const Sample& start : grid) {
    double u = start.u, v = start.v, here = start.distance;
    for (int round = 0; round < 8; ++round) {
      const bool alongU = round % 2 == 0;
      const int count = alongU ? countU : countV;
      if (count <= 0) continue;
      const double at = alongU ? u : v;
      const double step = ClimbStep(alongU ? 0 : 1, alongU ? start.iu : start.iv);
      const QelSearchResult found = FindBracketedMinimum(
          [&](double t) { return -(alongU ? distanceAt(t, v) : distanceAt(u, t)); },
          std::max(0.0, at - step), std::min(1.0, at + step), at, -here);
      const bool gained = -found.value > here * (1 + 1e-12);
      if (-found.value > here) {
        here = -found.value;
        (alongU ? u : v) = found.x;
      }
      if (!gained && round > 0) break;
    }
    best = std::max(best, here);
  }
  return best;
}

void QelFrFDistanceMaxSurSur::GetParams(QelSurParam& onReference, QelSurParam& onSecond) const {
  onReference = _ReferenceParam;
  onSecond = _SecondParam;
}

// ---- Bipar against a deformed reference ----

QelFrFBiparIsoAnalysis::QelFrFBiparIsoAnalysis(QelFrFNurbsBipar* reference,
                                               QelMapFunctionXYZ* deformation)
    : _Reference(reference), _Deformation(deformation) {}

void QelFrFBiparIsoAnalysis::SetIsoparametricalMaxDistanceComputation(QelFrFNurbsBipar* compared,
                                                                      int samplesPerControlPoint) {
  _Asked = 1;
  _Compared = compared;
  _Multiplier = std::max(samplesPerControlPoint, 1);
}

void QelFrFBiparIsoAnalysis::Run() {
  if (_Multiplier != _CacheMultiplier) _CacheValid = 0;
  if (_Asked) ComputeIsoparametricalMaxDistance();
}

void QelFrFBiparIsoAnalysis::ComputePoints(const QelFrFNurbsBipar* bipar, double* x, double* y,
                                           double* z) const {
  if (!bipar || !_Reference || !_Reference->GetKnotVectorU() || !_Reference->GetKnotVectorV()) {
    QelVyrRaiseNull();
  }
  const QelKnotVector& knotsU = *_Reference->GetKnotVectorU();
  const QelKnotVector& knotsV = *_Reference->GetKnotVectorV();
  const auto grid = [](const QelKnotVector& knots, int count) {
    std::vector<double> values(count);
    const double first = knots.GetFirstKnot();
    const double step = count > 1 ? (knots.GetLastKnot() - first) / (count - 1) : 0.0;
    for (int i = 0; i < count; ++i) values[i] = i == 0 ? first : values[i - 1] + step;
    return values;
  };
  const std::vector<double> us = grid(knotsU, _CountU);
  const std::vector<double> vs = grid(knotsV, _CountV);
  for (int iu = 0; iu < _CountU; ++iu) {
    for (int iv = 0; iv < _CountV; ++iv) {
      const QelMathPoint p = bipar->EvalPoint(us[iu], vs[iv]);
      const int k = iu * _CountV + iv;
      x[k] = p[0];
      y[k] = p[1];
      z[k] = p[2];
    }
  }
}

void QelFrFBiparIsoAnalysis::ComputeIsoparametricalMaxDistance() {
  if (!_CacheValid) {
    if (!_Reference || !_Deformation || !_Reference->GetKnotVectorU() ||
        !_Reference->GetKnotVectorV()) {
      QelVyrRaiseNull();
    }
    _CountU = _Multiplier * _Reference->GetNumberOfCPsU();
    _CountV = _Multiplier * _Reference->GetNumberOfCPsV();
    _SampleCount = _CountU * _CountV;
    _CacheX.assign(_SampleCount, 0.0);
    _CacheY.assign(_SampleCount, 0.0);
    _CacheZ.assign(_SampleCount, 0.0);
    ComputePoints(_Reference, _CacheX.data(), _CacheY.data(), _CacheZ.data());
    for (int k = 0; k < _SampleCount; ++k) {
      const QelMathPoint p(_CacheX[k], _CacheY[k], _CacheZ[k]);
      QelMathPoint displacement;
      if (_Deformation->Eval(p, displacement) != 0) {
        _MaxDistance = -1;
        return;  // the cache stays invalid
      }
      _CacheX[k] += displacement[0];
      _CacheY[k] += displacement[1];
      _CacheZ[k] += displacement[2];
    }
    _CacheValid = 1;
  }
  std::vector<double> x(_SampleCount), y(_SampleCount), z(_SampleCount);
  ComputePoints(_Compared, x.data(), y.data(), z.data());
  double largest = 0;
  for (int k = 0; k < _SampleCount; ++k) {
    const double dx = _CacheX[k] - x[k], dy = _CacheY[k] - y[k], dz = _CacheZ[k] - z[k];
    largest = std::max(largest, dx * dx + dy * dy + dz * dz);
  }
  _MaxDistance = std::sqrt(largest);
  _CacheMultiplier = _Multiplier;
}

}  // namespace galvorn
