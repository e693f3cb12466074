// The replacement of the spine of a canonic-profile sweep by a longer one, the laws carried onto
// it, and the checker of the result.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "galvorn/core/topology_call_backs.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/diagnosis.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/check/sweep_checker.h"
#include "galvorn/sweep/frame/law_utilities.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "sweep/input/implicit/circle_profile.h"
#include "sweep/input/implicit/profile_laws.h"
#include "sweep/operator/engine/sweep_engine.h"
#include "sweep/operator/front_ends/canonic_profile_sweep.h"

namespace galvorn {

void QelCanonicProfileSweepCx2::SetMasterGuide(QelFrFCompositeCurve* newSpine) {
  if (_Engine == nullptr) QelVyrRaiseNull();
  if (newSpine == nullptr) return;
  if (_Spine != nullptr && _Spine->IsSameAs(newSpine, 0) != 0) return;
  _SpineReplaced = true;
  const QelTolerance& tolerances =
      Factory()->GetTolerance() != nullptr ? *Factory()->GetTolerance() : QelGetDefaultTolerance();
  double tolerance = tolerances.GetFineRatio();
  // The frame rebuilt along the new spine is of the caller's kind.
  if (_Frame != nullptr && !_FrameOwned) _PreviousFrameKind = _Frame->GetType();
  Invalidate();
  QelFrFCompositeCurve* oldSpine = _Spine;
  ReplaceSpineAmongInputs(oldSpine, newSpine);
  const bool allLaws = Level() >= QelVyrVersionLevel_Sweep_ExtrapolLawV2;
  // Angle laws are in degrees from that level on.
  if (allLaws && _ProfileType != kCircle) tolerance *= QelRadianToDegree;
  if (_SideLaws[0] != nullptr && _Engine->GetSoftwareConfiguration() != nullptr) {
    newSpine->SetSoftwareConfiguration(_Engine->GetSoftwareConfiguration());
  }
  // The laws in their order, each with the power of the scale its values follow: angles and the
  // parameter law none, lengths and tensions one.
  struct Field {
    QelLaw*& law;
    int valuePower;
  };
  Field fields[9] = {{_SideLaws[0], 0},  {_SideLaws[1], 0},  {_ShapeLaws[0], 1},
                     {_ShapeLaws[1], 1}, {_ShapeLaws[2], 1}, {_ShapeLaws[3], 1},
                     {_ValueLaws[0], 1}, {_ValueLaws[1], 1}, {_ParameterLaw, 0}};
  const QelLawUtilities utilities(Factory());
  bool failed = false;
  for (int i = 0; i < 9; ++i) {
    if (fields[i].law == nullptr || (i > 0 && !allLaws)) continue;
    int done = 0;
    QelLaw* law = ExtrapolateLaw(fields[i].law, tolerance, oldSpine, newSpine, done);
    if (law != fields[i].law) {
      utilities.SetScaleOption(law, fields[i].valuePower, 0, 1);
      fields[i].law = law;
    }
    if (done == 0) failed = true;
    if (done == 1 && i == 0) _FirstLawExtrapolated = true;
  }
  QelFrFTopologyCallBacks* callBacks = _Engine->GetFrFTopologyCallBacks();
  if (failed && _Engine->GetExtrapolatedConnexions() != nullptr && callBacks != nullptr) {
    const QelVyrDiagnosis diagnosis("GeoOpInSweepImpossibleLawExtrapolation_ERR_3045",
                                    "QelGeometricOperators");
    callBacks->AddDiagnosis(&diagnosis);
  }
  newSpine->AddRef();
  ReleaseCompositeCurve(_Spine);
  _Spine = newSpine;
}

void QelCanonicProfileSweepCx2::ReplaceSpineAmongInputs(QelFrFCompositeCurve* oldSpine,
                                                        QelFrFCompositeCurve* newSpine) {
  if (oldSpine == nullptr) return;
  if (_CenterCurve == oldSpine) {
    _CenterCurve = newSpine;
    return;
  }
  std::vector<QelFrFCompositeCurve*>& curves = !_SideCurves.empty() ? _SideCurves : _Guides;
  for (QelFrFCompositeCurve*& curve : curves) {
    if (curve == oldSpine) {
      curve = newSpine;
      if (&curves == &_Guides) RetireMiddleSpine();
      return;
    }
  }
}

QelLaw* QelCanonicProfileSweepCx2::ExtrapolateLaw(QelLaw* law, double tolerance,
                                                  QelFrFCompositeCurve* oldSpine,
                                                  QelFrFCompositeCurve* newSpine, int& done) {
  done = 0;
  if (law == nullptr || _Engine == nullptr) return law;
  const bool constant = law->IsATypeOf(QelConstantLawType);
  const bool pieces = law->IsATypeOf(QelCompositeLawType);
  const bool allLaws = Level() >= QelVyrVersionLevel_Sweep_ExtrapolLawV2;
  if (pieces || (allLaws && !constant)) {
    const int count = law->GetNumberOfArcs();
    if (count > 2 || allLaws) {
      done = 1;
      QelLaw* carried = law;
      if (ExtrapolLaw_Run(Factory(), _Engine->GetSoftwareConfiguration(), oldSpine, newSpine,
                          carried) != 0) {
        throw QelFrFOpeInputError(QelFrFOpeInputError::FailingCreation,
                                  "QelCanonicProfileSweep(Bad Extrapolation)");
      }
      if (carried != law) Remember(carried);
      return carried;
    }
    if (count == 2) {
      double start = 0, end = 0;
      law->GetDomain(start, end);
      if (std::fabs(law->Eval(start) - law->Eval(end)) <= tolerance) done = 1;
    }
    return law;
  }
  if (constant) done = 1;
  return law;
}

// ---- Checker ----

namespace {

/// The radius law of a pipe about its centre curve, read as the circle profile reads it: at the
/// frame parameter of the section through the point. A centre curve that is not the frame's spine
/// gives its point to the frame, which finds the section plane that holds it.
class PipeRadius final : public QelFrFRadiusAboutGuide {
 public:
  PipeRadius(QelGeoFactory* factory, int level, QelLaw* radius, QelFrFMovingFrame* frame,
             QelFrFCoupling* coupling, QelFrFCompositeCurve* centre)
      : _Factory(factory),
        _Level(level),
        _Radius(radius),
        _Frame(frame),
        _Coupling(coupling),
        _Centre(centre) {}

