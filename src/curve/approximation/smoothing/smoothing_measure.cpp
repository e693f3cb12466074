#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "curve/approximation/smoothing/smooth_curve_cx2.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/numerics/solver/bracketed.h"

// The measure of a smoothing from the geometry of its result and its input: the largest distance
// between them both ways, and their ends. The search's own figure looks only from samples of the
// input placed at the fitted curve's parameters, and a result can leave the input where those never
// look: past the end of an input whose limits run beyond its knots, over the rest of the knots of
// one whose limits stop short of them, or where the removal of knots moved it.

namespace galvorn {

namespace {

/// Samples in each piece between two breaks of either curve.
constexpr int kSamplesPerPiece = 4;
/// Pieces at the least, so that a curve without knots is sampled too.
constexpr int kLeastPieces = 16;
/// Newton steps of one foot.
constexpr int kFootSteps = 8;
/// A peak of the samples is climbed between its neighbours when it reaches this share of the
/// largest sample: the distance between two curves is smooth over a piece, and a lower peak seen
/// a quarter of a piece from its neighbours does not rise that far between them.
constexpr double kClimbedShare = 0.8;
/// A turn (radians) of the chords or tangents of the samples past which the intervals beside it
/// are halved, at most kMostHalvings times.
constexpr double kSharpTurn = 0.5;
constexpr int kMostHalvings = 10;
/// The halvings stop once they have made this many times the samples they started from.
constexpr int kMostSamplesAHalving = 8;
/// Nearest points that may settle the samples above the limit.
constexpr int kMostNearestPoints = 64;

constexpr double kInfinite = std::numeric_limits<double>::infinity();

/// The distances from the points of one curve to another, each within given limits. A distance is
/// the one to a foot that Newton steps find from a guess, which is a point of the other curve and
/// so never nearer than its nearest point; nearest points settle those above a limit.
class OneWayDistance {
 public:
  OneWayDistance(const QelCurve& from, const QelCrvLimits& fromLimits, const QelCurve& to,
                 const QelCrvLimits& toLimits)
      : _From(from),
        _To(to),
        _FromLow(fromLimits.GetLowValue()),
        _FromLength(fromLimits.GetLength()),
        _ToLow(toLimits.GetLowValue()),
        _ToHigh(toLimits.GetHighValue()),
        _ToLimits(toLimits) {}

  /// The largest coordinate of the points sampled, once measured.
  double GetExtent() const { return _Extent; }

  /// The largest distance; infinite when one is not finite or a point lies beyond the model size.
  /// With `settle`, exact where it passes `limit`; else never below the exact one.
  double Largest(double limit, bool settle, double modelSize, const QelGeoFactory* factory,
                 const QelSoftwareConfiguration* configuration) {
    _ModelSize = modelSize;
    _Suspect = 0.5 * limit;
    _Still = 1e-5 * limit;
    if (!MeasureSamples()) return kInfinite;
    double largest = ClimbPeaks();
    if (!std::isfinite(largest)) return kInfinite;
    if (settle && largest > limit) largest = Settle(limit, factory, configuration);
    return largest;
  }

 private:
  struct Sample {
    double s;         ///< on the curve measured from
    double distance;  ///< to the foot
    double foot;      ///< on the other curve
  };

  /// The parameter of the other curve at the same ratio of its limits.
  double SameRatio(double s) const {
    const double ratio = _FromLength > 0 ? (s - _FromLow) / _FromLength : 0.0;
    return std::clamp(_ToLow + ratio * (_ToHigh - _ToLow), _ToLow, _ToHigh);
  }

  /// Newton steps on the squared distance from `point` to the other curve, from t; t ends at the
  /// nearest point met. A step that goes farther is halved back towards the best. The steps stop
  /// when the next would move the foot by less than `_Still`: the distance then changes by a
  /// fraction of that in the square.
  double Foot(const QelMathPoint& point, double& t) const {
    double best = kInfinite, bestT = t;
    for (int step = 0; step < kFootSteps; ++step) {
      QelMathPoint c;
      QelMathVector d1, d2;
      _To.Eval(_To.CreateParam(t), QelCrvEvalCommand::EvalUpToSecondDerivative, &c, &d1, &d2);
      const QelMathVector gap = c - point;
      const double squared = gap.SquareNorm();
      if (!(squared < best)) {
        if (!std::isfinite(squared)) return kInfinite;
        t = 0.5 * (t + bestT);
        continue;
      }
      best = squared;
      bestT = t;
      const double slope = gap.Dot(d1);
      const double curvature = gap.Dot(d2) + d1.SquareNorm();
      if (!(curvature > 0)) break;
      const double next = std::clamp(t - slope / curvature, _ToLow, _ToHigh);
      if (!(std::abs(next - t) * std::sqrt(d1.SquareNorm()) > _Still)) break;
      t = next;
    }
    t = bestT;
    return std::sqrt(best);
  }

