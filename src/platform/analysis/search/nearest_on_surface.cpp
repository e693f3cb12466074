#include "platform/analysis/search/nearest_on_surface.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/stream/levels.h"
#include "platform/analysis/search/best_gap.h"
#include "platform/analysis/search/distance_net.h"
#include "platform/analysis/search/kept_trees.h"

namespace galvorn::analysis {
namespace {

/// Bounds on the subdivision of one piece. A cell that is still unclear at them is settled.
constexpr int kMaxDepth = 24;
constexpr int kMaxHalvingsPerPiece = 400;
/// Bounds on the settling of such cells: the depth below each, and the halvings that all the cells
/// of one piece share, past which a cell still unclear gets one descent. As the subdivision unwinds
/// from its bounds, a piece meets up to one unclear cell a level of depth: halvings for each of
/// them would let a folded patch spend some 5200, not 600.
constexpr int kMaxSettlingDepth = 12;
constexpr int kMaxSettlingHalvingsPerPiece = 200;
/// Bounds on the searches again of the cells on which a piece spent those bounds: how many are
/// kept, and how many are searched again, each with the bounds of a whole piece.
constexpr int kKeptSpentCells = 16;
constexpr int kMaxSearchesAgainPerPiece = 4;
/// Bounds on the halving of cells whose tie the rounding of their nets decides: the cells halved a
/// piece, and how many times the square of the gain their rounding may be. Past them such a cell
/// gets one descent, as a tie does. The halves of a cell much larger than the distance tie again by
/// their rounding, level after level, and each spends of the halvings of its piece: without the
/// bounds, searches on generated patches with heavy weights took a third longer and missed more
/// places than before, and those on a pipe of radius 1e-12 half as long again.
constexpr int kMaxRoundingTieHalvingsPerPiece = 4;
constexpr double kMaxRoundingOfAHalvedTie = 16;

/// A bound on how far a patch moves in space along u or v, per unit of its own parameter: the
/// degree times the longest leg of its net in that direction, times the square of the spread of
/// its weights, which bounds the speed of a rational patch.
std::array<double, 2> SpeedBounds(const BezierPatch& patch, const UVBox& domain) {
  double legs[2] = {0, 0};
  double lightest = kUnbounded, heaviest = 0;
  for (int i = 0; i <= patch.degreeU; ++i) {
    for (int j = 0; j <= patch.degreeV; ++j) {
      const QelMathPoint point = patch.Point(i, j);
      if (i < patch.degreeU) legs[0] = std::max(legs[0], point.DistanceTo(patch.Point(i + 1, j)));
      if (j < patch.degreeV) legs[1] = std::max(legs[1], point.DistanceTo(patch.Point(i, j + 1)));
      lightest = std::min(lightest, patch.Weight(i, j));
      heaviest = std::max(heaviest, patch.Weight(i, j));
    }
  }
  const double spread = patch.rational ? (heaviest / lightest) * (heaviest / lightest) : 1.0;
  return {patch.degreeU * legs[0] * spread / domain.u.GetLength(),
          patch.degreeV * legs[1] * spread / domain.v.GetLength()};
}

/// Past this ratio of its extents in space a cell is halved along the longer: across, the bends
/// of a narrow cell tell little that halving its length does not.
constexpr double kThinCell = 1e3;

bool IsWellInside(const QelMathInterval& range, double value) {
  const double margin = 1e-3 * range.GetLength();
  return value > range.GetStart() + margin && value < range.GetEnd() - margin;
}

/// Whether a value is on a side of a range that is not a side of the whole.
bool IsOnInnerSide(const QelMathInterval& range, const QelMathInterval& whole, double value) {
  return (value == range.GetStart() && value > whole.GetStart()) ||
         (value == range.GetEnd() && value < whole.GetEnd());
}

/// Branch and bound on the squared distance to each piece. A cell is halved until it is out of
/// reach or holds a single minimum, which a descent on the true surface then finds.
class NearestSearch {
 public:
  NearestSearch(const SurfaceTree& tree, const QelMathPoint& point, const std::optional<UV>& start,
                double reach, NearestRules rules)
      : _Tree(tree),
        _Point(point),
        _Tie(TieLength(Magnitude(point))),
        _Best(Magnitude(point), start, reach),
        _Rules(rules),
        _Finish(rules.folds == FoldCells::kSoughtToRounding ? DescentFinish::kOnTheSides
                                                            : DescentFinish::kAtTheLastStep) {
    if (start) {
      _Best.Offer(
          DescendOnSurface(tree.Surface(), tree.Domain(), point, *start, _Finish, {rules.grain}));
    }
  }

