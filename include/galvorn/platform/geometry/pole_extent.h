#pragma once

namespace galvorn {

class QelNurbsSurface;

/// Whether every coordinate of the surface's poles lies within `bound` of the origin; false for
/// one that is not a number. Past the infinite length of a model the rounding of a coordinate
/// outgrows any tolerance, which the fits and smoothings of surfaces refuse.
bool ArePolesWithin(const QelNurbsSurface& surface, double bound);

}  // namespace galvorn