  double DistanceAt(double s, double& foot) const {
    return DistanceFrom(_From.EvalPoint(_From.CreateParam(s)), s, foot);
  }
  /// The distance from the point at s, from a foot carried along from the last one; where that is
  /// far, also from the point at the same ratio, which finds the right branch of a curve that
  /// doubles back.
  double DistanceFrom(const QelMathPoint& point, double s, double& foot) const {
    double t = foot;
    double distance = Foot(point, t);
    const double guess = SameRatio(s);
    if (distance > _Suspect && guess != foot) {
      double other = guess;
      const double fromGuess = Foot(point, other);
      if (fromGuess < distance) {
        distance = fromGuess;
        t = other;
      }
    }
    foot = t;
    return distance;
  }

  /// The breaks of the curve measured from, and those of the other at the same ratios, with its
  /// ends; pieces are split evenly while there are fewer than the least.
  std::vector<double> Breaks() const {
    std::vector<double> breaks{_FromLow, _FromLow + _FromLength};
    for (const QelCrvLimits& piece :
         _From.SplitAtKnots(QelCrvLimits(_FromLow, _FromLow + _FromLength))) {
      breaks.push_back(piece.GetLowValue());
    }
    if (_ToHigh > _ToLow) {
      for (const QelCrvLimits& piece : _To.SplitAtKnots(_ToLimits)) {
        const double s =
            _FromLow + (piece.GetLowValue() - _ToLow) / (_ToHigh - _ToLow) * _FromLength;
        if (s > _FromLow && s < _FromLow + _FromLength) breaks.push_back(s);
      }
    }
    std::sort(breaks.begin(), breaks.end());
    const double close = 1e-12 * (std::abs(_FromLow) + _FromLength);
    breaks.erase(std::unique(breaks.begin(), breaks.end(),
                             [close](double a, double b) { return b - a <= close; }),
                 breaks.end());
    while (breaks.size() < kLeastPieces + 1) {
      std::vector<double> halved;
      for (std::size_t k = 0; k + 1 < breaks.size(); ++k) {
        halved.push_back(breaks[k]);
        halved.push_back(0.5 * (breaks[k] + breaks[k + 1]));
      }
      halved.push_back(breaks.back());
      breaks.swap(halved);
    }
    return breaks;
  }

  /// A point of the curve measured from, with its tangent.
  struct Place {
    double s;
    QelMathPoint point;
    QelMathVector tangent;
  };

  Place PlaceAt(double s) const {
    Place place{s, {}, {}};
    _From.Eval(_From.CreateParam(s), QelCrvEvalCommand::EvalUpToFirstDerivative, &place.point,
               &place.tangent);
    return place;
  }

  /// Whether two directions part by more than the angle of that cosine; a null one never does.
  static bool Turns(const QelMathVector& a, const QelMathVector& b, double cosine) {
    const double norms = std::sqrt(a.SquareNorm() * b.SquareNorm());
    return norms > 0 && a.Dot(b) < cosine * norms;
  }

  /// The intervals between places that a sharp turn lies beside: of the chords at a place, or of
  /// the tangents at its two ends, which sees a bend at the end of the curve too. Intervals too
  /// short to halve are left.
  std::vector<bool> SharpIntervals(const std::vector<Place>& places, bool& any) const {
    const double shortest = 1e-9 * _FromLength;
    const double cosine = std::cos(kSharpTurn);
    const std::size_t count = places.size();
    std::vector<bool> sharp(count, false);
    for (std::size_t k = 0; k + 1 < count; ++k) {
      if (Turns(places[k].tangent, places[k + 1].tangent, cosine)) sharp[k] = true;
      if (k > 0 && Turns(places[k].point - places[k - 1].point,
                         places[k + 1].point - places[k].point, cosine)) {
        sharp[k - 1] = sharp[k] = true;
      }
    }
    any = false;
    for (std::size_t k = 0; k + 1 < count; ++k) {
      sharp[k] = sharp[k] && places[k + 1].s - places[k].s > shortest;
      any = any || sharp[k];
    }
    return sharp;
  }