  GapMinimum Run() {
    _Tree.Boxes().VisitNear(_Point, _Best.Reach(),
                            [this](int index) { SearchPiece(_Tree.Piece(index)); });
    return _Best.Minimum();
  }

 private:
  void SearchPiece(const SurfacePiece& piece) {
    if (_Best.IsSet() && IsBehindReach(piece)) return;
    const BezierPatch patch = _Tree.Bezier(piece);
    const DistanceNet net(patch, _Point);
    _Speeds = SpeedBounds(patch, piece.domain);
    const DistanceNet::Lowest lowest = net.FindLowest(piece.error);
    if (!_Best.IsSet()) Descend(piece.domain, lowest.ratios);
    // A piece without area lies on a line, and is nearest along a whole curve of places, where
    // its offset along the line meets the point's: no halving isolates one of them, and the net
    // of the square comes no nearer the least distance than the square of the cell. The net by
    // parts along the line bounds every cell by the least distance itself.
    const std::optional<QelMathVector> line =
        _Rules.linePieces == LinePieces::kBoundAlongTheLine ? patch.LineOfPoles() : std::nullopt;
    _SpentCount = 0;
    _LowestDropped = kUnbounded;
    SearchPart({patch, piece, line}, net, lowest, piece.domain);
    if (_Rules.spentCells == SpentCells::kSearchedAgain)
      SearchSpentCellsAgain({patch, piece, line});
  }

  /// A cell on which the bounds were spent, and the least distance that its net allows.
  struct SpentCell {
    UVBox cell;
    double floor;
    double area;  ///< in the plane of the parameters
  };

  /// The piece being searched, with what all of its cells share.
  struct PieceAtHand {
    const BezierPatch& patch;
    const SurfacePiece& piece;
    const std::optional<QelMathVector>& line;  ///< that the poles lie on
  };

  /// Searches a part of the piece, of that net, with the bounds of a whole piece.
  void SearchPart(const PieceAtHand& at, const DistanceNet& net, const DistanceNet::Lowest& lowest,
                  const UVBox& cell) {
    _HalvingsLeft = kMaxHalvingsPerPiece;
    _TieHalvingsLeft = kMaxRoundingTieHalvingsPerPiece;
    _SettlingHalvingsLeft = kMaxSettlingHalvingsPerPiece;
    const double error = at.piece.error;
    if (at.line) {
      const SliverNet sliver(at.patch, _Point, *at.line);
      return SearchCell({net, lowest, &sliver, true}, cell, error, 0);
    }
    if (lowest.square >= 0) return SearchCell({net, lowest, nullptr}, cell, error, 0);
    const SliverNet sliver(at.patch, _Point, LongestAxis(at.piece.box));
    SearchCell({net, lowest, &sliver}, cell, error, 0);
  }

  /// Searches again the cells on which the piece spent its bounds and whose nets allow a place
  /// nearer than the best by more than the rounding, the lowest bounded first: the bounds can be
  /// spent on places that tie with the best found, far from a cell that holds a nearer one.
  void SearchSpentCellsAgain(const PieceAtHand& at) {
    const UVBox& domain = at.piece.domain;
    for (int again = 0;; ++again) {
      SpentCell* const lowest =
          std::min_element(_Spent.begin(), _Spent.begin() + _SpentCount, IsSearchedBefore);
      const double lowestKept = lowest == _Spent.begin() + _SpentCount ? kUnbounded : lowest->floor;
      const double nearer = _Best.Minimum().distance - _Tie;
      // A cell left unsearched that still allows a nearer place was answered by one descent: the
      // bounds are reported, once a search.
      if (again == kMaxSearchesAgainPerPiece || !(lowestKept < nearer)) {
        if (std::min(lowestKept, _LowestDropped) < nearer) qelvyrerrordebug(_ReportedUnsearched);
        return;
      }
      const UVBox cell = lowest->cell;
      *lowest = _Spent[--_SpentCount];
      double poles[kMaxPatchPoles * kPoleWidth];
      const BezierPatch part =
          at.patch.Part((cell.u.GetStart() - domain.u.GetStart()) / domain.u.GetLength(),
                        (cell.u.GetEnd() - domain.u.GetStart()) / domain.u.GetLength(),
                        (cell.v.GetStart() - domain.v.GetStart()) / domain.v.GetLength(),
                        (cell.v.GetEnd() - domain.v.GetStart()) / domain.v.GetLength(), poles);
      const DistanceNet net(part, _Point);
      SearchPart({part, at.piece, at.line}, net, net.FindLowest(at.piece.error), cell);
    }
  }

