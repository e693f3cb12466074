#pragma once

#include <memory>
#include <optional>

#include "platform/analysis/search/gap_descent.h"
#include "platform/analysis/search/surface_tree.h"

namespace galvorn::analysis {

/// How the direction to halve a cell is chosen: by the bends of its net alone (the former way), or
/// along its length where it is much longer in space than wide, and never across less than the
/// rounding of the coordinates, where a cell that spans less both ways is settled by one descent.
enum class ThinCells { kHalvedByTheirBends, kHalvedAlongTheirLength };

/// How a piece whose poles lie on one line is searched: bounded along that line, or (the former
/// way) halved like any other piece, to the bounds of the subdivision. Both answer the distance;
/// such a piece is nearest along a whole curve of places, and each answers its own place there.
enum class LinePieces { kHalved, kBoundAlongTheLine };

/// How the cells where a patch may fold are settled. The former way: a cell whose net at the least
/// distance found so far has one minimum gets one descent, though on a rational patch the quotient
/// may have other minima there, below that level or above it, and the descents end at their last
/// step. The newer: one descent where the net has one minimum at every level it reaches, and
/// descents finished on the sides (see `DescentFinish`).
enum class FoldCells { kSettledAtTheBest, kSoughtToRounding };

/// How the cells are answered on which a piece spent the bounds of its subdivision. The former
/// way: each gets one descent, whatever its net still allows. The newer: once the piece is done,
/// those whose net allows a place nearer than the best found are searched again, the lowest bounded
/// first, with bounds of their own, a few times a piece.
enum class SpentCells { kDescended, kSearchedAgain };

/// How a cell is answered whose net holds a coefficient below the square of the least distance
/// found so far, but by less than the net's rounding. The former way: it counts as a tie and gets
/// one descent. The newer: where its rounding is within a few times that square and the cell is
/// wider than the distance both ways, it is halved like a cell that is unclear, a few such cells a
/// piece, since the rounding of a net is that of its largest coefficient, which falls with the
/// square of the cell's size; it counts as a tie once the places it may hold would be nearer by no
/// more than the rounding of the point.
enum class RoundingTies { kDescended, kHalved };

/// How a search within a reach reads its cells before it has found a place within it. The former
/// way: at an unbounded distance, at which the net of a rational patch tells nothing, so that every
/// cell is halved to the bounds and left to one descent, and as if the best stood at the parameters
/// (0, 0). The newer: at the reach, and no cell holds a best that is not there. Without a reach the
/// first descent always gives a place, and both are the same.
enum class BeforeAPlace { kAtAnUnboundedDistance, kAtTheReach };

/// The rules of a search, which behaviour levels choose, each on its own. The descents read the
/// grain of their parameters as `grain` says.
struct NearestRules {
  ThinCells thinCells = ThinCells::kHalvedByTheirBends;
  LinePieces linePieces = LinePieces::kHalved;
  FoldCells folds = FoldCells::kSettledAtTheBest;
  SpentCells spentCells = SpentCells::kDescended;
  RoundingTies roundingTies = RoundingTies::kDescended;
  BeforeAPlace beforeAPlace = BeforeAPlace::kAtAnUnboundedDistance;
  DescentGrain grain = DescentGrain::kSettledWithin;
};

/// The rules in force at a behaviour level.
NearestRules NearestRulesAt(int level);

/// The nearest point over the whole tree, borders included, to rounding. A start gives a first
/// bound, and a tie goes to the place nearest to it, or else to the lowest. Places farther than
/// the reach are not looked for: with none nearer, the distance is unbounded. It does not allocate.
GapMinimum NearestOnSurface(const SurfaceTree& tree, const QelMathPoint& point,
                            const std::optional<UV>& start = {}, double reach = kUnbounded,
                            NearestRules rules = {});

/// Finds nearest points on a rectangle of a surface: in closed form where the kind has one, and
/// otherwise on a tree: the one kept with the surface when its kind keeps one, which each search
/// asks for again, or else its own, which is built when first needed.
class SurfaceLocator {
 public:
  SurfaceLocator(const QelSurface& surface, const UVBox& domain, NearestRules rules = {});

  const UVBox& Domain() const { return _Domain; }
  GapMinimum Nearest(const QelMathPoint& point, const std::optional<UV>& start = {});

 private:
  const QelSurface* _Surface;
  UVBox _Domain;
  const QelPlane* _Plane;
  const QelAxialSurface* _Axial;
  std::shared_ptr<const SurfaceTree> _Tree;
  bool _IsKept = false;  ///< the tree is the surface's
  NearestRules _Rules;
};

}  // namespace galvorn::analysis
