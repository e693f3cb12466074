#include "galvorn/sweep/marching/cubic_surfaces.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "galvorn/core/results.h"
#include "galvorn/platform/analysis/surface_descent.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/marching/marching_operator.h"

namespace galvorn {

QelMathNurbsMultiForm QelPolesOverWeights(const QelMathNurbsMultiForm& weighted) {
  QelMathNurbsMultiForm rational = weighted;
  for (int section = 1; section <= rational.GetNumberOfForms(); ++section) {
    for (int pole = 1; pole <= rational.GetNumberOfCPsByForm(); ++pole) {
      const double w = weighted.GetOneWeight(pole, section);
      if (w != 0.0)
        rational.SetOneControlPoint(pole, section, weighted.GetOneControlPoint(pole, section) / w);
    }
  }
  return rational;
}

namespace {

/// Rounds of added sections. Each halves the spans that miss, so that a span can be cut down to a
/// 64th of itself: the miss of a cubic falls some sixteen times a halving where the sweep is
/// smooth, and at least halves across a kink.
constexpr int kRounds = 6;
/// The most sections a group of forms is given in all; past it no more are added.
constexpr int kMostSections = 4096;
/// The spans are made to keep this share of the tolerance, as the marching keeps its quintic
/// segments within the tolerance over 1.05, so that what a measure passes over stays within it.
constexpr double kAimedShare = 1.0 / 1.05;
/// Where a span is measured: at its middle, whose section is the one added where the span misses,
/// then at its quarters, where a miss of a cubic that changes sign across the span is largest.
constexpr double kMiddle = 0.5;
constexpr double kQuarters[] = {0.25, 0.75};
/// The climb from the worst station stops within this share of the stations' spacing.
constexpr double kClimbShare = 1e-6;
/// A climb across the sections of a span starts from the worst of its middle and quarters and
/// stays within the quarters beside it; it stops within this share of that bracket.
constexpr double kClimbAcrossShare = 1e-3;
/// A span that reads less than this share of the tolerance at its middle and quarters is not
/// climbed across: on generated blends the spans climbed rose at most 2.1 times above their worst
/// reading, and such a span would have to rise four times to miss.
constexpr double kClimbAcrossFrom = 0.25;
/// Where a span is also read before its climb, with `eighthsRead`: a peak of the miss that lies
/// between a quarter and an end of the span, beside a kink of the sections, is read near its top
/// at one of them, and climbed to within the eighths beside it.
constexpr double kEighths[] = {0.125, 0.375, 0.625, 0.875};
constexpr double kEighth = 0.125;
/// Where the marching's sections jump in a span (a crease of a support, a corner of a curve), the
/// jump is found to within this share of the span, and at least this share of the group's range,
/// so that the sections beside it never round to one another.
constexpr double kJumpReach = 1e-6;
constexpr double kJumpReachOfRange = 1e-8;
/// A jump is a change of the sections of more than this share of the tolerance across the two
/// sections beside it, of which the change across as far again on either side is less than this
/// share of it: a step, not a steep slope.
constexpr double kJumpFrom = 0.1;
constexpr double kJumpDrift = 1e-2;
/// A span beside a jump is read at the places between these many even parts, and at each against
/// the marching's section moved by a share of the jump, the best of these many even parts of it
/// first.
constexpr int kJumpPlaces = 8;
constexpr int kJumpShares = 10;

/// One section of the marching, from a batch that it evaluated: the batch's place and the
/// section's rank in it (from 0).
struct SectionPlace {
  int batch = 0;
  int rank = 0;
};

/// The share of a jump of the marching's sections that a section read beside it is moved by: its
/// points move by the share of the difference of the two sections beside the jump, from the one
/// on the side read to the other.
struct SectionShift {
  SectionPlace from;
  SectionPlace to;
  double share = 0.0;
};

/// The forms of one batch of the marching's sections: as the marching lays them out, and as
/// Cartesian curves to evaluate (a weighted section's poles H / w).
struct SectionBatch {
  std::vector<QelMathNurbsMultiForm> marched;
  std::vector<QelMathNurbsMultiForm> cartesian;
};

/// Where a section of a form is measured along it: 2 (p + 1) even places a knot span of a form of
/// degree p, its start the first, and its end. What a section misses between them is climbed to
/// from the worst (`SpanMissAt`).
std::vector<double> StationsAlong(const QelKnotVector& knots) {
  std::vector<double> stations;
  const double* values = knots.GetKnots();
  const int perSpan = 2 * (knots.GetDegree() + 1);
  for (int k = 0; k + 1 < knots.GetNumberOfKnots(); ++k) {
    for (int q = 0; q < perSpan; ++q)
      stations.push_back(values[k] + q * (values[k + 1] - values[k]) / perSpan);
  }
  stations.push_back(values[knots.GetNumberOfKnots() - 1]);
  return stations;
}

/// The working data of the measured conversion of one group of forms: the forms of one marched
/// domain, which share the knots across them.
class CubicGroup {
 public:
  CubicGroup(QelMarchingOperator& marching, QelFrFMultiFormResult& result, QelGeoFactory* factory,
             QelCubicSurfaceMaker& maker)
      : _Marching(marching), _Result(result), _Factory(factory), _Maker(maker) {}

