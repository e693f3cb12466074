#include "platform/analysis/intersection/surface_meetings.h"

#include <algorithm>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "platform/analysis/intersection/curve_surface_search.h"
#include "platform/analysis/search/bezier.h"
#include "platform/analysis/search/gap_descent.h"
#include "platform/analysis/search/operator_support.h"
#include "platform/analysis/search/surface_tree.h"

namespace galvorn::analysis {
namespace {

/// A chord of a branch is this much farther from the curve than its sag, in resolutions.
constexpr double kChordSlack = 0.1;
/// The sag of a chord over its length squared times the curvature, with some margin.
constexpr double kSagFactor = 0.2;
/// Two pieces are seeded by projecting back and forth between them so many times at most, until
/// they are within this share of the smaller piece, from where Newton's method takes over.
constexpr int kMaxAlternations = 40;
constexpr double kSeedShare = 0.05;
/// Projections that gain less than this share stall.
constexpr double kLeastGain = 1e-3;
/// A side whose points lie within the resolution is a pole.
constexpr int kPoleSamples = 4;

/// The common part of two boxes, which may be empty.
QelMathBox Overlap(const QelMathBox& a, const QelMathBox& b) {
  return {std::max(a.GetLow().GetX(), b.GetLow().GetX()),
          std::min(a.GetHigh().GetX(), b.GetHigh().GetX()),
          std::max(a.GetLow().GetY(), b.GetLow().GetY()),
          std::min(a.GetHigh().GetY(), b.GetHigh().GetY()),
          std::max(a.GetLow().GetZ(), b.GetLow().GetZ()),
          std::min(a.GetHigh().GetZ(), b.GetHigh().GetZ())};
}

bool IsEmptyBox(const QelMathBox& box) {
  return box.GetLow().GetX() > box.GetHigh().GetX() || box.GetLow().GetY() > box.GetHigh().GetY() ||
         box.GetLow().GetZ() > box.GetHigh().GetZ();
}

/// The four sides of a rectangle that are borders: the low and high u, then the low and high v.
struct MeetingSide {
  int axis;
  double value;
  UV from;
  UV to;
};

std::vector<MeetingSide> BordersOf(const SurfaceChart& chart) {
  const UVBox& box = chart.Domain();
  std::vector<MeetingSide> sides;
  if (chart.Period(0) == 0) {
    for (const double u : {box.u.GetStart(), box.u.GetEnd()}) {
      sides.push_back({0, u, {u, box.v.GetStart()}, {u, box.v.GetEnd()}});
    }
  }
  if (chart.Period(1) == 0) {
    for (const double v : {box.v.GetStart(), box.v.GetEnd()}) {
      sides.push_back({1, v, {box.u.GetStart(), v}, {box.u.GetEnd(), v}});
    }
  }
  return sides;
}

bool IsPole(const SurfaceChart& chart, const MeetingSide& side) {
  const QelMathPoint first = EvalSurface(chart.Surface(), chart.Domain(), side.from, 0).point;
  for (int i = 1; i <= kPoleSamples; ++i) {
    const double ratio = static_cast<double>(i) / kPoleSamples;
    const UV at = {AtRatio(side.from.u, side.to.u, ratio), AtRatio(side.from.v, side.to.v, ratio)};
    const QelMathPoint point = EvalSurface(chart.Surface(), chart.Domain(), at, 0).point;
    if (point.DistanceTo(first) > chart.Surface().GetTolerance()->GetResolution()) return false;
  }
  return true;
}

}  // namespace

// The boxes of the chords hold the curve and this slack around, so only those that hold the point
// are measured.
std::optional<SurfaceMeetingSearch::BranchPlace> SurfaceMeetingSearch::PlaceOf(
    const MeetingPoint& point) const {
  std::optional<BranchPlace> found;
  if (_Segments.empty()) return found;
  const double slack = kChordSlack * _March.Resolution();
  const double reach = 0;
  _SegmentBoxes.VisitNear(point.point, reach, [&](int segment) {
    const BranchPlace& place = _Segments[segment];
    const MeetingPoint& a = _Branches[place.branch].points[place.after];
    const MeetingPoint& b = _Branches[place.branch].points[place.after + 1];
    const double length = a.point.DistanceTo(b.point);
    const double curvature = std::max(a.curvature.Norm(), b.curvature.Norm());
    const double sag = kSagFactor * curvature * length * length;
    if (!found && DistanceToSegment(point.point, a.point, b.point) <= sag + slack) found = place;
  });
  return found;
}

void SurfaceMeetingSearch::AddBranch(MeetingBranch branch) {
  if (branch.points.size() < 2) return;
  _Branches.push_back(std::move(branch));
  IndexSegments();
}

void SurfaceMeetingSearch::TraceFrom(const MeetingPoint& start) {
  // Where the surfaces are tangent, they touch at an isolated point or coincide.
  if (std::abs(start.sine) <= kTangentSine || PlaceOf(start)) return;
  if (std::optional<MeetingBranch> branch = _March.Trace(start)) AddBranch(std::move(*branch));
}

// A border of one surface is a p-line, whose points are intersected with the other surface.
void SurfaceMeetingSearch::SeedFromBorders(int surface) {
  const SurfaceChart& own = _March.Chart(surface);
  const SurfaceChart& other = _March.Chart(1 - surface);
  const QelSurface& geometry = own.Surface();
  const CurveSurfaceSearch search(other.Surface(), other.Domain());
  for (const MeetingSide& side : BordersOf(own)) {
    if (IsPole(own, side)) continue;
    const QelTemporary<QelPLine> border(
        geometry.GetFactory()->CreatePLine(geometry.CreateParam(side.from.u, side.from.v),
                                           geometry.CreateParam(side.to.u, side.to.v), &geometry));
    const CurveTree tree(CurveEvaluator(*border), RangeOf(border->GetLimits()), PieceShape::kFlat);
    for (const Contact& contact : search.Intersect(tree)) {
      QelUVDerivatives place;
      border->EvalUVDerivatives(border->CreateParam(contact.t), 0, place);
      UVPair guess;
      guess[surface] = {place[0].GetX(), place[0].GetY()};
      guess[1 - surface] = contact.foot;
      std::optional<MeetingPoint> seed = _March.Converge(
          guess, MeetingConstraint::Parameter(surface, side.axis, side.value), QelMathVector());
      if (!seed || !_March.IsInside(seed->at)) continue;
      seed->isOnBorder = true;
      TraceFrom(*seed);
    }
  }
}

std::optional<MeetingPoint> SurfaceMeetingSearch::SeedInPieces(const UVBox& first,
                                                               const UVBox& second,
                                                               const UVPair& start) const {
  const QelSurface& a = _March.Chart(0).Surface();
  const QelSurface& b = _March.Chart(1).Surface();
  UVPair at = {first.Clamp(start[0]), second.Clamp(start[1])};
  QelMathPoint onFirst = EvalSurface(a, first, at[0], 0).point;
  const double near =
      kSeedShare * std::min(EvalSurface(a, first, first.At(1, 1), 0)
                                .point.DistanceTo(EvalSurface(a, first, first.Low(), 0).point),
                            EvalSurface(b, second, second.At(1, 1), 0)
                                .point.DistanceTo(EvalSurface(b, second, second.Low(), 0).point));
  double previous = kUnbounded;
  for (int i = 0; i < kMaxAlternations; ++i) {
    const GapMinimum onSecond = DescendOnSurface(b, second, onFirst, at[1]);
    at[1] = onSecond.at;
    const GapMinimum back =
        DescendOnSurface(a, first, EvalSurface(b, second, at[1], 0).point, at[0]);
    at[0] = back.at;
    onFirst = EvalSurface(a, first, at[0], 0).point;
    if (back.distance <= std::max(near, _March.Resolution())) break;
    if (back.distance >= (1 - kLeastGain) * previous) return std::nullopt;
    previous = back.distance;
  }
  std::optional<MeetingPoint> seed = _March.ConvergeSeed(at);
  if (!seed || !_March.IsInside(seed->at)) return std::nullopt;
  return seed;
}

void SurfaceMeetingSearch::IndexSegments() {
  _SegmentBoxes = BoxTree();
  _Segments.clear();
  std::vector<int> nodes;
  for (std::size_t b = 0; b < _Branches.size(); ++b) {
    const std::vector<MeetingPoint>& points = _Branches[b].points;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      QelMathBox box;
      box.AddInside(points[i].point);
      box.AddInside(points[i + 1].point);
      const double length = points[i].point.DistanceTo(points[i + 1].point);
      box.Inflate(kSagFactor * points[i].curvature.Norm() * length * length +
                  kChordSlack * _March.Resolution());
      nodes.push_back(_SegmentBoxes.AddLeaf(box, static_cast<int>(_Segments.size())));
      _Segments.push_back({b, i});
    }
  }
  // Joined pairwise, level after level, so the tree stays balanced.
  while (nodes.size() > 1) {
    std::vector<int> joined;
    for (std::size_t i = 0; i + 1 < nodes.size(); i += 2) {
      joined.push_back(_SegmentBoxes.Join(nodes[i], nodes[i + 1]));
    }
    if (nodes.size() % 2 == 1) joined.push_back(nodes.back());
    nodes = std::move(joined);
  }
}

