/*
 * Intersects two surfaces and hands out the curves where they meet, one at a time, as edge curves.
 * Run finds branches of points with the march, or clips a line when both surfaces are planes. It
 * then cuts or turns them to suit the seeds, drops those where the surfaces coincide, and fits a
 * curve to what remains. The seeds and the two switches must therefore be set before Run. Results
 * are read afterwards by BeginCurves, NextCurve and the getters, which share the current entry of
 * `_Meetings`.
 */
#include <algorithm>
#include <cmath>

#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "platform/analysis/intersection/edge_curve_ends.h"
#include "platform/analysis/intersection/meeting_curve.h"
#include "platform/analysis/intersection/surface_meetings.h"
#include "platform/analysis/search/operator_support.h"
#include "platform/analysis/search/rounding.h"

namespace galvorn {
namespace {

using namespace analysis;

/// The two p-curves agree within this share of the resolution.
constexpr double kFitShare = 0.1;
/// A seed stands on a curve when it is this close to it, in resolutions.
constexpr double kExitResolutions = 1;
/// Points closer than this share of the resolution are one.
constexpr double kRepeatShare = 1e-6;
/// Surfaces that are tangent at more than this share of the points of a branch coincide there.
constexpr double kCoincidentShare = 0.5;
// A point at or below this sine counts as tangent for IsCoincident. It equals `kTangentSine` of
// the march, where a search from the borders or pieces does not start a branch.
constexpr double kCoincidentSine = 1e-7;
/// A line whose direction moves a plane parameter by less than this per unit length runs along it.
constexpr double kParallelRate = 1e-12;

/// A curve of the intersection, with the parameters of the seeds that lie on it.
struct SurfaceMeeting {
  MeetingCurve curve;
  std::vector<double> exits;    ///< in the order of the seeds
  std::vector<double> corners;  ///< where the tangent breaks, rising
};

/// A branch between two places along it, which are new end points. The first lies before the last.
std::vector<MeetingPoint> Between(const std::vector<MeetingPoint>& points, const PolygonPlace& from,
                                  const MeetingPoint& start, const PolygonPlace& to,
                                  const MeetingPoint& end) {
  // The spans say after which point a place lies. From span 1 to span 3 the result is start,
  // points 2 and 3, end; with both places on one span the loop adds nothing and the result is
  // start and end.
  std::vector<MeetingPoint> cut = {start};
  for (std::size_t i = from.span + 1; i <= to.span; ++i) cut.push_back(points[i]);
  cut.push_back(end);
  return cut;
}

/// Removes the points that repeat the one before; the last point stays.
void DropRepeats(std::vector<MeetingPoint>& points, double least) {
  // Each point is compared with the last one kept, not with its neighbour in the input, so a run
  // of tiny steps cannot add up to a lost stretch.
  std::vector<MeetingPoint> kept;
  for (const MeetingPoint& point : points) {
    // The two points of a break lie at one place but carry the tangents on either side of a
    // crease. Dropping one as a repeat would hide the corner from CornersOf.
    const bool isCrease = !kept.empty() && kept.back().isBreak && point.isBreak;
    if (!kept.empty() && !isCrease && kept.back().point.DistanceTo(point.point) <= least) {
      // A repeated last point takes the place of the one kept before it, so the end of a cut stays
      // exactly where it was put. If the first point is the sole one kept, the last is dropped
      // instead, and the one point left makes Run skip the branch.
      if (&point == &points.back() && kept.size() > 1) kept.back() = point;
      continue;
    }
    kept.push_back(point);
  }
  points = std::move(kept);
}

// The order and the shape at every point must turn together, or the tangents would point against
// the branch. A break pair changes places too, so its first point still has the shape met first.
MeetingBranch ReversedBranch(const MeetingBranch& branch) {
  MeetingBranch reversed = branch;
  std::reverse(reversed.points.begin(), reversed.points.end());
  for (MeetingPoint& point : reversed.points) point = Reversed(point);
  return reversed;
}

class SurfaceIntersection final : public QelIntersectionSurSur {
 public:
  // `_Factory` is declared before `_Surfaces` and so is initialized first; that is where `first`
  // is checked, and why `_Surfaces` takes it as it is. The level has no effect but to choose how
  // the gap of a fitted curve is measured.
  SurfaceIntersection(const QelGeoFactory* factory, const QelSurface* first,
                      const QelSurface* second, short level)
      : _Factory(FactoryOf(factory, *RequireInput(first, "surface"))),
        _Surfaces{first, RequireInput(second, "surface")},
        _GapMeasure(level >= QelVyrVersionLevel_Intersection_PCurvesAgreeBetweenTheirChecks
                        ? MeetingGapMeasure::kAcrossTheSpan
                        : MeetingGapMeasure::kAtThreeChecks) {}