  double RadiusAt(const QelFrFCCvParam& position) override {
    double w = 0;
    if (_Frame->GetCcvMasterGuide() == _Centre) {
      _Frame->GetFrameParam(position, w);
    } else {
      int found = 0;
      w = _Frame->ProjectPointSingleParam(_Factory, _Centre->EvalPoint(position), found);
      if (found == 0) return NAN;  // no section there: the point counts as the worst
    }
    return EvalProfileLaw(_Level, _Radius, _Frame, _Coupling, w);
  }

 private:
  QelGeoFactory* _Factory;
  int _Level;
  QelLaw* _Radius;
  QelFrFMovingFrame* _Frame;
  QelFrFCoupling* _Coupling;
  QelFrFCompositeCurve* _Centre;
};

/// The circles about a centre offset from the centre curve, each in the plane normal to the path
/// of its centre: a point of the surfaces is measured against the nearest of them. The curve's
/// nearest point does not tell which: the centre lies the second radius off it, so that the circle
/// through a point may stand far along the curve from there. So the point is measured against the
/// circles of stations spread over the frame's range, made once, and the distance is searched down
/// between every two neighbouring stations whose circles may come nearer than the least found,
/// each value a distance to an exact circle. A spine of several curves gives the frame a domain
/// for each, whose w run on from the last's: the coupling cuts only the current domain's curves,
/// so each station's circle is made, and searched about, with its own domain current.
class OffsetCircles final : public QelFrFRadiusAboutGuide {
 public:
  OffsetCircles(QelGeoFactory* factory, QelFrFCircleProfileCx2* profile, QelFrFMovingFrame* frame,
                QelFrFCoupling* coupling, QelFrFCompositeCurve* centre)
      : _Factory(factory), _Profile(profile), _Frame(frame), _Coupling(coupling), _Centre(centre) {}