  QelMeasuredCubicSurfaces Run(int domain, int first, int count, double tolerance,
                               const QelSectionsMeasure& how);

 private:
  void Start(int domain, int first, int count, double tolerance);
  void Convert();
  /// Measures every span of the group's surfaces and answers the spans (from 0) that miss the
  /// share of the tolerance aimed at.
  std::vector<int> Measure();
  /// Reads on the spans that keep the tolerance at the shares read: their quarters where the
  /// middle already missed the share aimed at, then a climb across their sections from the worst
  /// share to the top of their miss. Answers the spans that miss, those given and those whose top
  /// is past the tolerance, in order.
  std::vector<int> ClimbAcross(const std::vector<int>& missing);
  /// Reads a span that keeps the tolerance at its odd eighths, and climbs from the worst of them
  /// within the eighths beside it where it reads above the share that a climb starts from; the
  /// span's figure is the largest of what it read before and these.
  void ClimbFromEighths(int span);
  /// The top of a span's miss climbed to across its sections from a reading at a share of it,
  /// within [low, high] of its shares; infinite where the climb meets a distance that is not
  /// finite and such a climb misses.
  double ClimbedMiss(int span, double low, double high, double share, double reading);
  /// Whether the rounds end on the spans that miss, at most `rounds` of them.
  bool LastRound(int round, int rounds, const std::vector<int>& missing) const {
    return missing.empty() || !_Refine || round >= rounds ||
           _Params.size() + missing.size() > static_cast<std::size_t>(kMostSections);
  }
  /// Has the marching evaluate the sections at the parameters it has not evaluated yet.
  void EvaluateSections(const std::vector<double>& params);
  double SpanMissAt(int span, double share, double t, const SectionShift* shift = nullptr) const;
  /// Where the marching's sections jump, and the sections just before and after it.
  struct Jump {
    double at = 0.0;
    double reach = 0.0;  // the jump lies within this of `at`
    SectionPlace before;
    SectionPlace after;
  };
  /// The jump of the marching's sections in a span or at one of its ends, found by halving the
  /// span towards the half across which the sections change more; none where the change found
  /// there is no step, or lies at the group's ends.
  std::optional<Jump> JumpIn(int span);
  /// The largest distance between the points of two evaluated sections at the stations.
  double Apart(const SectionPlace& a, const SectionPlace& b) const;
  /// Reads again each span that misses and holds a jump, against the marching's sections moved by
  /// the share of the jump that brings each nearest (`MissBesideJump`).
  void ReadBesideJumps();
  /// The top over a span of the least distance, over the shares of [0, 1] of the jump, from the
  /// marching's section moved by that share of the jump towards the other side's to the surfaces:
  /// read at even places, then climbed to from the worst. Infinite where a place reads no finite
  /// distance at any share.
  double MissBesideJump(int span, const Jump& jump);
  void AddMiddleSections(const std::vector<int>& missing);

  /// The section evaluated at t, or at a parameter that differs from it by rounding alone (a
  /// quarter of a span is the middle of its half), with that parameter; null when there is none.
  const std::pair<const double, SectionPlace>* Evaluated(double t) const {
    const double rounding = 1e-9 * (_Params.back() - _Params.front());
    auto found = _Evaluated.lower_bound(t - rounding);
    if (found == _Evaluated.end() || found->first > t + rounding) return nullptr;
    return &*found;
  }