  /// The points of the curve measured from, at kSamplesPerPiece a piece, and more where it turns:
  /// an interval beside a turn of more than kSharpTurn is halved, so that a curve that folds back
  /// on itself, or bends hard at an end, is sampled where the other may cut across.
  bool PlaceSamples(std::vector<Place>& places) {
    const std::vector<double> breaks = Breaks();
    places.clear();
    for (std::size_t k = 0; k + 1 < breaks.size(); ++k) {
      for (int j = 0; j < kSamplesPerPiece; ++j) {
        places.push_back(PlaceAt(breaks[k] + (breaks[k + 1] - breaks[k]) * j / kSamplesPerPiece));
      }
    }
    places.push_back(PlaceAt(breaks.back()));
    // Beyond the model nothing is measured, and a curve there need not be sampled closer.
    if (!WithinModel(places)) return false;
    const std::size_t most = kMostSamplesAHalving * places.size();
    for (int pass = 0; pass < kMostHalvings && places.size() < most; ++pass) {
      bool any = false;
      const std::vector<bool> sharp = SharpIntervals(places, any);
      if (!any) break;
      std::vector<Place> halved;
      halved.reserve(places.size() + places.size() / 2);
      for (std::size_t k = 0; k < places.size(); ++k) {
        halved.push_back(places[k]);
        if (k + 1 < places.size() && sharp[k]) {
          halved.push_back(PlaceAt(0.5 * (places[k].s + places[k + 1].s)));
        }
      }
      places.swap(halved);
    }
    return WithinModel(places);
  }

  /// Whether the points are finite and within the model; the extent keeps the largest coordinate.
  bool WithinModel(const std::vector<Place>& places) {
    for (const Place& place : places) {
      const QelMathPoint& point = place.point;
      for (const double coordinate : {point.GetX(), point.GetY(), point.GetZ()}) {
        if (!std::isfinite(coordinate)) {
          _Extent = kInfinite;
          return false;
        }
        _Extent = std::max(_Extent, std::abs(coordinate));
      }
    }
    return _Extent <= _ModelSize;
  }

  bool MeasureSamples() {
    std::vector<Place> places;
    if (!PlaceSamples(places)) return false;
    _Samples.clear();
    _Samples.reserve(places.size());
    double foot = _ToLow, lastGuess = _ToLow;
    for (const Place& place : places) {
      // The foot moves as the point at the same ratio does.
      const double guess = SameRatio(place.s);
      foot = std::clamp(foot + (guess - lastGuess), _ToLow, _ToHigh);
      lastGuess = guess;
      const double distance = DistanceFrom(place.point, place.s, foot);
      if (!std::isfinite(distance)) return false;
      _Samples.push_back({place.s, distance, foot});
    }
    return true;
  }

  /// The largest distance, with each high peak of the samples climbed to its top between its
  /// neighbours. The tops join the samples, so that the nearest points can settle them.
  double ClimbPeaks() {
    double largest = 0;
    for (const Sample& sample : _Samples) largest = std::max(largest, sample.distance);
    const int count = static_cast<int>(_Samples.size());
    for (int k = 0; k < count; ++k) {
      const Sample sample = _Samples[k];  // a copy: tops are appended
      if (sample.distance < kClimbedShare * largest || !(sample.distance > 0)) continue;
      if (k > 0 && _Samples[k - 1].distance > sample.distance) continue;
      if (k + 1 < count && _Samples[k + 1].distance > sample.distance) continue;
      const double low = _Samples[std::max(k - 1, 0)].s;
      const double high = _Samples[std::min(k + 1, count - 1)].s;
      if (!(high > low)) continue;
      double topDistance = sample.distance, topFoot = sample.foot;
      const QelSearchResult top = FindBracketedMinimum(
          [&](double s) {
            double t = sample.foot;
            const double distance = DistanceAt(s, t);
            if (distance > topDistance) {
              topDistance = distance;
              topFoot = t;
            }
            return -distance;
          },
          low, high, sample.s, -sample.distance, 1e-3 * (high - low));
      if (!std::isfinite(top.value)) return kInfinite;
      if (-top.value > sample.distance) _Samples.push_back({top.x, -top.value, topFoot});
      largest = std::max(largest, -top.value);
    }
    return largest;
  }