  /// A cheap test: all poles lie beyond the plane that faces the point at the reach.
  bool IsBehindReach(const SurfacePiece& piece) const {
    const BezierPatch patch = _Tree.Bezier(piece);
    const QelMathVector towards = piece.box.GetCenter() - _Point;
    const double threshold = (_Best.Reach() + piece.error) * towards.Norm();
    for (int k = 0; k < patch.PoleCount(); ++k) {
      const double* pole = patch.poles + kPoleWidth * k;
      if (WeightedOffset(pole, _Point).Dot(towards) <= threshold * pole[3]) return false;
    }
    return true;
  }

  /// What is known of the distance on a cell. The net by parts is kept only while that of the
  /// square is below zero, the bounds of the halves being no lower, or on a piece without area.
  struct CellNet {
    const DistanceNet& net;
    DistanceNet::Lowest lowest;
    const SliverNet* sliver;
    bool onLine = false;
  };

  static int LongestAxis(const QelMathBox& box) {
    const QelMathVector extent = box.GetHigh() - box.GetLow();
    int axis = 0;
    for (const int k : {1, 2}) {
      if (extent[k] > extent[axis]) axis = k;
    }
    return axis;
  }

  void SearchCell(const CellNet& at, const UVBox& cell, double error, int depth) {
    const double reach = _Best.Reach() + error;
    if (at.lowest.square - at.lowest.rounding > reach * reach) return;
    const DistanceNet::Lowest least = at.sliver ? LeastByParts(at) : at.lowest;
    if (least.square - least.rounding > reach * reach) return;

    const double best = LevelOfTheNets();
    const DistanceNet::Shape shape = _Rules.folds == FoldCells::kSoughtToRounding
                                         ? at.net.AnalyseAtEveryLevel(best)
                                         : at.net.Analyse(best);
    if (shape.hasOneMinimum && HoldsBest(cell)) return;

    const double extentU = cell.u.GetLength() * _Speeds[0];
    const double extentV = cell.v.GetLength() * _Speeds[1];
    if (shape.hasOneMinimum || CanOnlyTie(least, best, error, std::min(extentU, extentV))) {
      return Descend(cell, at.lowest.ratios);
    }
    const bool alongLength = _Rules.thinCells == ThinCells::kHalvedAlongTheirLength;
    // The halves of a cell that spans less than the rounding of the coordinates are one point.
    if (alongLength && extentU <= _Tie && extentV <= _Tie) return Descend(cell, at.lowest.ratios);
    if (depth == _DepthLimit || _HalvingsLeft == 0) {
      // An unclear cell may hold several minima, of which one descent finds one.
      const double floor = std::sqrt(std::max(least.square - least.rounding, 0.0)) - error;
      if (!_IsSettling) return Settle(at, cell, error, depth, floor);
      return DescendSpent(cell, at.lowest.ratios, floor);
    }

    --_HalvingsLeft;
    const bool alongU = !alongLength                    ? SplitsAlongU(shape)
                        : extentV <= _Tie               ? true
                        : extentU <= _Tie               ? false
                        : extentU > kThinCell * extentV ? true
                        : extentV > kThinCell * extentU ? false
                                                        : SplitsAlongU(shape);
    const std::array<UVBox, 2> cells = cell.Halves(alongU);
    const std::array<DistanceNet, 2> nets = DistanceNet::Halves(at.net, alongU);
    const DistanceNet::Lowest lowests[] = {nets[0].FindLowest(error), nets[1].FindLowest(error)};
    const int nearer = lowests[1].square < lowests[0].square ? 1 : 0;
    if (!at.sliver || (!at.onLine && lowests[0].square >= 0 && lowests[1].square >= 0)) {
      for (const int half : {nearer, 1 - nearer}) {
        SearchCell({nets[half], lowests[half], nullptr}, cells[half], error, depth + 1);
      }
      return;
    }
    const std::array<SliverNet, 2> slivers = SliverNet::Halves(*at.sliver, alongU);
    for (const int half : {nearer, 1 - nearer}) {
      const SliverNet* sliver = at.onLine || lowests[half].square < 0 ? &slivers[half] : nullptr;
      SearchCell({nets[half], lowests[half], sliver, at.onLine}, cells[half], error, depth + 1);
    }
  }