  // The two sets are read in pairs, the k-th of one with the k-th of the other, which is why their
  // sizes must agree. Their indices start at 1.
  void SetInitialPoints(const QelSetOfSurParams& first, const QelSetOfSurParams& second) override {
    QelRequireEqual(second.GetSize(), first.GetSize(), "initial points",
                    "the number of initial points on the first surface");
    // Filled aside and moved in at the end, so that a coordinate refused with an exception leaves
    // the earlier seeds as they were.
    std::vector<UVPair> seeds;
    for (int k = 1; k <= first.GetSize(); ++k) {
      const QelSurParam& a = first.Get(k);
      const QelSurParam& b = second.Get(k);
      seeds.push_back(
          {UV{RequireFinite(a.GetU(), "initial point"), RequireFinite(a.GetV(), "initial point")},
           UV{RequireFinite(b.GetU(), "initial point"), RequireFinite(b.GetV(), "initial point")}});
    }
    _Seeds = std::move(seeds);
  }
  void SetOnlyBetweenInits(bool active) override { _IsOnlyBetweenSeeds = active; }
  void SetForcedConvergeInit(bool active) override { _IsForcedConvergence = active; }

  int Run() override {
    _Meetings.Assign({});
    const SurfaceChart first(*_Surfaces[0], BoxOf(_Surfaces[0]->GetLimits()));
    const SurfaceChart second(*_Surfaces[1], BoxOf(_Surfaces[1]->GetLimits()));
    const SurfaceMarch march(first, second);
    std::vector<std::optional<MeetingPoint>> seeds;
    // With seeds given, `seeds` comes back with one entry for each of them in the same order, null
    // where it did not converge. Without them it stays empty.
    std::vector<MeetingBranch> branches = FindBranches(march, seeds);
    if (_IsOnlyBetweenSeeds && !_Seeds.empty()) {
      // The switch has no effect without seeds. The test for them also ensures that
      // KeepBetweenSeeds can read the front and back of `seeds`.
      branches = KeepBetweenSeeds(march, branches, seeds);
    } else if (!_Seeds.empty()) {
      for (MeetingBranch& branch : branches) branch = InSeedSense(march, branch, seeds);
    }

    std::vector<SurfaceMeeting> meetings;
    for (const MeetingBranch& branch : branches) {
      // A cut between seeds, or a loop opened at one, keeps one point where its ends are one.
      if (branch.points.size() < 2 || IsCoincident(branch)) continue;
      SurfaceMeeting& meeting = meetings.emplace_back();
      meeting.curve = FitMeetingCurve(march, branch, kFitShare * Resolution(), _GapMeasure);
      meeting.curve.isStraight = IsPlanePair();
      // A seed that did not converge or lies off this curve adds nothing, so the exits can be
      // fewer than the seeds, and the index of an exit is not that of its seed.
      for (const std::optional<MeetingPoint>& seed : seeds) {
        const std::optional<double> exit =
            seed ? ParamOf(march, meeting.curve, seed->point, kExitResolutions * Resolution())
                 : std::nullopt;
        if (exit) meeting.exits.push_back(*exit);
      }
      meeting.corners = CornersOf(meeting.curve);
    }
    _Meetings.Assign(std::move(meetings));
    return 0;
  }

  int GetNumberOfCurves() const override { return _Meetings.Count(); }
  void BeginCurves() override { _Meetings.Begin(); }
  bool NextCurve() override { return _Meetings.Next(); }