void SurfaceMeetingSearch::SeedFromPieces() {
  const SurfaceTree first(_March.Chart(0).Surface(), _March.Chart(0).Domain(), PieceShape::kFlat);
  const SurfaceTree second(_March.Chart(1).Surface(), _March.Chart(1).Domain(), PieceShape::kFlat);
  first.Boxes().VisitNearPairs(second.Boxes(), _March.Resolution(), [&](int i, int j) {
    const QelMathBox common = Overlap(first.Piece(i).box, second.Piece(j).box);
    if (IsEmptyBox(common)) return;
    bool isCrossed = false;
    if (!_Segments.empty()) {
      _SegmentBoxes.VisitAccepted([&](const QelMathBox& box) { return box.IsIntersecting(common); },
                                  [&](int) { isCrossed = true; });
    }
    if (isCrossed) return;
    const std::optional<MeetingPoint> seed =
        SeedInPieces(first.Piece(i).domain, second.Piece(j).domain,
                     {first.Piece(i).domain.At(0.5, 0.5), second.Piece(j).domain.At(0.5, 0.5)});
    if (seed) TraceFrom(*seed);
  });
}

std::vector<MeetingBranch> SurfaceMeetingSearch::FindAll() {
  _Branches.clear();
  IndexSegments();
  SeedFromBorders(0);
  SeedFromBorders(1);
  SeedFromPieces();
  return std::move(_Branches);
}

std::vector<MeetingBranch> SurfaceMeetingSearch::FindThrough(
    const std::vector<UVPair>& seeds, bool isForced,
    std::vector<std::optional<MeetingPoint>>& converged) {
  _Branches.clear();
  converged.clear();
  for (const UVPair& guess : seeds) {
    // A forced seed that Newton's method cannot take from where it is given is brought nearer.
    std::optional<MeetingPoint> seed = _March.ConvergeSeed(guess);
    if (!seed && isForced)
      seed = SeedInPieces(_March.Chart(0).Domain(), _March.Chart(1).Domain(), guess);
    converged.push_back(seed);
    if (!converged.back() || PlaceOf(*converged.back())) continue;
    if (std::optional<MeetingBranch> branch = _March.Trace(*converged.back())) {
      AddBranch(std::move(*branch));
    }
  }
  return std::move(_Branches);
}

}  // namespace galvorn::analysis