  /// Whether the places of a cell, which its net bounds by `least`, can be nearer than the best by
  /// no more than the rounding. A net whose lowest coefficient lies below the square of the gain
  /// by less than its rounding says nothing of them, unless the rules count that as a tie: the
  /// rounding of its largest coefficient, which the halves' nets bring down, can hide places far
  /// nearer than the best (a descent answered 9.6e-11 for a point 7.9e-14 off a patch 3e-4
  /// across). Halving brings that rounding down only where it comes from the cell's size, and a
  /// few halvings away: such cells, `narrowest` across in space, take from bounds of their own.
  bool CanOnlyTie(const DistanceNet::Lowest& least, double best, double error, double narrowest) {
    const double leastGain = std::max(best - 2 * error, 0.0);
    const double square = leastGain * leastGain;
    if (leastGain == 0) return true;
    if (least.square + least.rounding < square) return false;  // the net leaves room for a gain
    if (_Rules.roundingTies == RoundingTies::kDescended) return true;
    // A gain within the rounding of the point is a tie, and so is one within the rounding that a
    // net reaching only the square of the gain would have, one across a cell narrower than the
    // distance, as a pipe thinner than it is, and one on a net whose rounding passes the square
    // many times over, whose halves tie again level after level.
    if (leastGain <= _Tie || least.square >= square - TieLength(square)) return true;
    if (narrowest <= std::max(best, _Tie)) return true;
    if (least.rounding > kMaxRoundingOfAHalvedTie * square) return true;
    if (_TieHalvingsLeft == 0) {
      qelvyrerrordebug(_ReportedTies);
      return true;
    }
    --_TieHalvingsLeft;
    return false;
  }

  /// Halves a cell that the subdivision left unclear at its bounds, within the settling bounds of
  /// its piece. Once they are spent, the cell gets one descent, which is reported once a search.
  void Settle(const CellNet& at, const UVBox& cell, double error, int depth, double floor) {
    if (_SettlingHalvingsLeft == 0) {
      qelvyrerrordebug(_ReportedUnsettled);
      return DescendSpent(cell, at.lowest.ratios, floor);
    }
    const int halvingsLeft = std::exchange(_HalvingsLeft, _SettlingHalvingsLeft);
    _IsSettling = true;
    _DepthLimit = depth + kMaxSettlingDepth;
    SearchCell(at, cell, error, depth);
    _IsSettling = false;
    _DepthLimit = kMaxDepth;
    _SettlingHalvingsLeft = std::exchange(_HalvingsLeft, halvingsLeft);
  }

  /// The bends choose the direction to halve. They can keep halving a direction that holds one
  /// minimum while the other, flat as at the turn of a fold, holds two: a cell being settled is
  /// halved across the direction that may hold several.
  bool SplitsAlongU(const DistanceNet::Shape& shape) const {
    if (_IsSettling && shape.isSimpleU != shape.isSimpleV) return !shape.isSimpleU;
    return shape.bendsMostAlongU;
  }

  /// Where a cell is long beside the distance, the net of the square bounds it far below zero,
  /// and that by parts bounds it better.
  static DistanceNet::Lowest LeastByParts(const CellNet& at) {
    const DistanceNet::Lowest parts = at.sliver->FindLowest();
    if (parts.square <= at.lowest.square) return at.lowest;
    return {parts.square, parts.rounding, at.lowest.ratios};
  }

  bool HoldsBest(const UVBox& cell) const {
    if (_Rules.beforeAPlace == BeforeAPlace::kAtTheReach && !_Best.IsSet()) return false;
    return IsWellInside(cell.u, _Best.Minimum().at.u) && IsWellInside(cell.v, _Best.Minimum().at.v);
  }