  // Like the other getters of a curve, this reads the entry that BeginCurves and NextCurve have
  // reached, so one must be current when it is called.
  QelEdgeCurve* GetEdgeCurve(QelPointOnEdgeCurve** start,
                             QelPointOnEdgeCurve** end) const override {
    return WithEndPoints(
        CreateMeetingEdgeCurve(*_Factory, _Meetings.Current().curve, *_Surfaces[0], *_Surfaces[1]),
        start, end);
  }

  // Null means that no seeds were given; an empty set means that there were seeds but none lies on
  // this curve. The set is made anew on each call and not kept here.
  QelSetOfCrvParams* GetExits() const override {
    if (_Seeds.empty()) return nullptr;
    auto* exits = new QelSetOfCrvParams();
    for (const double t : _Meetings.Current().exits) exits->Append(QelCrvParam(t));
    return exits;
  }

  // Null when the curve has no corners, unlike GetExits, which can return an empty set.
  QelSetOfCrvParams* GetCuttingParams() const override {
    const std::vector<double>& corners = _Meetings.Current().corners;
    if (corners.empty()) return nullptr;
    auto* params = new QelSetOfCrvParams();
    for (const double t : corners) params->Append(QelCrvParam(t));
    return params;
  }
  bool IsUnstable() const override { return _Meetings.Current().curve.crossesTangency; }

  void Dump(QelVyrOutput& output) const override {
    for (int s = 0; s < 2; ++s) {
      const QelSurLimits limits = _Surfaces[s]->GetLimits();
      output << "Surface " << s + 1 << ": tag " << _Surfaces[s]->GetPersistentTag() << ", u "
             << limits.GetULow() << " to " << limits.GetUHigh() << ", v " << limits.GetVLow()
             << " to " << limits.GetVHigh() << "\n";
    }
    output << "Initial points: " << static_cast<int>(_Seeds.size())
           << (_IsOnlyBetweenSeeds ? ", only between them" : "")
           << (_IsForcedConvergence ? ", forced to converge" : "") << "\n";
    for (const UVPair& seed : _Seeds) {
      output << "  (" << seed[0].u << ", " << seed[0].v << ") and (" << seed[1].u << ", "
             << seed[1].v << ")\n";
    }
  }

  void DumpOutput(QelVyrOutput& output) const override {
    output << "Curves: " << _Meetings.Count() << "\n";
    for (const SurfaceMeeting& meeting : _Meetings.All()) {
      const MeetingCurve& curve = meeting.curve;
      output << "  " << static_cast<int>(curve.points.size()) << " points, length "
             << curve.params.back() << (curve.isClosed ? ", closed" : "")
             << (curve.crossesTangency ? ", through a tangency" : "") << ", gap " << curve.gap
             << ", exits";
      for (const double exit : meeting.exits) output << " " << exit;
      output << "\n";
    }
  }

 private:
  double Resolution() const { return _Factory->GetResolution(); }

  bool IsPlanePair() const {
    return QelCast<QelPlane>(_Surfaces[0]) && QelCast<QelPlane>(_Surfaces[1]);
  }

  // Two planes need no march, as their line is known in closed form. Their seeds are still
  // converged, since Run needs them for the sense, the cut and the exits, but forced convergence
  // plays no part there.
  std::vector<MeetingBranch> FindBranches(const SurfaceMarch& march,
                                          std::vector<std::optional<MeetingPoint>>& seeds) const {
    if (IsPlanePair()) {
      std::vector<MeetingBranch> line = PlaneLine(march);
      for (const UVPair& seed : _Seeds) seeds.push_back(march.ConvergeSeed(seed));
      return line;
    }
    SurfaceMeetingSearch search(march);
    if (!_Seeds.empty()) return search.FindThrough(_Seeds, _IsForcedConvergence, seeds);
    return search.FindAll();
  }

