// A bound of how far the normal of a patch turns between the samples of a grid.

#pragma once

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

}  // namespace galvorn
