#pragma once

#include <memory>

namespace galvorn {

class QelFrFNurbsBipar;
class QelFrFNurbsMultiForm;
class QelKnotVector;
class QelTolerance;

/// The border bands of the Coons patch of four combs, in homogeneous coordinates, for the bipar
/// match with several combs.
///
/// Where the combs agree at the corners, the bands of the Coons patch built on the homogeneous
/// poles (w P, w) are each comb's own rows, the cross derivatives taken as sigma times the comb's
/// and the second ones as sigma^2 times the comb's plus mu times the first: a reparametrisation
/// across of the comb, so that the surface meets it to G1 and G2 exactly, weights included. The
/// bands are therefore written from the combs' rows directly, sigma and mu of each side set by the
/// borders of its two neighbours at the corners, and each pole that two bands share is checked.
///
/// Sides: 0 v min, 1 u min, 2 v max, 3 u max. `rows[side]` holds the comb's border (form 1) and
/// at least `continuities[side]` rows across, running along the side in the bipar's direction; it
/// is refined in place onto the result's knots along. `across[side]` is the comb's knot vector
/// across, read from its side inwards. Continuities below 0 count as 0, above 2 as 2.
///
/// Returns a new copy of `bipar`, its degrees raised and its knots refined exactly as far as the
/// bands need, and its degrees to at least `leastDegrees` (along U, along V), with the poles and
/// weights of every band written. Corners where the combs do not
/// agree (bands that write one pole differently by more than the resolution, or the weight by
/// more than the resolution ratio), a cross derivative that is null or points the other way than
/// the neighbours ask, a comb without enough rows, or a weight that is not positive raise
/// `QelFrFOpeInputError` 0x20008 "Comb".
/// The bipar's pole (`iU`, `iV`) of the `i`-th pole along side `side` (numbered as above) in its
/// `k`-th row across from that side, both counted from 1, on a bipar of `nU` by `nV` poles.
void SidePoleInBipar(int side, int i, int k, int nU, int nV, int& iU, int& iV);

std::unique_ptr<QelFrFNurbsBipar> HomogeneousCoonsBands(const QelFrFNurbsBipar& bipar,
                                                        QelFrFNurbsMultiForm* const rows[4],
                                                        const QelKnotVector* const across[4],
                                                        const int continuities[4],
                                                        const int leastDegrees[2],
                                                        const QelTolerance& tolerance);

}  // namespace galvorn