  /// The distance at which the nets are read: the least found so far, or before a place within the
  /// reach is found, the reach, where the rules say so.
  double LevelOfTheNets() const {
    if (_Rules.beforeAPlace == BeforeAPlace::kAtTheReach && !_Best.IsSet()) return _Best.Reach();
    return _Best.Minimum().distance;
  }

  /// One descent in a cell on which the bounds were spent, which is kept to be searched again
  /// when the rules say so, with the least distance its net allows. Of more than can be kept, the
  /// lowest bounded are.
  void DescendSpent(const UVBox& cell, const UV& ratios, double floor) {
    Descend(cell, ratios);
    if (_Rules.spentCells != SpentCells::kSearchedAgain) return;
    // A net that is not finite bounds nothing.
    const SpentCell spent = {cell, std::isnan(floor) ? -kUnbounded : floor,
                             cell.u.GetLength() * cell.v.GetLength()};
    if (_SpentCount < kKeptSpentCells) {
      _Spent[_SpentCount++] = spent;
      return;
    }
    SpentCell* const last = std::max_element(_Spent.begin(), _Spent.end(), IsSearchedBefore);
    const SpentCell dropped = IsSearchedBefore(spent, *last) ? std::exchange(*last, spent) : spent;
    _LowestDropped = std::min(_LowestDropped, dropped.floor);
  }

  /// The lower bounded first, and of cells bounded alike, as where the nets bound every cell by
  /// zero, the larger: a cell that the bound on the halvings left at a shallow depth holds more
  /// that was not searched than one cut down to the bound on the depth.
  static bool IsSearchedBefore(const SpentCell& a, const SpentCell& b) {
    return a.floor < b.floor || (a.floor == b.floor && a.area > b.area);
  }

  /// A minimum on a side of the cell may go on beyond it, so it is followed there.
  void Descend(const UVBox& cell, const UV& ratios) {
    const UVBox& domain = _Tree.Domain();
    const DescentRules descent = {_Rules.grain};
    GapMinimum found = DescendOnSurface(_Tree.Surface(), cell, _Point, cell.At(ratios.u, ratios.v),
                                        _Finish, descent);
    if (found.distance > _Best.Reach()) return;
    if (IsOnInnerSide(cell.u, domain.u, found.at.u) ||
        IsOnInnerSide(cell.v, domain.v, found.at.v)) {
      found = DescendOnSurface(_Tree.Surface(), domain, _Point, found.at, _Finish, descent);
    }
    _Best.Offer(found);
  }