  double RadiusAt(const QelFrFCCvParam& position) override {
    double w = 0;
    Circle circle;
    if (_Frame->GetCcvMasterGuide() == _Centre) {
      _Frame->GetFrameParam(position, w);
    } else {
      int found = 0;
      w = _Frame->ProjectPointSingleParam(_Factory, _Centre->EvalPoint(position), found);
      if (found == 0) return NAN;
    }
    return At(w, circle) ? circle.radius : NAN;
  }

  /// No point of a circle lies farther from the next station's than the move between the two, so
  /// that the distance changes by at most the largest move from one station to the next: a walk
  /// along the stations steps over those that cannot come near the least, which the station
  /// nearest the last point measured sets from the start. The distance is then searched down
  /// about each station walked that is nearer than both its neighbours, the nearest first, until
  /// one stands farther than the least by more than the largest move. The stations lie a
  /// thousandth of the radius apart: in a fast turn the distance dips and rises again within a
  /// fiftieth of it, and stations that far apart read 3.6e-3 where a point lies 1e-5 from an exact
  /// circle.
  double DeviationAt(const QelMathPoint& point, const QelFrFCCvParam&, double) override {
    if (_Stations.empty()) MakeStations();
    const CurrentDomainKept kept(_Frame, _Coupling);
    const int last = static_cast<int>(_Stations.size()) - 1;
    double least = StationDistance(point, _Nearest);
    std::vector<std::pair<int, double>>& walked = _Walked;  // (station, distance), in order
    walked.clear();
    for (int k = 0; k <= last;) {
      const double d = StationDistance(point, k);
      walked.emplace_back(k, d);
      if (d < least) least = d, _Nearest = k;
      const int room = d < INFINITY ? static_cast<int>((d - least - _MostMove) / _MostMove) : 1;
      k = std::min(k + std::max(1, room), std::max(k + 1, _NextUnknown[k]));
    }
    if (!(least < INFINITY)) return NAN;
    // A station stepped over lies farther than the least from both walked neighbours.
    std::vector<std::pair<double, int>>& dips = _Dips;
    dips.clear();
    for (std::size_t i = 0; i < walked.size(); ++i) {
      const auto [k, d] = walked[i];
      const bool before = i > 0 && walked[i - 1].first == k - 1;
      const bool after = i + 1 < walked.size() && walked[i + 1].first == k + 1;
      if (d < INFINITY && !(before && walked[i - 1].second < d) &&
          !(after && walked[i + 1].second < d))
        dips.emplace_back(d, k);
    }
    std::sort(dips.begin(), dips.end());
    for (const auto& [distance, k] : dips) {
      if (distance - _MostMove >= least) break;
      // The search stays within the station's domain, whose curves alone make its circles.
      const int domain = _Stations[k].domain;
      const int before = k > 0 && _Stations[k - 1].domain == domain ? k - 1 : k;
      const int after = k < last && _Stations[k + 1].domain == domain ? k + 1 : k;
      if (before == after) continue;
      SelectDomain(domain);
      const QelSearchResult found = FindBracketedMinimum(
          [&](double at) { return DistanceAt(point, at); }, _Stations[before].w, _Stations[after].w,
          _Stations[k].w, distance, kFinestStep * (_High - _Low));
      least = std::min(least, found.value);
    }
    return least;
  }

  /// How far the circles part where one domain of the frame meets the next, at most: the move
  /// from the circle at the end of a domain to the next one's at its start, each made with its own
  /// domain current. Where the curvature of the centre curve jumps from one curve to the next the
  /// path of the centre kinks and its circles turn there, each side's plane normal to its own side
  /// of the path, so that the surfaces of the two domains, each swept from its own circles, part
  /// as far.
  double PartingAtJoints() {
    const CurrentDomainKept kept(_Frame, _Coupling);
    double most = 0;
    for (int d = 0; d + 1 < _Frame->GetNbDomains(); ++d) {
      const QelMathInterval* here = _Frame->GetDomain(d);
      const QelMathInterval* next = _Frame->GetDomain(d + 1);
      if (here == nullptr || next == nullptr) continue;
      Circle end, start;
      SelectDomain(d);
      if (!At(std::max(here->GetStart(), here->GetEnd()), end)) continue;
      SelectDomain(d + 1);
      if (!At(std::min(next->GetStart(), next->GetEnd()), start)) continue;
      most = std::max(most, Move(end, start));
    }
    return most;
  }

