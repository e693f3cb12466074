// A bound of how far the normal of a patch turns between the samples of a grid.

#pragma once

#include <cstddef>
#include <vector>

namespace galvorn {

class QelFrFNurbsBipar;

/// Whether the normal Su x Sv of the patch is proven to stay strictly within a right angle of the
/// normals at the four corners of each cell of a grid over its limits, everywhere in the cell:
/// the grid of `steps` even steps in each direction, its cells cut again at the knots. Where the
/// samples of the grid keep their sense from one node to the next, the normal then cannot turn
/// over between them, however narrow the fold. On each Bezier span the Bernstein coefficients of
/// Su x Sv bound it; a piece whose coefficients do not all lie within a right angle of its nodes'
/// normals is cut along the grid's lines and, within one cell, in four, down to `depth` cuts. A
/// piece still undecided there is not proven, and the answer is false. Null normals and
/// coefficients (a border collapsed to a point) turn nothing over.
bool NormalStaysNearItsSamples(const QelFrFNurbsBipar& patch, int steps, int depth = 8);

/// A piece of a patch's parameter ranges, [ua, ub] x [va, vb].
struct NormalPiece {
  double ua = 0.0, ub = 0.0, va = 0.0, vb = 0.0;
};

/// The pieces of the patch over which its normal is not proven to stay within `angle` (radians,
/// below a right angle) of the normals at the nodes of the cell of the grid of
/// `NormalStaysNearItsSamples` that holds them: the Bernstein coefficients of Su x Sv over a span
/// whose corners' normals do not hold them all within half the angle are measured against each
/// node of its cells, a piece not within cut as that bound cuts, down to `depth` quarterings of a
/// cell; those still not within are the answer, `most` at most. Over any other piece the normal
/// stays within the angle of the samples at the cell's nodes, so that no pleat leaning farther
/// from them hides there.
std::vector<NormalPiece> PiecesWhereTheNormalMayLeaveItsSamples(const QelFrFNurbsBipar& patch,
                                                                int steps, double angle,
                                                                int depth = 4,
                                                                std::size_t most = 256);

/// What `NormalStaysNearItsSamples` answers of a patch, and with `most` above 0 the pieces of
/// `PiecesWhereTheNormalMayLeaveItsSamples` for `angle` (down to 4 quarterings), the spans and
/// their normal nets formed once for both.
struct NormalBoundReading {
  bool staysNear = true;
  std::vector<NormalPiece> pieces;
};
NormalBoundReading ReadNormalBound(const QelFrFNurbsBipar& patch, int steps, int depth,
                                   double angle, std::size_t most);

}  // namespace galvorn