  QelMarchingOperator& _Marching;
  QelFrFMultiFormResult& _Result;
  QelGeoFactory* _Factory;
  QelCubicSurfaceMaker& _Maker;
  int _Domain = 0;                             // global, from 0
  int _First = 0, _Count = 0;                  // the group's entries in the marching result
  double _Tolerance = 0.0;                     // the marching's
  bool _Refine = true;                         // sections are added where a span misses
  bool _UnreadClimbMisses = false;             // a climb that meets no distance misses
  bool _JumpWithinItsReach = false;            // the share of a jump falls to the span's ends
  bool _EighthsRead = false;                   // a span is read at its eighths before its climb
  std::vector<double> _Params;                 // the local marching parameter of each section
  std::vector<bool> _Weighted;                 // a form's sections are (x w, y w, z w, w)
  std::vector<std::vector<double>> _Stations;  // along each form
  std::unique_ptr<QelKnotVector> _Knots;       // across, one knot a section
  std::vector<QelTemporary<QelNurbsSurface>> _Surfaces;
  std::vector<SectionBatch> _Batches;
  std::map<double, SectionPlace> _Evaluated;  // by their parameter
  std::vector<double> _SpanMiss;              // the largest distance measured on each span
  std::vector<double> _WorstShare;            // of each span, where it was measured largest
  std::vector<int> _QuartersRead;             // of each span, how many of its quarters
};

QelMeasuredCubicSurfaces CubicGroup::Run(int domain, int first, int count, double tolerance,
                                         const QelSectionsMeasure& how) {
  _Refine = how.refine;
  _UnreadClimbMisses = how.unreadClimbMisses;
  _JumpWithinItsReach = how.jumpWithinItsReach;
  _EighthsRead = how.eighthsRead;
  Start(domain, first, count, tolerance);
  int rounds = kRounds;
  for (int round = 0;; ++round) {
    Convert();
    std::vector<int> missing = Measure();
    // The climb reads the surfaces that would be answered: those that keep the tolerance at its
    // top are made as they were without it. A span it finds past the tolerance is given rounds of
    // its own, as many as a group has, since it is often found only once the others are done.
    if (LastRound(round, rounds, missing) && how.climbAcross) {
      const std::size_t read = missing.size();
      missing = ClimbAcross(missing);
      if (missing.size() > read) rounds = std::min(std::max(rounds, round + kRounds), 2 * kRounds);
    }
    if (LastRound(round, rounds, missing)) break;
    AddMiddleSections(missing);
  }
  if (how.besideJumps) ReadBesideJumps();
  QelMeasuredCubicSurfaces measured;
  measured.worst = *std::max_element(_SpanMiss.begin(), _SpanMiss.end());
  measured.surfaces = std::move(_Surfaces);
  return measured;
}

void CubicGroup::Start(int domain, int first, int count, double tolerance) {
  _Domain = domain;
  _First = first;
  _Count = count;
  _Tolerance = tolerance;
  const QelMathSetOfPointsND* given = _Maker.SectionParameters(first);
  const QelMathSetOfPointsND* params = given ? given : _Marching.GetDomainSampleParameters(domain);
  for (int i = 0; params != nullptr && i < params->GetNumberOfPoints(); ++i)
    _Params.push_back(params->GetPoint(i)[0]);
  for (int j = 0; j < count; ++j) {
    const QelFrFNurbsMultiForm* form = _Result.GetNurbsMultiForm(first + j);
    if (form == nullptr) _Maker.Refuse("a marched form is missing");
    if (form->GetNumberOfForms() != static_cast<int>(_Params.size()) || _Params.size() < 2)
      _Maker.Refuse("the marched sections and their parameters differ in number");
    _Weighted.push_back(_Maker.IsWeighted(first + j));
    _Stations.push_back(StationsAlong(*form->GetKnotVector()));
  }
}

void CubicGroup::Convert() {
  _Surfaces.clear();
  _Knots = _Maker.KnotsAcross(_First, _Count);
  if (_Knots == nullptr) _Maker.Refuse("the marched sections do not move");
  for (int j = 0; j < _Count; ++j)
    _Surfaces.emplace_back(_Maker.SurfaceThrough(_First + j, *_Knots));
}

std::vector<int> CubicGroup::Measure() {
  const int spans = static_cast<int>(_Params.size()) - 1;
  const auto at = [&](int span, double share) {
    return _Params[span] + share * (_Params[span + 1] - _Params[span]);
  };
  const double aim = kAimedShare * _Tolerance;
  std::vector<double> wanted;
  for (int span = 0; span < spans; ++span) wanted.push_back(at(span, kMiddle));
  EvaluateSections(wanted);
  _SpanMiss.assign(spans, 0.0);
  for (int span = 0; span < spans; ++span)
    _SpanMiss[span] = SpanMissAt(span, kMiddle, at(span, kMiddle));
  wanted.clear();
  for (int span = 0; span < spans; ++span) {
    if (!(_SpanMiss[span] <= aim)) continue;
    for (const double share : kQuarters) wanted.push_back(at(span, share));
  }
  EvaluateSections(wanted);
  std::vector<int> missing;
  _WorstShare.assign(spans, kMiddle);
  _QuartersRead.assign(spans, 0);
  for (int span = 0; span < spans; ++span) {
    for (const double share : kQuarters) {
      if (!(_SpanMiss[span] <= aim)) break;
      const double reading = SpanMissAt(span, share, at(span, share));
      if (reading > _SpanMiss[span]) _WorstShare[span] = share;
      _SpanMiss[span] = std::max(_SpanMiss[span], reading);
      ++_QuartersRead[span];
    }
    if (!(_SpanMiss[span] <= aim)) missing.push_back(span);
  }
  return missing;
}

std::vector<int> CubicGroup::ClimbAcross(const std::vector<int>& missing) {
  const int spans = static_cast<int>(_Params.size()) - 1;
  const auto at = [&](int span, double share) {
    return _Params[span] + share * (_Params[span + 1] - _Params[span]);
  };
  const auto within = [&](int span) { return _SpanMiss[span] <= _Tolerance; };
  constexpr int kQuarterCount = static_cast<int>(std::size(kQuarters));
  // The quarters not read of the spans that missed the share aimed at, in a batch of their own,
  // so that the batches that the added sections come from stay as they were.
  std::vector<double> wanted;
  for (int span = 0; span < spans; ++span) {
    for (int q = _QuartersRead[span]; within(span) && q < kQuarterCount; ++q)
      wanted.push_back(at(span, kQuarters[q]));
  }
  EvaluateSections(wanted);
  std::vector<int> answer;
  std::size_t given = 0;
  for (int span = 0; span < spans; ++span) {
    bool misses = given < missing.size() && missing[given] == span;
    if (misses) ++given;
    for (int q = _QuartersRead[span]; within(span) && q < kQuarterCount; ++q) {
      const double reading = SpanMissAt(span, kQuarters[q], at(span, kQuarters[q]));
      if (reading > _SpanMiss[span]) _WorstShare[span] = kQuarters[q];
      _SpanMiss[span] = std::max(_SpanMiss[span], reading);
    }
    if (within(span) && _SpanMiss[span] > kClimbAcrossFrom * _Tolerance) {
      const double share = _WorstShare[span], reading = _SpanMiss[span];
      const double low = std::max(share - kQuarters[0], 0.0);
      const double high = std::min(share + kQuarters[0], 1.0);
      _SpanMiss[span] = ClimbedMiss(span, low, high, share, reading);
    }
    if (_EighthsRead && within(span)) ClimbFromEighths(span);
    if (misses || !within(span)) answer.push_back(span);
  }
  return answer;
}

void CubicGroup::ClimbFromEighths(int span) {
  const auto at = [&](double share) {
    return _Params[span] + share * (_Params[span + 1] - _Params[span]);
  };
  // In a batch of the span's own, after its climb from the quarters, so that what that climb
  // read stays as it was.
  std::vector<double> wanted;
  for (const double share : kEighths) wanted.push_back(at(share));
  EvaluateSections(wanted);
  double share = kEighths[0], reading = -1.0;
  for (const double eighth : kEighths) {
    const double miss = SpanMissAt(span, eighth, at(eighth));
    if (!std::isfinite(miss)) {
      _SpanMiss[span] = _UnreadClimbMisses ? INFINITY : _SpanMiss[span];
      return;
    }
    if (miss > reading) reading = miss, share = eighth;
  }
  _SpanMiss[span] = std::max(_SpanMiss[span], reading);
  if (!(reading > kClimbAcrossFrom * _Tolerance)) return;
  const double climbed = ClimbedMiss(span, share - kEighth, share + kEighth, share, reading);
  _SpanMiss[span] = std::max(_SpanMiss[span], climbed);
}

double CubicGroup::ClimbedMiss(int span, double low, double high, double share, double reading) {
  const auto at = [&](double s) { return _Params[span] + s * (_Params[span + 1] - _Params[span]); };
  // The search stops at a reading that is not finite and answers the best before it.
  bool unread = false;
  const auto missAt = [&](double s) {
    EvaluateSections({at(s)});
    const double miss = SpanMissAt(span, s, at(s));
    if (!std::isfinite(miss)) unread = true;
    return -miss;
  };
  const QelSearchResult peak =
      FindBracketedMinimum(missAt, low, high, share, -reading, kClimbAcrossShare * (high - low));
  return unread && _UnreadClimbMisses ? INFINITY : std::max(reading, -peak.value);
}

void CubicGroup::EvaluateSections(const std::vector<double>& params) {
  QelRawColldouble asked;
  for (const double t : params)
    if (Evaluated(t) == nullptr) asked.Append(t);
  if (asked.IsEmpty()) return;
  std::unique_ptr<QelFrFMultiFormResult> sections(_Marching.GetCubicSectionsAt(_Domain, asked));
  if (sections == nullptr || sections->GetNumberOfMultiForm() != _Count)
    _Maker.Refuse("the marching gives no sections between the marched ones");
  SectionBatch batch;
  for (int j = 0; j < _Count; ++j) {
    const QelFrFNurbsMultiForm& marched = *sections->GetNurbsMultiForm(j);
    batch.marched.push_back(marched);
    batch.cartesian.push_back(_Weighted[j] ? QelPolesOverWeights(marched)
                                           : static_cast<const QelMathNurbsMultiForm&>(marched));
  }
  sections->DeletePointedObject(_Factory);
  const int place = static_cast<int>(_Batches.size());
  _Batches.push_back(std::move(batch));
  for (int rank = 0; rank < asked.Size(); ++rank)
    _Evaluated[asked[rank + 1]] = SectionPlace{place, rank};
}

/// The largest distance from the points of the marching's sections at t, a share of the span on
/// from its start, to the group's surfaces: at the stations of each form, then climbed between the
/// stations beside the worst by the platform's bracketed search. Infinite where a distance is not
/// finite.
double CubicGroup::SpanMissAt(int span, double share, double t, const SectionShift* shift) const {
  const SectionPlace place = Evaluated(t)->second;
  const double* across = _Knots->GetKnots();
  const double u = across[span] + share * (across[span + 1] - across[span]);
  double worst = 0.0;
  for (int j = 0; j < _Count; ++j) {
    const QelMathNurbsMultiForm& section = _Batches[place.batch].cartesian[j];
    const QelSurface& surface = *_Surfaces[j];
    const auto pointAt = [&](const SectionPlace& of, double v) {
      return _Batches[of.batch].cartesian[j].EvalPoint(v, of.rank + 1);
    };
    const auto distanceAt = [&](double v) {
      QelMathPoint point = section.EvalPoint(v, place.rank + 1);
      if (shift != nullptr)
        point = point + shift->share * (pointAt(shift->to, v) - pointAt(shift->from, v));
      QelSurParam foot;
      const double d = QelDescendToSurface(surface, point, QelSurParam(u, v), foot);
      return std::isfinite(d) ? d : INFINITY;
    };
    const std::vector<double>& stations = _Stations[j];
    int top = 0;
    double formWorst = -1.0;
    for (int k = 0; k < static_cast<int>(stations.size()); ++k) {
      const double d = distanceAt(stations[k]);
      if (d == INFINITY) return INFINITY;
      if (d > formWorst) formWorst = d, top = k;
    }
    const double low = stations[std::max(top - 1, 0)];
    const double high = stations[std::min(top + 1, static_cast<int>(stations.size()) - 1)];
    const QelSearchResult peak =
        FindBracketedMinimum([&](double v) { return -distanceAt(v); }, low, high, stations[top],
                             -formWorst, kClimbShare * (high - low));
    worst = std::max({worst, formWorst, -peak.value});
  }
  return worst;
}

std::optional<CubicGroup::Jump> CubicGroup::JumpIn(int span) {
  const double range = _Params.back() - _Params.front();
  double low = _Params[span], high = _Params[span + 1];
  const double reach = std::max(kJumpReach * (high - low), kJumpReachOfRange * range);
  // Halved towards the half across which the sections change more: a jump stays in it. Where the
  // parameters are so far from 0 that the reach is below their rounding, the halving stops once
  // the middle rounds onto an end.
  const auto sectionAt = [&](double t) {
    EvaluateSections({t});
    return Evaluated(t)->second;
  };
  SectionPlace lowPlace = sectionAt(low), highPlace = sectionAt(high);
  while (high - low > 2 * reach) {
    const double middle = 0.5 * (low + high);
    if (!(middle > low && middle < high)) break;
    const SectionPlace middlePlace = sectionAt(middle);
    if (Apart(lowPlace, middlePlace) >= Apart(middlePlace, highPlace)) {
      high = middle, highPlace = middlePlace;
    } else {
      low = middle, lowPlace = middlePlace;
    }
  }
  const double at = 0.5 * (low + high);
  if (!(at - 3 * reach > _Params.front() && at + 3 * reach < _Params.back())) return std::nullopt;
  const double beside[] = {at - 3 * reach, at - reach, at + reach, at + 3 * reach};
  EvaluateSections(std::vector<double>(std::begin(beside), std::end(beside)));
  SectionPlace places[4];
  for (int k = 0; k < 4; ++k) places[k] = Evaluated(beside[k])->second;
  const double jump = Apart(places[1], places[2]);
  const double drift = std::max(Apart(places[0], places[1]), Apart(places[2], places[3]));
  if (!(jump > kJumpFrom * _Tolerance) || !(drift < kJumpDrift * jump)) return std::nullopt;
  return Jump{at, reach, places[1], places[2]};
}

double CubicGroup::Apart(const SectionPlace& a, const SectionPlace& b) const {
  double apart = 0.0;
  for (int j = 0; j < _Count; ++j) {
    const QelMathNurbsMultiForm& first = _Batches[a.batch].cartesian[j];
    const QelMathNurbsMultiForm& second = _Batches[b.batch].cartesian[j];
    for (const double v : _Stations[j]) {
      apart = std::max(apart,
                       first.EvalPoint(v, a.rank + 1).DistanceTo(second.EvalPoint(v, b.rank + 1)));
    }
  }
  return apart;
}

void CubicGroup::ReadBesideJumps() {
  const int spans = static_cast<int>(_Params.size()) - 1;
  for (int span = 0; span < spans; ++span) {
    if (_SpanMiss[span] <= _Tolerance) continue;
    const std::optional<Jump> jump = JumpIn(span);
    if (jump) _SpanMiss[span] = MissBesideJump(span, *jump);
  }
}

double CubicGroup::MissBesideJump(int span, const Jump& jump) {
  const auto at = [&](double share) {
    return _Params[span] + share * (_Params[span + 1] - _Params[span]);
  };
  constexpr double kShareStep = 1.0 / kJumpShares;
  constexpr double kPlaceStep = 1.0 / kJumpPlaces;
  const auto nearest = [&](double place) -> double {
    const double t = at(place);
    EvaluateSections({t});
    // A section before the jump moves towards the one just after it, and one after it back; one
    // within the jump's reach may be of either side.
    const bool before = t<jump.at - 2 * jump.reach, after = t> jump.at + 2 * jump.reach;
    // Within its reach a section may move by the whole jump, and by a share falling to none at the
    // marched sections that end the span: the surface meets those, so away from the jump it
    // follows its own side.
    double most = 1.0;
    if (_JumpWithinItsReach && before) {
      most = std::clamp((t - _Params[span]) / (jump.at - _Params[span]), 0.0, 1.0);
    } else if (_JumpWithinItsReach && after) {
      most = std::clamp((_Params[span + 1] - t) / (_Params[span + 1] - jump.at), 0.0, 1.0);
    }
    const auto missAt = [&](double share) -> double {
      if (share > most) return INFINITY;
      const SectionShift forth{jump.before, jump.after, share},
          back{jump.after, jump.before, share};
      return std::min(after ? INFINITY : SpanMissAt(span, place, t, &forth),
                      before ? INFINITY : SpanMissAt(span, place, t, &back));
    };
    double best = INFINITY, bestShare = 0.0;
    for (int k = 0; k <= kJumpShares; ++k) {
      const double reading = missAt(k * kShareStep);
      if (reading < best) best = reading, bestShare = k * kShareStep;
    }
    if (!std::isfinite(best)) return INFINITY;
    const double low = std::max(bestShare - kShareStep, 0.0);
    const double high = std::min(bestShare + kShareStep, most);
    const QelSearchResult found =
        FindBracketedMinimum(missAt, low, high, bestShare, best, kClimbAcrossShare * (high - low));
    return std::min(best, found.value);
  };
  double worst = 0.0, worstPlace = 0.5;
  for (int k = 1; k < kJumpPlaces; ++k) {
    const double reading = nearest(k * kPlaceStep);
    if (!std::isfinite(reading)) return INFINITY;
    if (reading > worst) worst = reading, worstPlace = k * kPlaceStep;
  }
  bool finite = true;
  const double low = std::max(worstPlace - kPlaceStep, 0.0);
  const double high = std::min(worstPlace + kPlaceStep, 1.0);
  const QelSearchResult peak = FindBracketedMinimum(
      [&](double place) {
        const double reading = nearest(place);
        if (!std::isfinite(reading)) finite = false;
        return -reading;
      },
      low, high, worstPlace, -worst, kClimbAcrossShare * (high - low));
  return finite ? std::max(worst, -peak.value) : INFINITY;
}

/// Adds the marching's section at the middle of each span that misses to every form of the
/// group, in the order of the parameters.
void CubicGroup::AddMiddleSections(const std::vector<int>& missing) {
  struct Added {
    double t;
    SectionPlace place;
  };
  std::vector<Added> added;
  for (const int span : missing) {
    const double t = _Params[span] + kMiddle * (_Params[span + 1] - _Params[span]);
    const auto* evaluated = Evaluated(t);
    added.push_back({evaluated->first, evaluated->second});
  }
  // One source a section of the new order: a marched section (its rank, from 0), or an added one.
  std::vector<std::pair<int, const Added*>> order;
  std::vector<double> params;
  std::size_t next = 0;
  for (int section = 0; section < static_cast<int>(_Params.size()); ++section) {
    order.push_back({section, nullptr});
    params.push_back(_Params[section]);
    if (next < added.size() && missing[next] == section) {
      order.push_back({-1, &added[next]});
      params.push_back(added[next].t);
      ++next;
    }
  }
  for (int j = 0; j < _Count; ++j) {
    QelFrFNurbsMultiForm& form = *_Result.GetNurbsMultiForm(_First + j);
    const int poles = form.GetNumberOfCPsByForm(), before = form.GetNumberOfForms();
    const int after = static_cast<int>(order.size());
    QelMathSetOfPoints points(poles * after);
    std::vector<double> weights(form.IsRational() ? poles * after : 0);
    for (int s = 0; s < after; ++s) {
      const auto [rank, source] = order[s];
      const QelMathNurbsMultiForm& from =
          source != nullptr ? _Batches[source->place.batch].marched[j] : form;
      const int sections = source != nullptr ? from.GetNumberOfForms() : before;
      const int index = source != nullptr ? source->place.rank : rank;
      for (int p = 0; p < poles; ++p) {
        points.SetPoint(from.GetControlPoints()[p * sections + index], p * after + s);
        if (!weights.empty()) weights[p * after + s] = from.GetWeights()[p * sections + index];
      }
    }
    const QelKnotVector along = *form.GetKnotVector();
    form.Set(points, form.IsRational() ? 1 : 0, along, 3, after,
             weights.empty() ? nullptr : weights.data());
  }
  _Params = std::move(params);
}

}  // namespace

QelMeasuredCubicSurfaces QelMeasureCubicSurfaces(QelMarchingOperator& marching,
                                                 QelFrFMultiFormResult& result,
                                                 QelGeoFactory* factory, int domain, int first,
                                                 int count, double tolerance,
                                                 QelCubicSurfaceMaker& maker,
                                                 const QelSectionsMeasure& how) {
  if (count <= 0) return {};
  return CubicGroup(marching, result, factory, maker).Run(domain, first, count, tolerance, how);
}

}  // namespace galvorn