  /// The segment of the common line of two planes that lies within both rectangles.
  std::vector<MeetingBranch> PlaneLine(const SurfaceMarch& march) const {
    const QelMathPlane& a = QelCast<QelPlane>(_Surfaces[0])->GetPlane();
    const QelMathPlane& b = QelCast<QelPlane>(_Surfaces[1])->GetPlane();
    QelMathLine line;
    // Planes that are parallel or the same have no single common line and so give no branch.
    if (a.Intersect(b, line, *_Factory->GetTolerance()) != QelMathPlane::kOneLine) return {};
    const QelMathVector direction = line.GetDirection();
    // The line is clipped as a range of its parameter t, starting unbounded and narrowed by both
    // axes of both rectangles in turn.
    double low = -kUnbounded;
    double high = kUnbounded;
    for (int s = 0; s < 2; ++s) {
      const QelMathPlane& plane = s == 0 ? a : b;
      const UVBox domain = march.Chart(s).Domain();
      double u = 0;
      double v = 0;
      plane.Project(line.GetOrigin(), u, v);
      // Along the line a plane parameter is its start plus t times its rate, as the parameters of
      // a plane are linear in the point.
      const double rates[] = {direction.Dot(plane.GetFirstDirection()),
                              direction.Dot(plane.GetSecondDirection())};
      const double starts[] = {u, v};
      for (int axis = 0; axis < 2; ++axis) {
        const QelMathInterval& range = axis == 0 ? domain.u : domain.v;
        // A line along a border, as where two extruded faces share an edge, runs on it within
        // the resolution; rounding must not push it out.
        if (std::abs(rates[axis]) <= kParallelRate) {
          // Negative when the line runs inside the range, else the distance by which it misses it.
          // Such a line never crosses the two borders of this axis, so it sets no limit on t, and
          // dividing by its rate would give huge or undefined values.
          const double outside =
              std::max(range.GetStart() - starts[axis], starts[axis] - range.GetEnd());
          if (outside > Resolution()) return {};
          continue;
        }
        // With a range of 0 to 10, a start of 4 and a rate of 0.5, t runs from -8 to 12. At a rate
        // of -0.5 the two values come out as 8 and -12, so the smaller and the larger are picked
        // below rather than the first and the last.
        const double first = (range.GetStart() - starts[axis]) / rates[axis];
        const double last = (range.GetEnd() - starts[axis]) / rates[axis];
        low = std::max(low, std::min(first, last));
        high = std::min(high, std::max(first, last));
      }
    }
    // Rejects rectangles that the line misses, where `low` ends above `high`, as well as those
    // that share no more than a point within the resolution. Written as a negation, it also
    // rejects a NaN.
    if (!(high - low > Resolution())) return {};
    MeetingBranch branch;
    for (const double t : {low, high}) {
      UVPair at;
      for (int s = 0; s < 2; ++s) {
        const QelMathPlane& plane = s == 0 ? a : b;
        plane.Project(line.EvalPoint(t), at[s].u, at[s].v);
      }
      // Both ends get the direction of the line as their sense, so the tangents agree with the
      // order from `low` to `high`.
      branch.points.push_back(march.Describe(at, direction));
    }
    return {branch};
  }

  /// The creases at which the tangent turns by more than the angular resolution.
  std::vector<double> CornersOf(const MeetingCurve& curve) const {
    // The argument 1 asks for the angular resolution rather than the one for lengths.
    const double least = _Factory->GetResolution(1);
    std::vector<double> corners;
    for (std::size_t i = 0; i + 1 < curve.points.size(); ++i) {
      const MeetingPoint& before = curve.points[i];
      const MeetingPoint& after = curve.points[i + 1];
      // A crease shows as two neighbouring break points at one parameter. The last test leaves out
      // creases that the curve crosses without a visible turn.
      if (before.isBreak && after.isBreak && curve.params[i] == curve.params[i + 1] &&
          before.tangent.GetAngleTo(after.tangent) > least) {
        corners.push_back(curve.params[i]);
      }
    }
    return corners;
  }

  // More than half of the points must be tangent. Of four points, two leave the branch in place
  // and three drop it, so a curve that merely passes a tangency survives.
  bool IsCoincident(const MeetingBranch& branch) const {
    const auto tangent = std::count_if(
        branch.points.begin(), branch.points.end(),
        [](const MeetingPoint& point) { return std::abs(point.sine) <= kCoincidentSine; });
    return static_cast<double>(tangent) >
           kCoincidentShare * static_cast<double>(branch.points.size());
  }