  /// How far apart each side's circles lie where the centre's curves meet, at most: at each joint
  /// of the frame's domains, at the seam of a closed centre from the end of the last domain to the
  /// start of the first, and at the outer ends of an open one from the circle made there to its
  /// own side's. Each side's circle is its limit from inside its domain, made a hundred-millionth
  /// of the domain's width inside it with its domain current: where a curve's limit lies on a
  /// knot of low continuity its derivatives there are those past the knot, so that the circle made
  /// at the very end of a domain is the next side's (round a closed centre, the first curve's).
  double PartingOfSides(bool closed) {
    const CurrentDomainKept kept(_Frame, _Coupling);
    const int count = _Frame->GetNbDomains();
    double most = 0;
    Circle lastEnd, firstStart;
    bool lastKnown = false, firstKnown = false;
    for (int d = 0; d < count; ++d) {
      const QelMathInterval* domain = _Frame->GetDomain(d);
      if (domain == nullptr) continue;
      SelectDomain(count > 1 ? d : -1);
      const double low = std::min(domain->GetStart(), domain->GetEnd());
      const double high = std::max(domain->GetStart(), domain->GetEnd());
      const double inset = kInsideShare * (high - low);
      Circle start, end;
      if (!At(low + inset, start) || !At(high - inset, end)) {
        lastKnown = false;
        continue;
      }
      if (d == 0) firstStart = start, firstKnown = true;
      if (lastKnown) most = std::max(most, Move(lastEnd, start));
      lastEnd = end;
      lastKnown = true;
      if (closed) continue;
      Circle made;
      if (d == 0 && At(low, made)) most = std::max(most, Move(made, start));
      if (d + 1 == count && At(high, made)) most = std::max(most, Move(made, end));
    }
    if (closed && lastKnown && firstKnown) most = std::max(most, Move(lastEnd, firstStart));
    return most;
  }

 private:
  /// The stations first spread over the frame's range, the most there may be once halved, the
  /// share of the radius by which a circle may move between two, and the finest step of the
  /// search about a station.
  static constexpr int kEvenStations = 64;
  static constexpr int kMostStations = 1 << 18;
  static constexpr double kLargestMove = 1e-3;
  static constexpr double kFinestStep = 1e-9;
  /// How far inside a domain, as a share of its width, a side's circle at its end is made.
  static constexpr double kInsideShare = 1e-8;

  struct Circle {
    QelMathPoint centre;
    QelMathVector normal{0, 0, 0};
    double radius = 0;
  };
  struct Station {
    double w = 0;
    int domain = -1;  // the frame's domain current when its circle was made, -1 for the one
    bool known = false;
    Circle circle;
  };

  /// Puts the current domain of the frame and of the coupling back as it was found.
  class CurrentDomainKept {
   public:
    CurrentDomainKept(QelFrFMovingFrame* frame, QelFrFCoupling* coupling)
        : _Frame(frame),
          _Coupling(coupling),
          _FrameDomain(frame->GetCurrentDomainIndex()),
          _CouplingDomain(coupling != nullptr ? coupling->GetCurrentDomain() : -1) {}
    ~CurrentDomainKept() {
      if (_Coupling != nullptr && _Coupling->GetCurrentDomain() != _CouplingDomain)
        _Coupling->SetCurrentDomain(_CouplingDomain);
      if (_Frame->GetCurrentDomainIndex() != _FrameDomain) _Frame->SetCurrentDomain(_FrameDomain);
    }
    CurrentDomainKept(const CurrentDomainKept&) = delete;
    CurrentDomainKept& operator=(const CurrentDomainKept&) = delete;

   private:
    QelFrFMovingFrame* _Frame;
    QelFrFCoupling* _Coupling;
    int _FrameDomain, _CouplingDomain;
  };