  /// The samples above the limit, the highest first, measured to the nearest point: what is below
  /// the highest nearest distance found cannot pass it, since no distance here is below its own.
  /// Where the nearest point lies in another basin than the foot, the peak is climbed again from
  /// the nearest point's foot.
  double Settle(double limit, const QelGeoFactory* factory,
                const QelSoftwareConfiguration* configuration) {
    std::sort(_Samples.begin(), _Samples.end(),
              [](const Sample& a, const Sample& b) { return a.s < b.s; });
    const int count = static_cast<int>(_Samples.size());
    std::vector<int> above;
    double settled = 0;
    for (int k = 0; k < count; ++k) {
      if (_Samples[k].distance > limit) {
        above.push_back(k);
      } else {
        settled = std::max(settled, _Samples[k].distance);
      }
    }
    std::sort(above.begin(), above.end(),
              [&](int a, int b) { return _Samples[a].distance > _Samples[b].distance; });
    const std::unique_ptr<QelDistanceMinPtCrv> nearest(
        QelCreateDistanceMin(factory, configuration, QelMathPoint(), &_To, QelSkillAdvanced));
    if (!nearest) QelVyrRaiseNull();
    nearest->SetLimits(_ToLimits);
    int queries = 0;
    const auto nearestAt = [&](double s, double& foot) {
      ++queries;
      nearest->SetPoint(_From.EvalPoint(_From.CreateParam(s)));
      nearest->Run();
      foot = nearest->GetCrvParam().GetParam();
      return nearest->GetDistance();
    };
    for (const int k : above) {
      const Sample sample = _Samples[k];
      if (sample.distance <= settled) return settled;
      if (queries >= kMostNearestPoints) return sample.distance;
      double foot = sample.foot;
      const double exact = nearestAt(sample.s, foot);
      double value = std::min(sample.distance, exact);
      if (exact < sample.distance) {
        const double low = _Samples[std::max(k - 1, 0)].s;
        const double high = _Samples[std::min(k + 1, count - 1)].s;
        if (high > low) {
          const QelSearchResult top = FindBracketedMinimum(
              [&](double s) {
                double t = foot;
                return -DistanceAt(s, t);
              },
              low, high, sample.s, -value, 1e-3 * (high - low));
          double topFoot = foot;
          const double topExact = nearestAt(top.x, topFoot);
          value = std::max(value, std::min(-top.value, topExact));
        }
      }
      settled = std::max(settled, value);
    }
    return settled;
  }

  const QelCurve& _From;
  const QelCurve& _To;
  double _FromLow, _FromLength, _ToLow, _ToHigh;
  QelCrvLimits _ToLimits;
  double _Suspect = 0;  ///< a distance above which a foot is sought from the same ratio too
  double _Still = 0;    ///< a move of the foot too small to count
  double _Extent = 0;
  double _ModelSize = kInfinite;
  std::vector<Sample> _Samples;
};

}  // namespace

QelCrvLimits QelSmoothCurveCx2::FittedRange() const {
  const QelCrvLimits domain = _Input->GetMaxLimits();
  return QelCrvLimits(std::max(_Limits.GetLowValue(), domain.GetLowValue()),
                      std::min(_Limits.GetHighValue(), domain.GetHighValue()));
}

double QelSmoothCurveCx2::MeasureBothWays(bool settle) {
  if (_MeasureIsCurrent && (_MeasureIsSettled || !settle)) return _Measured;
  const QelCurve* const result = Result();
  QelGeoFactory* const factory = GetFactory();
  if (!result || !factory) QelVyrRaiseNull();
  const QelCrvLimits range = FittedRange();
  const QelCrvLimits limits = result->GetLimits();
  double largest = kInfinite;
  _Extent = 0;
  if (range.GetLowValue() < range.GetHighValue() && limits.GetLowValue() < limits.GetHighValue()) {
    QelSoftwareConfiguration* const configuration = GetSoftwareConfiguration();
    const double size = factory->GetModelSize();
    OneWayDistance there(*_Input, range, *result, limits);
    largest = there.Largest(_GivenTolerance, settle, size, factory, configuration);
    _Extent = there.GetExtent();
    if (_Extent <= size) {
      OneWayDistance back(*result, limits, *_Input, range);
      largest =
          std::max(largest, back.Largest(_GivenTolerance, settle, size, factory, configuration));
      _Extent = std::max(_Extent, back.GetExtent());
    }
  }
  _Measured = largest;
  _MeasureIsCurrent = true;
  _MeasureIsSettled = settle;
  return largest;
}

bool QelSmoothCurveCx2::EndsHeld() const {
  const QelCurve* const result = Result();
  if (!result) return false;
  const QelCrvLimits range = FittedRange();
  const QelCrvLimits limits = result->GetLimits();
  const double resolution = GetFactory() ? GetFactory()->GetResolution(0) : _Tol->GetResolution();
  for (const double end : {0.0, 1.0}) {
    const QelMathPoint a = _Input->EvalPoint(QelCrvParam(end, range));
    const QelMathPoint b = result->EvalPoint(QelCrvParam(end, limits));
    // Far from the origin the coordinates themselves round beyond the resolution.
    if (!(a.DistanceTo(b) <= resolution + 1e-11 * QelMathVector(a).Norm())) return false;
  }
  return true;
}

}  // namespace galvorn