  /// The stretch of the branch of the first seed that runs from it, through the others in order, to
  /// the last. One seed, or a last one equal to the first, keeps the whole branch.
  std::vector<MeetingBranch> KeepBetweenSeeds(
      const SurfaceMarch& march, const std::vector<MeetingBranch>& branches,
      const std::vector<std::optional<MeetingPoint>>& seeds) const {
    const std::optional<MeetingPoint>& first = seeds.front();
    const std::optional<MeetingPoint>& last = seeds.back();
    // Without a first seed there is no place to start from, so nothing is kept. A missing last
    // seed is milder and keeps the whole branch.
    if (!first) return {};
    const double near = kExitResolutions * Resolution();
    const auto holds = [&](const MeetingBranch& branch) {
      return NearestPlace(branch.points, first->point).distance <= near;
    };
    const auto found = std::find_if(branches.begin(), branches.end(), holds);
    if (found == branches.end()) return {};
    MeetingBranch branch = *found;
    const bool isWhole = seeds.size() == 1 || !last ||
                         last->point.DistanceTo(first->point) <= kRepeatShare * Resolution();
    // Opened before the order is tested, so that positions are counted from the first seed and the
    // stretch to the last need not run across the old closing point. A loop kept whole starts at
    // the seed as well.
    if (branch.isClosed) branch = OpenedAt(march, branch, *first);
    if (isWhole) return {branch};

    // On a loop the first seed is not compared, so with two seeds there is nothing to order and
    // the stretch follows the sense of the march. A third seed is what can choose the other way
    // round.
    if (!InSeedOrder(branch, seeds)) {
      branch = ReversedBranch(branch);
      if (branch.isClosed) branch = OpenedAt(march, branch, *first);
    }
    const PolygonPlace from = NearestPlace(branch.points, first->point);
    const PolygonPlace to = NearestPlace(branch.points, last->point);
    // The last seed lies on another branch, so there is no end to cut at and the branch stays
    // whole, though already turned and opened.
    if (to.distance > near) return {branch};
    const MeetingPoint start = OnBranch(march, branch, from, *first);
    const MeetingPoint end = OnBranch(march, branch, to, *last);
    MeetingBranch cut = branch;
    // The stretch ends at the last seed, so it must not pass for a loop even when it was cut from
    // one.
    cut.isClosed = false;
    cut.points = Between(branch.points, from, start, to, end);
    DropRepeats(cut.points, kRepeatShare * Resolution());
    return {cut};
  }

  /// The branch run the way its seeds come, and a closed one opened at its first seed.
  MeetingBranch InSeedSense(const SurfaceMarch& march, MeetingBranch branch,
                            const std::vector<std::optional<MeetingPoint>>& seeds) const {
    // Looks for the first seed that lies on this branch, as the seeds may be spread over several.
    // A branch that holds none keeps the sense of its march.
    const auto first = std::find_if(seeds.begin(), seeds.end(), [&](const auto& seed) {
      return seed &&
             NearestPlace(branch.points, seed->point).distance <= kExitResolutions * Resolution();
    });
    if (first == seeds.end()) return branch;
    if (branch.isClosed) branch = OpenedAt(march, branch, **first);
    if (InSeedOrder(branch, seeds)) return branch;
    branch = ReversedBranch(branch);
    // Reversing also reverses the turns on which a loop starts and ends, so it is opened again at
    // the seed.
    return branch.isClosed ? OpenedAt(march, branch, **first) : branch;
  }

  /// Whether the seeds on a branch come by rising position; a closed branch starts at the first.
  bool InSeedOrder(const MeetingBranch& branch,
                   const std::vector<std::optional<MeetingPoint>>& seeds) const {
    // Below any position on a branch, so the first seed compared passes. Seeds at positions 2, 5
    // and 3 fail at the third, while equal positions are in order. Seeds that are null or lie off
    // the branch are passed over.
    double previous = -1;
    // A closed branch has been opened at its first seed, which is then both its start and its end.
    // Its position could be read as either, so it is left out.
    for (std::size_t k = branch.isClosed ? 1 : 0; k < seeds.size(); ++k) {
      if (!seeds[k]) continue;
      const PolygonPlace place = NearestPlace(branch.points, seeds[k]->point);
      if (place.distance > kExitResolutions * Resolution()) continue;
      if (place.Position() < previous) return false;
      previous = place.Position();
    }
    return true;
  }