  /// Makes a domain of the frame current, and the coupling's of that number; -1 leaves them.
  void SelectDomain(int domain) {
    if (domain < 0) return;
    if (_Coupling != nullptr && _Coupling->GetCurrentDomain() != domain)
      _Coupling->SetCurrentDomain(domain);
    if (_Frame->GetCurrentDomainIndex() != domain) _Frame->SetCurrentDomain(domain);
  }

  bool At(double w, Circle& circle) {
    return _Profile->OffsetCircleAt(w, circle.centre, circle.normal, circle.radius);
  }

  /// The frame's range, over its domains, and the circles of its stations, domain by domain.
  void MakeStations() {
    const CurrentDomainKept kept(_Frame, _Coupling);
    std::vector<std::pair<double, double>> ranges;
    for (int d = 0; d < _Frame->GetNbDomains(); ++d) {
      const QelMathInterval* domain = _Frame->GetDomain(d);
      if (domain == nullptr) continue;
      ranges.emplace_back(std::min(domain->GetStart(), domain->GetEnd()),
                          std::max(domain->GetStart(), domain->GetEnd()));
    }
    _Low = 0;
    _High = 1;
    for (std::size_t d = 0; d < ranges.size(); ++d) {
      _Low = d == 0 ? ranges[d].first : std::min(_Low, ranges[d].first);
      _High = d == 0 ? ranges[d].second : std::max(_High, ranges[d].second);
    }
    _Stations.clear();
    // A frame of one domain makes its circles over its whole range as it stands.
    const bool byDomain = _Frame->GetNbDomains() > 1;
    if (!byDomain) {
      SpreadStations(_Low, _High, -1);
    } else {
      for (int d = 0; d < _Frame->GetNbDomains(); ++d) {
        const QelMathInterval* domain = _Frame->GetDomain(d);
        if (domain == nullptr) continue;
        SelectDomain(d);
        SpreadStations(std::min(domain->GetStart(), domain->GetEnd()),
                       std::max(domain->GetStart(), domain->GetEnd()), d);
      }
    }
    MeasureMoves();
  }

  /// The stations from `low` to `high` in one domain: evenly spread, then halved wherever a
  /// circle moves from one to the next by more than a share of its radius, so that the distance
  /// to them runs down to its least without a dip between stations.
  void SpreadStations(double low, double high, int domain) {
    const auto station = [&](double w) {
      Station made;
      made.w = w;
      made.domain = domain;
      made.known = At(w, made.circle);
      return made;
    };
    _Stations.push_back(station(low));
    for (int k = 1; k <= kEvenStations; ++k) {
      const double end = k == kEvenStations ? high : low + (high - low) * k / kEvenStations;
      Station next = station(end);
      // The stations between the last one made and `next`, halved in turn, the nearer half first.
      std::vector<Station> pending = {next};
      while (!pending.empty()) {
        const Station& from = _Stations.back();
        const Station& to = pending.back();
        const double middle = 0.5 * (from.w + to.w);
        if (static_cast<int>(_Stations.size()) < kMostStations && middle > from.w &&
            middle < to.w && Moves(from, to)) {
          pending.push_back(station(middle));
          continue;
        }
        _Stations.push_back(to);
        pending.pop_back();
      }
    }
  }

  /// The move from each station to the next, the largest of them, and where the next station
  /// without a circle stands: the walk steps over none.
  void MeasureMoves() {
    const int count = static_cast<int>(_Stations.size());
    _Moves.assign(count, 0);
    _NextUnknown.assign(count, count);
    _MostMove = 0;
    for (int k = count - 1; k >= 0; --k) {
      if (k + 1 < count) _NextUnknown[k] = _Stations[k + 1].known ? _NextUnknown[k + 1] : k + 1;
      if (k + 1 < count && _Stations[k].known && _Stations[k + 1].known) {
        _Moves[k] = Move(_Stations[k].circle, _Stations[k + 1].circle);
        _MostMove = std::max(_MostMove, _Moves[k]);
      }
    }
    // Circles that do not move at all leave nothing to step over.
    if (!(_MostMove > 0)) _MostMove = INFINITY;
  }

