#pragma once

namespace galvorn {

class QelCurve;
class QelFrFCompositeCurve;
class QelGeoFactory;

/// Raises `QelFrFOpeInputError` 0x20008 naming `what` when a NURBS curve of one of the chains has
/// a coordinate of a pole larger than `bound` in size. Null chains are left to the callers' own
/// checks. The sets of guides and of base curves refuse poles past the infinite length of their
/// factory, where the rounding of a coordinate outgrows every tolerance and sections come back
/// non-finite; the sweep front-ends refuse their curves past `GetSweepReach`.
void RequireChainsWithin(int n, QelFrFCompositeCurve* const* chains, double bound,
                         const char* what);

/// The same for curves.
void RequireCurvesWithin(int n, QelCurve* const* curves, double bound, const char* what);

/// How far from the origin the curves of a sweep may reach: a hundred times the model size of the
/// factory (1e8 times its scale). A sweep's searches work in the factory's units and to its
/// resolution: the corrections of a coupling's trace stop at 1e-7 of a unit, and the march at its
/// least tolerance checks to a tenth of the resolution. Both lose their steps in the rounding of
/// the coordinates some 4.5e8 units from the origin and then crawl, step after failed step; a
/// hundred model sizes keeps a margin of four.
double GetSweepReach(const QelGeoFactory& factory);

}  // namespace galvorn