  /// A seed as a point of the branch: on its turn, with its sense.
  static MeetingPoint OnBranch(const SurfaceMarch& march, const MeetingBranch& branch,
                               const PolygonPlace& place, const MeetingPoint& seed) {
    const MeetingPoint& near = branch.points[place.span];
    // The seed may have been converged on another turn than the branch. On a full turn of 2π, a
    // seed at u 0.1 next to a point at u 6.2 belongs at about 6.38; left at 0.1 it would make the
    // parameters jump back.
    UVPair at = seed.at;
    for (int s = 0; s < 2; ++s) {
      at[s] = {march.Chart(s).TurnNear(0, at[s].u, near.at[s].u),
               march.Chart(s).TurnNear(1, at[s].v, near.at[s].v)};
    }
    // The seed already lies on both surfaces, so its shape is read again without converging. The
    // neighbour's tangent gives it the sense of the branch.
    return march.Describe(at, near.tangent);
  }

  /// A closed branch that starts and ends at a seed.
  MeetingBranch OpenedAt(const SurfaceMarch& march, const MeetingBranch& branch,
                         const MeetingPoint& seed) const {
    const std::vector<MeetingPoint>& points = branch.points;
    const PolygonPlace place = NearestPlace(points, seed.point);
    const MeetingPoint start = OnBranch(march, branch, place, seed);
    // What the parameters gain over one round: nothing when the loop closes on the same turn, a
    // full period when it closes one turn on.
    UVPair offset;
    for (int s = 0; s < 2; ++s) {
      offset[s] = {points.back().at[s].u - points.front().at[s].u,
                   points.back().at[s].v - points.front().at[s].v};
    }
    const auto shifted = [&](MeetingPoint point) {
      for (int s = 0; s < 2; ++s)
        point.at[s] = {point.at[s].u + offset[s].u, point.at[s].v + offset[s].v};
      return point;
    };
    MeetingBranch opened = branch;
    opened.points = {start};
    // With points 0 to 4 and the seed after point 2, the result is the seed, 3, 4, then 1 and 2
    // shifted, then the seed shifted. Point 0 is left out because point 4 is the same place. The
    // shift lets the second part go on from point 4 without a jump.
    for (std::size_t i = place.span + 1; i < points.size(); ++i) opened.points.push_back(points[i]);
    for (std::size_t i = 1; i <= place.span; ++i) opened.points.push_back(shifted(points[i]));
    opened.points.push_back(shifted(start));
    // A seed that falls on a point of the branch would otherwise leave that point twice, with a
    // chord of no length between.
    DropRepeats(opened.points, kRepeatShare * Resolution());
    return opened;
  }

  const QelGeoFactory* _Factory;
  // Plain pointers that are not released here. GetEdgeCurve and Dump read the surfaces after Run,
  // so they must outlive the use of this object.
  std::array<const QelSurface*, 2> _Surfaces;
  MeetingGapMeasure _GapMeasure;
  // The seeds as given. Run converges them into a list of its own and leaves these unchanged, so
  // it can be repeated with other switches.
  std::vector<UVPair> _Seeds;
  bool _IsOnlyBetweenSeeds = false;
  bool _IsForcedConvergence = false;
  SolutionWalk<SurfaceMeeting> _Meetings;
};

}  // namespace

// The configuration matters here through its level alone, which the constructor turns into the way
// gaps are measured.
QelIntersectionSurSur* QelCreateIntersection(const QelGeoFactory* factory,
                                             const QelSoftwareConfiguration* configuration,
                                             const QelSurface* first, const QelSurface* second,
                                             QelSkillValue skill) {
  return CreateOperator<SurfaceIntersection>(skill, factory, first, second,
                                             GetVyrLevel(configuration));
}

}  // namespace galvorn