  /// How far a point of one circle may lie from the other's: the centres' distance, the larger
  /// radius times the turn of the normals, and the change of the radius.
  static double Move(const Circle& a, const Circle& b) {
    const double turn = std::acos(std::clamp(a.normal.Dot(b.normal), -1.0, 1.0));
    return (b.centre - a.centre).Norm() + std::max(a.radius, b.radius) * turn +
           std::abs(b.radius - a.radius);
  }

  /// Whether a circle moves between two stations by more than the share of its radius kept.
  static bool Moves(const Station& from, const Station& to) {
    if (!from.known || !to.known) return false;
    return Move(from.circle, to.circle) >
           kLargestMove * std::max(from.circle.radius, to.circle.radius);
  }

  /// The distance from a point to a circle: its part along the normal and its part in the plane
  /// off the radius.
  static double Distance(const QelMathPoint& point, const Circle& circle) {
    const QelMathVector d = point - circle.centre;
    const double along = d.Dot(circle.normal);
    const double across = (d - circle.normal * along).Norm();
    return std::hypot(across - circle.radius, along);
  }

  /// The distance to the circle of station k; a station without a circle counts as farthest.
  double StationDistance(const QelMathPoint& point, int k) const {
    return _Stations[k].known ? Distance(point, _Stations[k].circle) : INFINITY;
  }

  /// The distance to the circle at w; a place without a circle counts as farthest.
  double DistanceAt(const QelMathPoint& point, double w) {
    Circle circle;
    return At(w, circle) ? Distance(point, circle) : std::numeric_limits<double>::max();
  }

