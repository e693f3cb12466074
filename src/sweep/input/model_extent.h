#pragma once

namespace galvorn {

class QelCurve;
class QelFrFCompositeCurve;
class QelGeoFactory;

/// Raises `QelFrFOpeInputError` 0x20008 naming `what` when a NURBS curve of one of the chains has
/// a pole further from the origin than a hundred times the model size of the factory (1e8 times
/// its scale). A sweep's searches work in the factory's units and to its resolution: the
/// corrections of a coupling's trace stop at 1e-7 of a unit, and the march at its least tolerance
/// checks to a tenth of the resolution. Both lose their steps in the rounding of the coordinates
/// some 4.5e8 units from the origin and then crawl, step after failed step; a hundred model sizes
/// keeps a margin of four. Far past the infinite length the sections come back non-finite. Null
/// chains and a null factory are left to the callers' own checks.
void RequireChainsWithinModel(const QelGeoFactory* factory, int n,
                              QelFrFCompositeCurve* const* chains, const char* what);

/// The same for curves.
void RequireCurvesWithinModel(const QelGeoFactory* factory, int n, QelCurve* const* curves,
                              const char* what);

}  // namespace galvorn