  const SurfaceTree& _Tree;
  QelMathPoint _Point;
  double _Tie;  ///< distances closer than this, at the point's coordinates, cannot be told apart
  std::array<double, 2> _Speeds = {0, 0};  ///< bounds of the piece being searched, along u and v
  BestGap _Best;
  NearestRules _Rules;
  DescentFinish _Finish;
  int _HalvingsLeft = 0;
  int _SettlingHalvingsLeft = 0;  ///< shared by the cells of the piece being searched
  int _TieHalvingsLeft = 0;       ///< shared by the cells of the piece being searched
  int _ReportedTies = 0;       ///< the flag of the one report of spent halvings for rounding ties
  int _ReportedUnsettled = 0;  ///< the flag of the one report of spent settling bounds
  int _DepthLimit = kMaxDepth;
  bool _IsSettling = false;
  std::array<SpentCell, kKeptSpentCells> _Spent;  ///< those of the piece being searched
  int _SpentCount = 0;
  double _LowestDropped = kUnbounded;  ///< the least floor of the spent cells not kept
  int _ReportedUnsearched = 0;  ///< the flag of the one report of spent cells left unsearched
};

GapMinimum NearestOnPlane(const QelPlane& plane, const UVBox& domain, const QelMathPoint& point) {
  UV foot;
  plane.GetPlane().Project(point, foot.u, foot.v);
  return DescendOnSurface(plane, domain, point, foot);
}

/// The turn of a value that lies in the range and nearest to the preferred value, if there is one.
std::optional<double> TurnWithin(const QelMathInterval& range, double value, double period,
                                 double preferred) {
  const double slack = TieLength(std::abs(value) + period);
  const double turnBefore = period > 0 ? std::floor((preferred + slack - value) / period) : 0;
  std::optional<double> nearest;
  for (const double turn : {turnBefore, turnBefore + 1}) {
    const double candidate = value + turn * period;
    if (range.DistanceTo(candidate) > slack) continue;
    if (!nearest || std::abs(candidate - preferred) < std::abs(*nearest - preferred)) {
      nearest = range.Clamp(candidate);
    }
  }
  return nearest;
}

/// The foot on the whole surface, which is the nearest point when the domain holds it.
std::optional<GapMinimum> NearestOnAxial(const QelAxialSurface& surface, const UVBox& domain,
                                         const QelMathPoint& point,
                                         const std::optional<UV>& start) {
  const UV preferred = domain.Clamp(start.value_or(domain.Low()));
  QelSurParam foot;
  surface.GetParam(point, foot);
  const std::optional<double> u =
      TurnWithin(domain.u, foot.GetU(), surface.GetPeriodU(), preferred.u);
  const std::optional<double> v =
      TurnWithin(domain.v, foot.GetV(), surface.GetPeriodV(), preferred.v);
  if (!u || !v) return std::nullopt;

  BestGap best(Magnitude(point), start);
  best.Offer(DescendOnSurface(surface, domain, point, {*u, *v}));
  // From the axis or from the centre of a meridian, other places are as near.
  for (const UV& other : {UV{preferred.u, *v}, UV{*u, preferred.v}, preferred}) {
    if (EvalSurface(surface, domain, other, 0).point.DistanceTo(point) <= best.Reach()) {
      best.Offer(DescendOnSurface(surface, domain, point, other));
    }
  }
  return best.Minimum();
}

}  // namespace

NearestRules NearestRulesAt(int level) {
  const auto from = [level](int threshold, auto newer, auto former) {
    return level >= threshold ? newer : former;
  };
  return {from(QelVyrVersionLevel_NearestPoint_ThinCellsHalvedAlongTheirLength,
               ThinCells::kHalvedAlongTheirLength, ThinCells::kHalvedByTheirBends),
          from(QelVyrVersionLevel_NearestPoint_PieceOnALineBoundAlongIt,
               LinePieces::kBoundAlongTheLine, LinePieces::kHalved),
          from(QelVyrVersionLevel_NearestPoint_FoldsSoughtToRounding, FoldCells::kSoughtToRounding,
               FoldCells::kSettledAtTheBest),
          from(QelVyrVersionLevel_NearestPoint_SpentCellsSearchedAgain, SpentCells::kSearchedAgain,
               SpentCells::kDescended),
          from(QelVyrVersionLevel_NearestPoint_RoundingTiesHalvedFeetWithinReach,
               RoundingTies::kHalved, RoundingTies::kDescended),
          from(QelVyrVersionLevel_NearestPoint_RoundingTiesHalvedFeetWithinReach,
               BeforeAPlace::kAtTheReach, BeforeAPlace::kAtAnUnboundedDistance),
          from(QelVyrVersionLevel_NearestPoint_DescentsWalkedThroughCoarseGrain,
               DescentGrain::kWalkedThrough, DescentGrain::kSettledWithin)};
}

GapMinimum NearestOnSurface(const SurfaceTree& tree, const QelMathPoint& point,
                            const std::optional<UV>& start, double reach, NearestRules rules) {
  return NearestSearch(tree, point, start, reach, rules).Run();
}

SurfaceLocator::SurfaceLocator(const QelSurface& surface, const UVBox& domain, NearestRules rules)
    : _Surface(&surface),
      _Domain(domain),
      _Plane(QelCast<QelPlane>(&surface)),
      _Axial(QelCast<QelAxialSurface>(&surface)),
      _Rules(rules) {}

GapMinimum SurfaceLocator::Nearest(const QelMathPoint& point, const std::optional<UV>& start) {
  if (_Plane) return NearestOnPlane(*_Plane, _Domain, point);
  if (_Axial) {
    if (const auto found = NearestOnAxial(*_Axial, _Domain, point, start)) return *found;
  }
  if (_IsKept || !_Tree) {
    _Tree = KeptSurfaceTree(*_Surface, _Domain, PieceShape::kAnyBezier);
    _IsKept = _Tree != nullptr;
    if (!_Tree)
      _Tree = std::make_shared<const SurfaceTree>(*_Surface, _Domain, PieceShape::kAnyBezier);
  }
  return NearestOnSurface(*_Tree, point, start, kUnbounded, _Rules);
}

}  // namespace galvorn::analysis