  QelGeoFactory* _Factory;
  QelFrFCircleProfileCx2* _Profile;
  QelFrFMovingFrame* _Frame;
  QelFrFCoupling* _Coupling;  // which cuts the curves of its current domain
  QelFrFCompositeCurve* _Centre;
  double _Low = 0, _High = 1;  // the frame's range
  std::vector<Station> _Stations;
  std::vector<double> _Moves;     // from each station to the next, 0 where one has no circle
  std::vector<int> _NextUnknown;  // the next station without a circle, or the count
  double _MostMove = INFINITY;
  // Working memory of `DeviationAt`, and the station nearest the last point it measured.
  std::vector<std::pair<int, double>> _Walked;  // station and distance
  std::vector<std::pair<double, int>> _Dips;    // distance and station
  int _Nearest = 0;
};

}  // namespace

/// A circle about an offset centre lies in the plane normal to the path of its centre, whose
/// tangent holds the turn of the frame. Where the curvature of the centre curve jumps, the path
/// kinks and the circles of its two sides part, by the radius times the kink; where it turns fast,
/// the circle moves far within the least step that the marching takes along the spine (two
/// ten-thousandths of it, never under twice the resolution), which it accepts whatever its check
/// samples say. Neither is bounded by the marching: the surfaces of two curves of the spine,
/// each swept from its own circles, parted by 21 to 31 times the tolerance at their joint, and
/// those swept across a kink inside one curve, or through a fast turn, strayed past the tolerance
/// from the exact circles, by 1.04 to 17 times it. So each side's circles are compared where the
/// centre's curves meet, round the seam of a closed centre and at the ends of an open one too, each
/// made just inside its own curve (the former levels compare the circles made at the joints of the
/// frame's domains alone), and a run that took its least step past the tolerance is measured
/// against the exact circles, as the checker measures it: past the tolerance the surfaces are
/// removed and the sweep refused, with the parting or the distance and the tolerance. The
/// tolerance is the one the marching keeps, just under half the resolution where none finer is
/// set (the former levels took the result tolerance as set: -1 unset, 0 at 0, which no parting
/// passes, not even the rounding of a circle made twice).
void QelCanonicProfileSweepCx2::RefuseOffsetCircleOffTolerance() {
  if (_ProfileType != kCircle || _CaseNumber != 8) return;
  auto* offsetCircle = dynamic_cast<QelFrFCircleProfileCx2*>(_Profile);
  if (offsetCircle == nullptr || _Frame == nullptr ||
      (_CenterCurve == nullptr && _SideCurves.empty()))
    return;
  const bool inForce = Level() >= QelVyrVersionLevel_Sweep_Circle_OffsetToleranceInForce;
  const double tolerance = inForce ? _Engine->GetMarchedTolerance() : _Engine->GetResultTolerance();
  const auto refuse = [&](const char* cause, double deviation) {
    if (inForce) _Engine->RefuseSweepResults(cause, deviation, tolerance);
    _Engine->RefuseSweepResults(cause);
  };
  QelFrFCompositeCurve* centre = _CenterCurve != nullptr ? _CenterCurve : _SideCurves.front();
  if (Level() >= QelVyrVersionLevel_Sweep_Circle_OffsetSidesReadInside) {
    OffsetCircles circles(Factory(), offsetCircle, _Frame, _Coupling, centre);
    const double parting = circles.PartingOfSides(centre->IsClosed() != 0);
    if (!(parting <= tolerance)) refuse("OffsetCirclesPartAtJoint", parting);
  } else if (_Frame->GetNbDomains() > 1) {
    OffsetCircles circles(Factory(), offsetCircle, _Frame, _Coupling, centre);
    const double parting = circles.PartingAtJoints();
    if (!(parting <= tolerance)) refuse("OffsetCirclesPartAtJoint", parting);
  }
  if (!_Engine->MarchedPastToleranceAtLeastStep()) return;
  double deviation = 0;
  if (!CentreDeviation(deviation)) return;
  if (!(deviation <= tolerance)) refuse("OffsetCircleBeyondTolerance", deviation);
}

/// A pipe keeps its radius about its centre as the checker measures it: points of the surfaces,
/// their nearest places on the centre and the radius there.
void QelCanonicProfileSweepCx2::RefusePipeOffTolerance() {
  if (_ProfileType != kCircle || _CaseNumber != 4 || _ValueLaws[0] == nullptr ||
      _Frame == nullptr || (_CenterCurve == nullptr && _SideCurves.empty()) ||
      !_Engine->MarchedPastToleranceAtLeastStep())
    return;
  double deviation = 0;
  if (!CentreDeviation(deviation)) return;
  const double tolerance = _Engine->GetMarchedTolerance();
  if (!(deviation <= tolerance))
    _Engine->RefuseSweepResults("PipeBeyondTolerance", deviation, tolerance);
}

bool QelCanonicProfileSweepCx2::CentreDeviation(double& deviation) {
  const std::unique_ptr<QelFrFSweepChecker> checker(GetSweepChecker());
  if (checker == nullptr) return false;
  checker->ActivateGuideMaxDeviation(1);
  checker->Run();
  QelTransitionDeviationResult report;
  QelTransitionPositionResult positions;
  // The centre comes right after the guides.
  checker->GetMaxDevOnGuide(static_cast<int>(_Guides.size()), 0, report, positions);
  for (QelPoint* point : positions.points)
    if (point != nullptr) Factory()->Remove(point);
  deviation = report.distance;
  return true;
}

/// The marching accepts its least step, a ten-thousandth of the range, past its tolerance where
/// no shorter step is allowed: a ruled sweep 40 units long at a resolution of 1e-9 crawled in such
/// steps to a knot of its guide and left both guides up to 4.3 resolutions off, each step bulging
/// between the sections it passes through. So a run that took one measures its guides by their
/// distance to the surfaces, four samples a span of the result along each guide's curves, and is
/// refused where one lies beyond the marched tolerance.
void QelCanonicProfileSweepCx2::RefuseGuidesOffTolerance() {
  if (_Guides.empty()) return;
  _Engine->RefuseHeldCurvesOffTolerance(_Guides, {});
}

QelFrFSweepChecker* QelCanonicProfileSweepCx2::GetSweepChecker() {
  if (_Engine == nullptr) QelVyrRaiseNull();
  if (_Engine->GetShape() == nullptr) return nullptr;
  if (_CheckerCurvesStale) {
    std::vector<QelFrFCompositeCurve*> curves;
    _CheckerTypes.clear();
    for (QelFrFCompositeCurve* guide : _Guides) {
      curves.push_back(guide);
      _CheckerTypes.push_back(0);
    }
    if (_CenterCurve != nullptr) {
      curves.push_back(_CenterCurve);
      _CheckerTypes.push_back(2);
    }
    for (QelFrFCompositeCurve* side : _SideCurves) {
      curves.push_back(side);
      _CheckerTypes.push_back(1);
    }
    _CheckerCurveSets.push_back(std::move(curves));
    _CheckerCurvesStale = false;
  }
  std::vector<QelFrFCompositeCurve*>& curves = _CheckerCurveSets.back();
  const int count = static_cast<int>(curves.size());
  auto checker = std::make_unique<QelFrFSweepChecker>(Factory(), count, curves.data(), 0, nullptr,
                                                      nullptr, _Engine->GetSoftwareConfiguration());
  _Engine->ApplyCheckerOptions(checker.get());
  checker->SetTypeOfGuides(_CheckerTypes.data());
  checker->SetSurfacesType(kCanonicProfileSweep);
  const QelTolerance& tolerance =
      Factory()->GetTolerance() != nullptr ? *Factory()->GetTolerance() : QelGetDefaultTolerance();
  const auto constantAndPositive = [&](QelLaw* law) {
    if (law == nullptr) return false;
    const bool constant =
        Level() >= QelVyrVersionLevel_Sweep_SecurityStep1
            ? QelAdvancedLawUtilities_IsConstantLaw(law, tolerance.GetNoiseRatio()) != 0
            : law->IsATypeOf(QelConstantLawType);
    double start = 0, end = 0;
    law->GetDomain(start, end);
    return constant && law->Eval(start) >= 0;
  };
  const bool lengthsKnown =
      constantAndPositive(_ShapeLaws[0]) && constantAndPositive(_ShapeLaws[1]);
  const bool pipe = _ProfileType == kCircle && _CaseNumber == 4;
  // A segment between two guides has them for borders: they are measured, or its checker would
  // answer 0 for any ruled sweep.
  const bool ruled = _ProfileType == kSegment && _CaseNumber == 1;
  if ((_ProfileType == kSegment || pipe) && !lengthsKnown && !ruled)
    checker->RemoveExternalCheckOnGuide();
  // The surfaces of a pipe surround its centre curve: what they keep of it is the radius, which
  // is measured in place of the distance that the check on the guides leaves out.
  if (pipe && _ValueLaws[0] != nullptr && _Frame != nullptr) {
    // The centre is the centre curve, else the first side curve: both come right after the guides.
    QelFrFCompositeCurve* centre = _CenterCurve != nullptr ? _CenterCurve : _SideCurves.front();
    const int index = static_cast<int>(_Guides.size());
    _CheckerRadii.push_back(
        std::make_unique<PipeRadius>(Factory(), Level(), _ValueLaws[0], _Frame, _Coupling, centre));
    checker->SetRadiusAboutGuide(index, _CheckerRadii.back().get());
  }
  // Those of a circle about a centre offset from the centre curve lie off it: what they keep of it
  // is the distance to the exact circles about the offset centre.
  auto* offsetCircle = dynamic_cast<QelFrFCircleProfileCx2*>(_Profile);
  if (_ProfileType == kCircle && _CaseNumber == 8 && offsetCircle != nullptr && _Frame != nullptr &&
      (_CenterCurve != nullptr || !_SideCurves.empty())) {
    QelFrFCompositeCurve* centre = _CenterCurve != nullptr ? _CenterCurve : _SideCurves.front();
    const int index = static_cast<int>(_Guides.size());
    _CheckerRadii.push_back(
        std::make_unique<OffsetCircles>(Factory(), offsetCircle, _Frame, _Coupling, centre));
    checker->SetRadiusAboutGuide(index, _CheckerRadii.back().get());
  }
  std::vector<int> orders(count);
  for (int i = 0; i < count; ++i) orders[i] = i;
  checker->SetGuideOrders(orders.data());
  checker->SetSpine(_FrameSpine);
  _Engine->FillSweepChecker(checker.release());
  return _Engine->GetSweepChecker();
}

}  // namespace galvorn
