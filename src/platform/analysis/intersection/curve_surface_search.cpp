#include "platform/analysis/intersection/curve_surface_search.h"

#include <algorithm>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "platform/analysis/intersection/curve_surface_seeds.h"
#include "platform/analysis/search/gap_descent.h"

namespace galvorn::analysis {
namespace {

/// A walk takes at least so many steps across each span of the surface.
constexpr double kSearchStepsPerSpan = 4;
/// A stretch lies in the surface when it coincides with it over this share of its length. At a
/// tangency the share is a tenth, or a third when the curvatures agree too.
constexpr double kLyingShare = 0.5;
constexpr int kMaxBisections = 60;

/// The other end of a range for a value at one of its ends.
std::optional<double> OppositeEnd(const QelMathInterval& range, double value) {
  if (value == range.GetStart()) return range.GetEnd();
  if (value == range.GetEnd()) return range.GetStart();
  return std::nullopt;
}

/// The last contact from `inside` towards `outside` that passes a test.
template <class Track, class Test>
Contact LastPassing(Contact inside, double outside, const Track& track, const Test& passes) {
  for (int i = 0; i < kMaxBisections; ++i) {
    const double t = 0.5 * (inside.t + outside);
    if (t == inside.t || t == outside) break;
    const Contact middle = track(t, inside);
    if (passes(middle)) {
      inside = middle;
    } else {
      outside = t;
    }
  }
  return inside;
}

}  // namespace

/// Where a stretch would end if it lay in the surface.
struct CurveSurfaceSearch::StretchEnd {
  Contact contact;
  /// Whether something is there to end it: an end or a break of the curve, or a border.
  bool isMarked;
};

CurveSurfaceSearch::CurveSurfaceSearch(const QelSurface& surface, const UVBox& domain,
                                       DescentRules descent)
    : _Surface(surface),
      _Domain(domain),
      _Tolerance(surface.GetTolerance()->GetResolution()),
      _Descent(descent),
      _Plane(QelCast<QelPlane>(&surface)) {
  if (!_Plane) _Tree.emplace(surface, domain, PieceShape::kAnyBezier);
}

std::vector<Contact> CurveSurfaceSearch::Intersect(const CurveTree& curve) const {
  std::vector<Contact> seeds = _Plane
                                   ? FindContactSeeds(curve, *_Plane, _Domain, _Tolerance, _Descent)
                                   : FindContactSeeds(curve, *_Tree, _Tolerance, _Descent);
  SortClosestFirst(seeds);

  const auto track = [&](double t, const Contact& from) { return Track(curve, t, from); };
  std::vector<ContactStretch> stretches;
  std::vector<Contact> solutions;
  bool hasSeam = false;
  for (const Contact& seed : seeds) {
    const auto spansSeed = [&](const ContactStretch& stretch) { return stretch.Spans(seed.t); };
    if (std::any_of(stretches.begin(), stretches.end(), spansSeed)) continue;
    const ContactStretch& stretch =
        stretches.emplace_back(WalkContact(curve, seed, _Tolerance, track));
    const std::vector<Contact> found = SolutionsOf(curve, stretch);

    // A closed curve that touches at its seam does so at both ends of its range.
    const bool isOnSeam = (!stretch.before || !stretch.after) && IsClosed(curve, _Tolerance);
    if (isOnSeam && std::exchange(hasSeam, true) && found.size() == 1) continue;
    solutions.insert(solutions.end(), found.begin(), found.end());
  }
  std::sort(solutions.begin(), solutions.end(),
            [](const Contact& a, const Contact& b) { return a.t < b.t; });
  return solutions;
}

// A foot that stops on a border goes on from the opposite one when the two are a seam.
Contact CurveSurfaceSearch::Track(const CurveTree& curve, double t, const Contact& from) const {
  const QelMathPoint point = curve.Eval(curve.Piece(curve.Locate(t)), t, 0).point;
  const DescentFinish finish = DescentFinish::kAtTheLastStep;
  GapMinimum foot = DescendOnSurface(_Surface, _Domain, point, from.foot, finish, _Descent);
  for (double UV::*coordinate : {&UV::u, &UV::v}) {
    const QelMathInterval& range = coordinate == &UV::u ? _Domain.u : _Domain.v;
    const std::optional<double> opposite = OppositeEnd(range, foot.at.*coordinate);
    if (!opposite) continue;
    UV across = foot.at;
    across.*coordinate = *opposite;
    const QelMathPoint twin = EvalSurface(_Surface, _Domain, across, 0).point;
    if (twin.DistanceTo(EvalSurface(_Surface, _Domain, foot.at, 0).point) > _Tolerance) continue;
    const GapMinimum beyond = DescendOnSurface(_Surface, _Domain, point, across, finish, _Descent);
    if (beyond.distance < foot.distance - TieLength(Magnitude(point))) foot = beyond;
  }
  const bool isWithin = foot.distance <= _Tolerance;
  return {t, foot.at, point, foot.distance, isWithin ? ReachAt(foot.at) : kUnbounded};
}

double CurveSurfaceSearch::ReachAt(const UV& foot) const {
  const QelKnotVector* knotsU = _Surface.GetKnotVectorU();
  const QelKnotVector* knotsV = _Surface.GetKnotVectorV();
  if (!knotsU && !knotsV) return kUnbounded;
  const auto spanLength = [](const QelKnotVector* knots, double t,
                             const QelMathVector& derivative) {
    if (!knots) return 0.0;
    const int arc = knots->SearchArcFromParameter(t);
    return (knots->GetKnotValue(arc + 1) - knots->GetKnotValue(arc)) * derivative.Norm();
  };
  // The longer side, so that a collapsed row does not bring the walk to a crawl.
  const SurfaceJet jet = EvalSurface(_Surface, _Domain, foot, 1);
  return std::max(spanLength(knotsU, foot.u, jet.du), spanLength(knotsV, foot.v, jet.dv)) /
         kSearchStepsPerSpan;
}

/// Whether the point lies beyond a border, rather than above its foot.
bool CurveSurfaceSearch::IsBesideBorder(const Contact& contact) const {
  if (!OppositeEnd(_Domain.u, contact.foot.u) && !OppositeEnd(_Domain.v, contact.foot.v)) {
    return false;
  }
  const SurfaceJet jet = EvalSurface(_Surface, _Domain, contact.foot, 1);
  const QelMathVector sideways = (contact.point - jet.point).OrthogonalPart(jet.du.Cross(jet.dv));
  return sideways.Norm() > _Surface.GetTolerance()->GetNoiseLength();
}

CurveSurfaceSearch::StretchEnd CurveSurfaceSearch::EndOf(const CurveTree& curve,
                                                         const ContactStretch& stretch,
                                                         int sense) const {
  std::vector<Contact> inwards = stretch.contacts;
  if (sense > 0) std::reverse(inwards.begin(), inwards.end());
  const std::optional<Contact>& beyond = sense > 0 ? stretch.after : stretch.before;
  if (!beyond) return {inwards.front(), true};

  const auto track = [&](double t, const Contact& from) { return Track(curve, t, from); };
  const auto outerNeighbour = [&](auto contact) {
    return contact == inwards.begin() ? beyond->t : (contact - 1)->t;
  };
  const auto isAbove = [this](const Contact& contact) { return !IsBesideBorder(contact); };
  const auto coincides = [&](const Contact& contact) {
    return contact.distance <= stretch.seed.distance + kCoincidenceShare * _Tolerance;
  };
  const auto lastCoincident = std::find_if(inwards.begin(), inwards.end(), coincides);

  if (IsBesideBorder(*beyond)) {
    // A curve may run along the border, just beside it, before it leaves for good.
    const auto last = std::find_if(inwards.begin(), lastCoincident, isAbove);
    if (!isAbove(*last)) return {LastPassing(*last, outerNeighbour(last), track, coincides), true};
    return {LastPassing(*last, outerNeighbour(last), track, isAbove), true};
  }
  const auto isFinalBreak = [&](const Contact& contact) {
    return IsEndOrBreak(curve, contact.t) && stretch.CanEndAt(contact, _Tolerance);
  };
  const auto finalBreak = std::find_if(inwards.begin(), lastCoincident + 1, isFinalBreak);
  if (finalBreak <= lastCoincident) return {*finalBreak, true};
  return {LastPassing(*lastCoincident, outerNeighbour(lastCoincident), track, coincides), false};
}

std::vector<Contact> CurveSurfaceSearch::SolutionsOf(const CurveTree& curve,
                                                     const ContactStretch& stretch) const {
  const double pointLike = kPointLikeTolerances * _Tolerance;
  const double length = stretch.Length();
  if (length <= pointLike) return {stretch.seed};

  const StretchEnd start = EndOf(curve, stretch, -1);
  const StretchEnd end = EndOf(curve, stretch, 1);
  const double least = start.isMarked && end.isMarked ? 0 : kLyingShare * length;
  if (stretch.Length(start.contact.t, end.contact.t) <= std::max(least, pointLike)) {
    return {stretch.seed};
  }
  return {start.contact, end.contact};
}

}  // namespace galvorn::analysis
